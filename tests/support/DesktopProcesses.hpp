#pragma once

// Processes for desktop tests: a private session bus, the scripted MPRIS player
// (tests/e2e/mpris_emitter.py), a keyring, and the application itself.

#include "Child.hpp"
#include "Emitter.hpp"
#include "Eventually.hpp"
#include "FakeService.hpp"
#include "Keyring.hpp"
#include "PrivateBus.hpp"
#include "ScopedEnvironment.hpp"
#include "TestSupport.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace qb::test {

using namespace std::chrono_literals;

// The application with a home of its own, headless unless told otherwise.
class Application {
  public:
    // Its environment is the test's while the object lives, so that what the test starts
    // beside it (a keyring, a second copy) shares its home.
    Application(TempDir& home, const FakeService& service)
        : home_(home), environment_({{"HOME", home.path().string()},
                                     {"XDG_DATA_HOME", (home / "data").string()},
                                     {"XDG_CONFIG_HOME", (home / "config").string()},
                                     {"XDG_RUNTIME_DIR", (home / "run").string()},
                                     {"QT_QPA_PLATFORM", "offscreen"},
                                     {"QUILLABRENTA_BASE_URL", service.baseURL()},
                                     {"QUILLABRENTA_CA_FILE", service.caFile()},
                                     {"QUILLABRENTA_LIBRARY", (home / "library.json").string()}}) {
        ::mkdir((home / "run").c_str(), 0700);
    }
    void set(const std::string& name, const std::string& value) { environment_.set(name, value); }
    void unset(const std::string& name) { environment_.set(name, std::nullopt); }
    // Its standard error goes to errors(): headless, alerts are written there.
    void start(const std::string& executable = executablePath()) {
        process_ = std::make_unique<Child>(
            std::vector<std::string>{"/bin/sh", "-c", "exec \"$0\" 2>\"$1\"", executable,
                                     (home_ / "stderr.txt").string()},
            false);
    }
    std::string errors() const {
        return std::filesystem::exists(home_ / "stderr.txt") ? readFile(home_ / "stderr.txt") : "";
    }
    // The install ID, once the first scan has written the runtime state.
    std::string installID() {
        const std::filesystem::path runtime = stateDirectory() / "capture-runtime.json";
        if (!eventually([&] { return std::filesystem::exists(runtime); }, std::chrono::seconds(20)))
            return {};
        return json::parse(readFile(runtime))["installID"];
    }
    // As a user pairs: the connect page's link, which the desktop opens with a second copy.
    ProcessResult pairThroughSecondCopy(FakeService& service) {
        HttpRequest connect;
        connect.url = service.baseURL() + "/native/mac-capture/connect?install_id=" + installID();
        const std::string link = callbackFromPage(sendAndWait(service.client(), connect).body);
        EXPECT_EQ(link.rfind("quillabrenta-capture://auth?", 0), 0u) << link;
        return again({link});
    }
    // A second start with arguments, as the desktop starts it for a link.
    ProcessResult again(const std::vector<std::string>& arguments) {
        return runProcess(executablePath(), arguments);
    }
    std::filesystem::path stateDirectory() const { return home_ / "data" / "QuillabrentaCapture"; }
    Child& process() { return *process_; }

  private:
    TempDir& home_;
    ScopedEnvironment environment_;
    std::unique_ptr<Child> process_;
};

} // namespace qb::test
