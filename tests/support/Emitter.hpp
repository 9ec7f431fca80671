#pragma once

#include "Child.hpp"
#include "TestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <string>

namespace qb::test {

// The scripted player: owns org.mpris.MediaPlayer2.<name> and obeys JSON lines.
class Emitter {
  public:
    explicit Emitter(const std::string& name)
        : child_({"/usr/bin/python3", (test::sourceDir() / "tests/e2e/mpris_emitter.py").string(),
                  name},
                 true) {
        if (child_.readLine() != "ready") throw std::runtime_error("emitter did not start");
    }
    // One command a line: the raw strings below wrap, so line breaks become spaces.
    void command(std::string json) {
        std::replace(json.begin(), json.end(), '\n', ' ');
        child_.send(json);
        ASSERT_EQ(child_.readLine(), "ok") << json;
    }
    void quit() {
        child_.send(R"({"quit": true})");
        ASSERT_TRUE(child_.waitExit(std::chrono::seconds(10)));
    }

  private:
    Child child_;
};

} // namespace qb::test
