#pragma once

#include "Child.hpp"
#include "TestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace qb::test {

// What the scripted player says of itself on org.mpris.MediaPlayer2. By default a music
// player the bridge knows by its name, without a desktop entry, so that it is followed.
struct EmitterIdentity {
    std::optional<std::string> identity = "Strawberry";
    std::optional<std::string> desktopEntry;
};

// The scripted player: owns org.mpris.MediaPlayer2.<name> and obeys JSON lines.
class Emitter {
  public:
    explicit Emitter(const std::string& name, const EmitterIdentity& says = {})
        : child_(command(name, says), true) {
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
    static std::vector<std::string> command(const std::string& name, const EmitterIdentity& says) {
        std::vector<std::string> command{
            "/usr/bin/python3", (test::sourceDir() / "tests/e2e/mpris_emitter.py").string(), name};
        if (says.identity) command.push_back("--identity=" + *says.identity);
        if (says.desktopEntry) command.push_back("--desktop-entry=" + *says.desktopEntry);
        return command;
    }

    Child child_;
};

} // namespace qb::test
