/*
 * POSIX file helpers for the state files: whole-file reads, atomic writes through a temporary file
 * and rename, directory flushes, staged names and file stamps. Every failure is thrown as
 * FileError naming the path and the system's reason. Temporary names made by writeAtomically are
 * recognised by isTemporaryName, so leftovers of killed writes can be removed.
 */
#include "core/common/FileIO.hpp"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace qb::fileio {

namespace {
// errno arrives as an argument, taken before other calls can change it.
[[noreturn]] void failErrno(const std::string& what, const std::filesystem::path& path, int error) {
    throw FileError(what + " \"" + path.string() + "\": " + std::strerror(error));
}

// Owns a descriptor and closes it on scope exit; release hands it back so a caller can close it
// and check the result.
class Descriptor {
  public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

  private:
    int fd_;
};

std::string temporaryName(const std::filesystem::path& path) {
    // One generator per thread, seeded once, so threads never share its state.
    static thread_local std::mt19937_64 random{std::random_device{}()};
    char suffix[24];
    // Sixteen hex digits of a random value, e.g. "state.json.00000000000000ff.tmp".
    std::snprintf(suffix, sizeof suffix, ".%016llx.tmp", static_cast<unsigned long long>(random()));
    return path.string() + suffix;
}
} // namespace

std::string readWholeFile(const std::filesystem::path& path) {
    // Non-blocking: a FIFO in a file's place would wait for a writer that never comes.
    Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0) failErrno("cannot open", path, errno);
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) failErrno("cannot inspect", path, errno);
    // A directory is reported with the system's EISDIR reason.
    if (S_ISDIR(info.st_mode)) failErrno("cannot read", path, EISDIR);
    // FIFOs, sockets and devices are refused.
    if (!S_ISREG(info.st_mode))
        throw FileError("cannot read \"" + path.string() + "\": not a regular file");
    std::string bytes;
    // The slack lets a SIMD parser read past the end without copying the text.
    if (info.st_size > 0) bytes.reserve(static_cast<size_t>(info.st_size) + 64);
    char buffer[1 << 16];
    // Reads until end of file rather than trusting st_size, which may be stale by then.
    for (;;) {
        ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            failErrno("cannot read", path, errno);
        }
        if (n == 0) break;
        bytes.append(buffer, static_cast<size_t>(n));
    }
    return bytes;
}

void writeAtomically(const std::filesystem::path& path, std::string_view bytes) {
    const std::string temporary = temporaryName(path);
    // O_EXCL makes a name collision fail instead of overwriting; 0600 leaves the file to its
    // owner.
    Descriptor fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (fd.get() < 0) failErrno("cannot create", temporary, errno);
    // Closes and deletes the temporary file before throwing, so a failed write leaves only the old
    // target.
    auto abandon = [&](const std::string& what, int error) {
        ::close(fd.release());
        ::unlink(temporary.c_str());
        failErrno(what, temporary, error);
    };
    size_t written = 0;
    while (written < bytes.size()) {
        // write may take fewer bytes than asked; the loop resumes from where it stopped.
        ssize_t n = ::write(fd.get(), bytes.data() + written, bytes.size() - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            abandon("cannot write", errno);
        }
        written += static_cast<size_t>(n);
    }
    // Flushed before the rename so the renamed file already has its content on disk.
    if (::fsync(fd.get()) != 0) abandon("cannot flush", errno);
    // Errors from close are reported too, after deleting the temporary file.
    if (::close(fd.release()) != 0) {
        int error = errno;
        ::unlink(temporary.c_str());
        failErrno("cannot close", temporary, error);
    }
    try {
        moveOver(temporary, path);
    } catch (const FileError&) {
        ::unlink(temporary.c_str());
        throw;
    }
}

void moveOver(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) failErrno("cannot replace", to, errno);
    // Until the directory is on disk, a power cut can bring the old file back.
    syncDirectory(to.parent_path().empty() ? "." : to.parent_path());
}

void syncDirectory(const std::filesystem::path& directory) {
    Descriptor fd(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0) failErrno("cannot open", directory, errno);
    if (::fsync(fd.get()) != 0) failErrno("cannot flush", directory, errno);
}

bool isTemporaryName(const std::string& name) {
    // "<target>.<16 hex digits>.tmp", as temporaryName makes them.
    constexpr size_t tail = 1 + 16 + 4;
    if (name.size() <= tail || name.compare(name.size() - 4, 4, ".tmp") != 0 ||
        name[name.size() - tail] != '.')
        return false;
    for (size_t i = name.size() - tail + 1; i < name.size() - 4; ++i)
        if (!std::isxdigit(static_cast<unsigned char>(name[i]))) return false;
    return true;
}

std::filesystem::path staged(const std::filesystem::path& file) {
    return file.string() + stagedSuffix;
}

bool exists(const std::filesystem::path& path) {
    struct stat info {};
    // stat follows links, so a dangling link counts as missing.
    return ::stat(path.c_str(), &info) == 0;
}

std::optional<FileStamp> stamp(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    return FileStamp{static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino),
                     static_cast<int64_t>(info.st_size),
                     static_cast<int64_t>(info.st_ctim.tv_sec) * 1'000'000'000 +
                         info.st_ctim.tv_nsec};
}

void removeIfExists(const std::filesystem::path& path) {
    // ENOENT counts as success, so deleting an absent file is not an error.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) failErrno("cannot delete", path, errno);
}

void createDirectoriesQuietly(const std::filesystem::path& directory) {
    std::error_code ignored;
    // Errors are dropped; a later write to the directory reports them.
    std::filesystem::create_directories(directory, ignored);
}

} // namespace qb::fileio
