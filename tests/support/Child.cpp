/*
 * Starts programs for tests with posix_spawnp, wiring each of standard input, output and error to
 * a given descriptor or /dev/null and passing the test's environment with given variables set or
 * removed. Child puts its standard input on a pipe, and its output when asked, reads that output a
 * line at a time with a time-out, and reaps the process, killing it with SIGKILL at destruction
 * when it is still running.
 */
#include "Child.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Declared here because POSIX does not require a header to declare it.
extern char** environ;

namespace qb::test {

namespace {

using namespace std::chrono_literals;

// Copies the current environment into a map, so names come out sorted and each appears once;
// entries without '=' are dropped.
std::vector<std::string> changedEnvironment(const EnvironmentChanges& changes) {
    std::map<std::string, std::string> all;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text(*entry);
        const size_t equals = text.find('=');
        if (equals != std::string::npos) all[text.substr(0, equals)] = text.substr(equals + 1);
    }
    for (const auto& [name, value] : changes) {
        // A value replaces or adds the variable; an empty optional removes it, and removing one
        // that is not set changes nothing.
        if (value)
            all[name] = *value;
        else
            all.erase(name);
    }
    std::vector<std::string> entries;
    for (const auto& [name, value] : all)
        entries.push_back(name + "=" + value);
    return entries;
}

// The pointers point into `texts`, which must outlive their use and not be resized; the trailing
// nullptr ends argv and envp.
std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> result;
    for (std::string& text : texts)
        result.push_back(text.data());
    result.push_back(nullptr);
    return result;
}

// Resets to -1, so a second call, e.g. closeInput() and then the destructor, closes nothing twice.
void closeQuietly(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

} // namespace

pid_t spawnProgram(const std::vector<std::string>& command, const EnvironmentChanges& environment,
                   int input, int output, int errors) {
    std::vector<std::string> arguments = command;
    std::vector<std::string> entries = changedEnvironment(environment);
    const std::vector<char*> argv = pointers(arguments);
    const std::vector<char*> envp = pointers(entries);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const int descriptors[] = {input, output, errors};
    // Slots 0, 1, 2 are standard input, output and error; a negative descriptor means /dev/null,
    // read-only for input and write-only for the other two.
    for (int target = 0; target < 3; ++target) {
        if (descriptors[target] >= 0)
            posix_spawn_file_actions_adddup2(&actions, descriptors[target], target);
        else
            posix_spawn_file_actions_addopen(&actions, target, "/dev/null",
                                             target == 0 ? O_RDONLY : O_WRONLY, 0);
    }
    pid_t pid = -1;
    // posix_spawnp looks argv[0] up in PATH and returns an error number rather than setting errno;
    // the actions are destroyed whether it succeeds or not.
    const int rc = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw std::runtime_error("cannot start " + command.at(0));
    return pid;
}

Child::Child(const std::vector<std::string>& command, bool captureOutput)
    : Child(command, Options{.captureOutput = captureOutput}) {}

Child::Child(const std::vector<std::string>& command, Options options) {
    int in[2];
    int out[2] = {-1, -1};
    // O_CLOEXEC keeps the pipe ends out of programs started later; the dup2 action gives the child
    // its copies on 0 and 1 without that flag.
    if (::pipe2(in, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    if (options.captureOutput && ::pipe2(out, O_CLOEXEC) != 0) {
        ::close(in[0]);
        ::close(in[1]);
        throw std::runtime_error("pipe failed");
    }
    try {
        // When output is not captured, out[1] is still -1, so spawnProgram sends the child's
        // standard output to /dev/null.
        pid_ = spawnProgram(command, options.environment, in[0], out[1],
                            options.discardErrors ? -1 : STDERR_FILENO);
    } catch (...) {
        for (int fd : {in[0], in[1], out[0], out[1]})
            if (fd >= 0) ::close(fd);
        throw;
    }
    ::close(in[0]);
    // The parent keeps only the write end; once its own read end is closed, the child sees end of
    // input when input_ is closed.
    input_ = in[1];
    if (options.captureOutput) {
        ::close(out[1]);
        output_ = out[0];
    }
}

Child::~Child() {
    // Input is closed first, so a child that exits on end of input can do so before the zero-wait
    // check.
    closeQuietly(input_);
    closeQuietly(output_);
    // waitExit(0ms) still checks once; a running child is killed and waited for, retrying on
    // EINTR, so none is left unreaped.
    if (pid_ > 0 && !waitExit(0ms)) {
        ::kill(pid_, SIGKILL);
        while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
}

void Child::write(const std::string& bytes) {
    // One write call; a short write fails the test.
    ASSERT_EQ(::write(input_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

std::string Child::readLine(std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (true) {
        // buffered_ keeps what follows a newline between calls, e.g. "ok\nready\n" returns "ok"
        // and keeps "ready\n" for the next call.
        const size_t newline = buffered_.find('\n');
        if (newline != std::string::npos) {
            std::string line = buffered_.substr(0, newline);
            buffered_.erase(0, newline + 1);
            return line;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        // Without captured output there is nothing to read, so this returns empty at once.
        if (left <= 0ms || output_ < 0) return {};
        pollfd fd{output_, POLLIN, 0};
        // A timed-out or interrupted poll loops back, and the deadline check above ends the wait.
        if (::poll(&fd, 1, static_cast<int>(left.count())) <= 0) continue;
        char chunk[4096];
        const ssize_t n = ::read(output_, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        // At end of file, text after the last newline stays in buffered_ and an empty line is
        // returned.
        if (n <= 0) return {};
        buffered_.append(chunk, static_cast<size_t>(n));
    }
}

void Child::closeInput() {
    closeQuietly(input_);
}

bool Child::waitExit(std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    do {
        // Polled every 10 ms; even a zero time-out gets one check, and once reaped pid_ becomes -1
        // so the destructor and terminate() skip the process.
        if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
            pid_ = -1;
            return true;
        }
        std::this_thread::sleep_for(10ms);
    } while (std::chrono::steady_clock::now() < end);
    return false;
}

void Child::terminate() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
}

} // namespace qb::test
