/*
 * Helpers the tests share: a temporary directory that deletes itself, whole-file reads and writes,
 * running a program with both output streams captured, PATH lookup, CI and directory detection,
 * and writing a JSON play-count library fixture. runProcess creates close-on-exec pipes and passes
 * their write ends to spawnProgram. It then closes its own copies of those write ends so that
 * end-of-file can arrive. Next it drains both pipes with poll until each one is closed, and only
 * then reaps the child.
 */
#include "TestSupport.hpp"

#include "Child.hpp"

#include "core/common/JsonFields.hpp"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace qb::test {

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qb-test-XXXXXX").string();
    // mkdtemp overwrites the XXXXXX suffix in place, which is why the pattern is a mutable string,
    // and it is copied into path_ only after mkdtemp succeeds.
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    // Owner permissions are added back first on the root and then on every entry, so directories a
    // test made unreadable or unwritable can still be listed and emptied by remove_all. Errors are
    // ignored because a destructor must not throw.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    for (auto& entry : std::filesystem::recursive_directory_iterator(path_, ignored))
        std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
}

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot write " + path.string());
    out << bytes;
}

ProcessResult runProcess(const std::string& program, const std::vector<std::string>& arguments,
                         const std::map<std::string, std::optional<std::string>>& environment) {
    std::vector<std::string> command{program};
    command.insert(command.end(), arguments.begin(), arguments.end());
    int outPipe[2], errPipe[2];
    if (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    ProcessResult result;
    pid_t pid = -1;
    try {
        pid = spawnProgram(command, environment, -1, outPipe[1], errPipe[1]);
    } catch (...) {
        for (int fd : {outPipe[0], outPipe[1], errPipe[0], errPipe[1]})
            ::close(fd);
        throw;
    }
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    // The parent's write ends were closed just above; while any copy stays open, read never
    // returns 0 and this loop would not end after the child exits.
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open = 2;
    char buffer[65536];
    // Both pipes are read together, so a child that fills one pipe while the parent is waiting on
    // the other cannot stall.
    while (open > 0) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            // A read of 0 (end of file) or a failure other than EINTR retires that descriptor;
            // setting its fd to -1 makes poll skip it from then on.
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    int status = 0;
    // Retried on EINTR so that an interrupted wait still reaps the child and fills status.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child killed by SIGKILL (signal 9) reports 137, as a shell would.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

std::string findProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    const std::string directories = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    // The <= bound also visits an empty entry after a trailing colon. For example, "/usr/bin:"
    // checks "/usr/bin" and then "". For the empty entry the candidate is the bare name, resolved
    // against the working directory.
    while (start <= directories.size()) {
        size_t end = directories.find(':', start);
        if (end == std::string::npos) end = directories.size();
        const std::filesystem::path candidate =
            std::filesystem::path(directories.substr(start, end - start)) / name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
        start = end + 1;
    }
    return {};
}

bool inCI() {
    const char* ci = std::getenv("CI");
    // Only the exact value "true" counts; CI=1 or CI=TRUE does not.
    return ci && std::string(ci) == "true";
}

std::filesystem::path sourceDir() {
    // QB_SOURCE_DIR is a macro supplied when this file is compiled, so the path is fixed at build
    // time.
    return QB_SOURCE_DIR;
}
std::filesystem::path sharedDir() {
    // QB_SHARED_DIR, when set, replaces the default location beside the source directory.
    if (const char* dir = std::getenv("QB_SHARED_DIR")) return dir;
    return sourceDir() / ".." / "shared";
}

void PlayCountLibrary::write(const std::filesystem::path& file) const {
    Json items = Json::array();
    // Fields are derived from the ID. For ID 12 that gives artist "Artist 2" (12 % 5), album
    // "Album 5" (12 % 7) and totalTime 180000 + 12 × 1000 = 192000.
    for (const auto& [id, count] : plays)
        items.push_back({{"persistentID", id},
                         {"mediaKind", 2},
                         {"title", "Song " + std::to_string(id)},
                         {"artist", {{"name", "Artist " + std::to_string(id % 5)}}},
                         {"album", {{"title", "Album " + std::to_string(id % 7)}}},
                         {"totalTime", 180000 + static_cast<int64_t>(id % 60) * 1000},
                         {"playCount", count},
                         {"rating", 0},
                         {"isRatingComputed", false}});
    // Items come out in ascending ID order because plays is a std::map, so the same fixture always
    // writes the same bytes; playlists is always empty.
    writeFile(file, Json{{"mediaItems", items}, {"playlists", Json::array()}}.dump());
}

} // namespace qb::test
