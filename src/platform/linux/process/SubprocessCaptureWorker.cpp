/*
 * Runs one capture in a child process of the worker executable and turns what it prints into a
 * CaptureWorkerResult. The executable is opened once and kept as a descriptor. Each run spawns
 * that descriptor through /proc/self/fd in a new process group, passing only the two pipes and the
 * program's descriptor. readBoth drains stdout and stderr until both end, killing the group at the
 * deadline. waitForExit then reaps the child; one that outlives the kill's grace goes into
 * abandoned_ and is reaped on a later run. A zero exit with decodable JSON on stdout is the
 * result; anything else is a failure worded from stderr or the generic code.
 */
#include "platform/linux/process/SubprocessCaptureWorker.hpp"

#include "core/common/TextFolding.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unicode/utf8.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace qb {

namespace {

const char* const genericFailure = "capture_worker_failed";

class Pipe {
  public:
    Pipe() {
        // On failure both ends are -1, so valid() is false and the destructor closes nothing.
        // O_CLOEXEC keeps the ends out of other children; the spawn's dup2 gives only this child
        // its own inheritable copies.
        if (::pipe2(ends_, O_CLOEXEC) != 0) ends_[0] = ends_[1] = -1;
    }
    ~Pipe() {
        closeRead();
        closeWrite();
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;

    bool valid() const { return ends_[0] >= 0; }
    int readEnd() const { return ends_[0]; }
    int writeEnd() const { return ends_[1]; }
    void closeRead() { closeEnd(0); }
    void closeWrite() { closeEnd(1); }

  private:
    void closeEnd(int i) {
        if (ends_[i] >= 0) ::close(ends_[i]);
        // The end is marked -1 once closed, so the destructor does not close it a second time
        // after readBoth has.
        ends_[i] = -1;
    }
    int ends_[2];
};

CaptureWorkerResult failure(std::string error) {
    CaptureWorkerResult result;
    result.ok = false;
    result.error = std::move(error);
    return result;
}

using Clock = std::chrono::steady_clock;

int millisecondsUntil(Clock::time_point end) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
    // One millisecond is added so poll does not wake just short of the deadline and spin; 0.4 ms
    // left truncates to 0 and becomes 1. A deadline already passed gives 0, a poll that does not
    // wait.
    return static_cast<int>(std::clamp<int64_t>(left.count() + 1, 0, INT32_MAX));
}

// Reads both pipes to their end together, so a child filling one cannot stall on it. Past the
// deadline the child's process group is killed, and its pipes get `grace` to end; false then.
bool readBoth(Pipe& out, Pipe& err, std::string& outBytes, std::string& errBytes, pid_t child,
              Clock::time_point deadline, std::chrono::milliseconds grace) {
    pollfd fds[2] = {{out.readEnd(), POLLIN, 0}, {err.readEnd(), POLLIN, 0}};
    std::string* sinks[2] = {&outBytes, &errBytes};
    int open = 2;
    bool killed = false;
    Clock::time_point end = deadline;
    std::vector<char> buffer(1 << 16);
    while (open > 0) {
        if (Clock::now() >= end) {
            if (killed) break;       // stuck beyond a kill: left behind
            ::kill(-child, SIGKILL); // its own process group: anything it started goes too
            killed = true;
            // After the kill, the grace becomes the deadline: the pipes normally end once the
            // group dies.
            end = Clock::now() + grace;
        }
        const int ready = ::poll(fds, 2, millisecondsUntil(end));
        if (ready < 0) {
            if (errno == EINTR) continue;
            break;
        }
        // A time-out loops back to the deadline check, which kills or gives up.
        if (ready == 0) continue;
        for (int i = 0; i < 2; ++i) {
            // POLLHUP without POLLIN still needs a read, which returns any last bytes and then 0.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)))
                continue;
            ssize_t n = ::read(fds[i].fd, buffer.data(), buffer.size());
            if (n > 0) {
                sinks[i]->append(buffer.data(), static_cast<size_t>(n));
            } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
                // At end-of-file, or on a read error other than an interruption, the pipe leaves
                // the poll; poll skips negative descriptors.
                fds[i].fd = -1;
                --open;
            }
        }
    }
    out.closeRead();
    err.closeRead();
    // False whenever the kill was needed, even if the pipes then ended within the grace.
    return !killed;
}

// Above the descriptor the child gets it on: a dup2 onto itself would keep close-on-exec.
int openProgram(const std::filesystem::path& executable) {
    const int fd = ::open(executable.c_str(), O_RDONLY | O_CLOEXEC);
    // Any descriptor from 4 up is kept as it is. One at 3 or below is moved to 10 or above, and
    // errno from the move survives the close.
    if (fd < 0 || fd > STDERR_FILENO + 1) return fd;
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 10);
    const int error = errno;
    ::close(fd);
    errno = error;
    return moved;
}

// The child's wait status once it has exited by `until`.
std::optional<int> waitForExit(pid_t pid, Clock::time_point until) {
    for (;;) {
        int status = 0;
        // WNOHANG only checks, so the loop sleeps 2 ms between tries until `until`. An `until` of
        // now makes exactly one try.
        const pid_t reaped = ::waitpid(pid, &status, WNOHANG);
        if (reaped == pid) return status;
        // The -1 is returned as a status, and run() treats it as an unclean exit.
        if (reaped < 0 && errno != EINTR) return -1; // not ours to wait for any more
        if (Clock::now() >= until) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

bool isValidUTF8(const std::string& bytes) {
    const auto* s = reinterpret_cast<const uint8_t*>(bytes.data());
    // The cast is in range because errorText rejects anything longer than INT32_MAX first.
    const int32_t length = static_cast<int32_t>(bytes.size());
    for (int32_t i = 0; i < length;) {
        UChar32 c;
        // U8_NEXT advances i and gives a negative code point for an ill-formed or cut-off
        // sequence.
        U8_NEXT(s, i, length, c);
        if (c < 0) return false;
    }
    return true;
}

std::string errorText(const std::string& stderrBytes) {
    // stderr that ICU's int32 indexes cannot span, or that is not UTF-8, becomes the generic code,
    // so the error is always text.
    if (stderrBytes.size() > INT32_MAX || !isValidUTF8(stderrBytes)) return genericFailure;
    std::string trimmed = trimWhitespaceAndNewlines(stderrBytes);
    return trimmed.empty() ? genericFailure : trimmed;
}

std::optional<CaptureWorkerResult> decodeResult(const std::string& bytes) {
    try {
        // Malformed JSON and any exception from fromJson both give nullopt.
        return CaptureWorkerResult::fromJson(json::parse(bytes));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace

SubprocessCaptureWorker::SubprocessCaptureWorker(std::filesystem::path executable,
                                                 std::filesystem::path stateDirectory,
                                                 std::chrono::seconds timeout,
                                                 std::chrono::milliseconds killGrace)
    : executable_(std::move(executable)), stateDirectory_(std::move(stateDirectory)),
      timeout_(timeout), killGrace_(killGrace) {
    // A failed open leaves program_ negative, and run() tries again.
    program_ = openProgram(executable_);
}

SubprocessCaptureWorker::~SubprocessCaptureWorker() {
    if (program_ >= 0) ::close(program_);
}

void SubprocessCaptureWorker::reapAbandoned() {
    // waitpid gives the pid once the child is reaped, or -1 when it is no longer ours; either
    // drops the entry. A 0 means it is still running, so it stays.
    std::erase_if(abandoned_, [](pid_t pid) { return ::waitpid(pid, nullptr, WNOHANG) != 0; });
}

CaptureWorkerResult SubprocessCaptureWorker::run(const std::string& trigger) {
    reapAbandoned();
    try {
        const std::string program = executable_.string();
        auto cannotStart = [&](int error) {
            return failure("cannot start " + program + ": " + std::strerror(error));
        };
        // An executable that was missing at start may have come since.
        if (program_ < 0) {
            program_ = openProgram(executable_);
            if (program_ < 0) return cannotStart(errno);
        }

        // argv points into these strings, so they must live until the spawn.
        std::vector<std::string> arguments = {program,
                                              "--run-capture-worker",
                                              "--state-directory",
                                              stateDirectory_.string(),
                                              "--trigger",
                                              trigger};
        std::vector<char*> argv;
        for (std::string& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);

        Pipe out, err;
        if (!out.valid() || !err.valid()) return cannotStart(errno);

        // The child runs the open file through its own descriptor 3: the path may lead to
        // another build by now, or nowhere.
        constexpr int programDescriptor = STDERR_FILENO + 1;
        const std::string programPath = "/proc/self/fd/" + std::to_string(programDescriptor);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out.writeEnd(), STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, err.writeEnd(), STDERR_FILENO);
        posix_spawn_file_actions_adddup2(&actions, program_, programDescriptor);
        // Nothing else of ours reaches the worker.
        posix_spawn_file_actions_addclosefrom_np(&actions, programDescriptor + 1);

        // The worker starts with a clean signal state whatever this thread blocks or ignores.
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t none, defaults;
        sigemptyset(&none);
        sigemptyset(&defaults);
        // SIGPIPE is reset to its default so the child dies on a closed pipe even when this
        // process ignores SIGPIPE.
        sigaddset(&defaults, SIGPIPE);
        posix_spawnattr_setsigmask(&attributes, &none);
        posix_spawnattr_setsigdefault(&attributes, &defaults);
        // Process group 0 makes the child lead a new group whose ID is its pid, which is the group
        // that kill(-pid) reaches.
        posix_spawnattr_setpgroup(&attributes, 0);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF |
                                                  POSIX_SPAWN_SETPGROUP);

        pid_t pid = 0;
        const int spawned =
            ::posix_spawn(&pid, programPath.c_str(), &actions, &attributes, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
        // The parent's write ends close right after the spawn. While any copy of them stayed open,
        // readBoth would never see end-of-file.
        out.closeWrite();
        err.closeWrite();
        if (spawned != 0) return cannotStart(spawned);

        std::string outBytes, errBytes;
        const auto deadline = Clock::now() + timeout_;
        bool finished = readBoth(out, err, outBytes, errBytes, pid, deadline, killGrace_);
        // When the output ended in time, the child has until the deadline to exit. After a kill it
        // is checked once now, then given the grace below.
        std::optional<int> status = waitForExit(pid, finished ? deadline : Clock::now());
        if (!status && finished) {
            // It closed its output but never ended.
            ::kill(-pid, SIGKILL);
            finished = false;
        }
        if (!status) status = waitForExit(pid, Clock::now() + killGrace_);
        // A child still not reaped after the grace is remembered for reapAbandoned instead of
        // being waited on.
        if (!status) abandoned_.push_back(pid);
        if (!finished)
            return failure("capture worker stopped: no result within " +
                           std::to_string(timeout_.count()) + " seconds");

        // A status of -1 from waitForExit fails this test. A zero exit whose stdout does not
        // decode still falls through to stderr's text.
        if (*status >= 0 && WIFEXITED(*status) && WEXITSTATUS(*status) == 0) {
            if (std::optional<CaptureWorkerResult> result = decodeResult(outBytes)) return *result;
        }
        return failure(errorText(errBytes));
    } catch (const std::exception&) {
        // Out of memory while collecting output; the controller still gets a result.
        return failure(genericFailure);
    }
}

} // namespace qb
