#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace qb::test {

// Changes to the test's environment for one program: name → value; an empty optional unsets.
using EnvironmentChanges = std::map<std::string, std::optional<std::string>>;

// Starts a program (looked up in PATH) with the test's environment changed as given, its
// standard input, output and error on the descriptors given (-1: /dev/null). The one place the
// suite starts programs. Throws when the program cannot be started.
pid_t spawnProgram(const std::vector<std::string>& command, const EnvironmentChanges& environment,
                   int input, int output, int errors);

// A program running beside the test, its standard input on a pipe and, when asked, its standard
// output too; killed with the object when it has not exited by then.
class Child {
  public:
    struct Options {
        bool captureOutput = false;
        bool discardErrors = false;
        EnvironmentChanges environment = {};
    };

    Child(const std::vector<std::string>& command, bool captureOutput);
    Child(const std::vector<std::string>& command, Options options);
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    void write(const std::string& bytes);
    // Writes the line and its line end.
    void send(const std::string& line) { write(line + "\n"); }
    // The next line of output, or empty after the time-out or at the end.
    std::string readLine(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    void closeInput();
    // Whether it exited within the time-out; reaped if so.
    bool waitExit(std::chrono::milliseconds timeout);
    // SIGTERM, then waits for it.
    void terminate();
    pid_t pid() const { return pid_; }

  private:
    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    std::string buffered_;
};

} // namespace qb::test
