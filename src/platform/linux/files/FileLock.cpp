/*
 * Takes an exclusive flock on a file and retries every 20 milliseconds until the deadline. The
 * returned HeldFileLock owns the descriptor, and closing it in its destructor releases the lock.
 */
#include "platform/linux/files/FileLock.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

namespace qb {

namespace {

class HeldFileLock : public StateLock {
  public:
    explicit HeldFileLock(int fd) : fd_(fd) {}
    ~HeldFileLock() override {
        if (fd_ >= 0) ::close(fd_);
    }

  private:
    int fd_;
};

} // namespace

FileLock::FileLock(std::filesystem::path file) : file_(std::move(file)) {}

std::shared_ptr<FileLock> FileLock::forStateDirectory(const std::filesystem::path& directory) {
    return std::make_shared<FileLock>(directory / StateLocking::fileName);
}

std::unique_ptr<StateLock> FileLock::acquire(std::chrono::milliseconds wait) {
    int fd = ::open(file_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    // flock needs no write access, so a file that cannot be opened for writing can still be locked
    // read-only.
    if (fd < 0) fd = ::open(file_.c_str(), O_RDONLY | O_CLOEXEC);
    // Where the lock cannot even be made, no file can be written beside it: the writes fail
    // and say why.
    if (fd < 0) return std::make_unique<HeldFileLock>(-1);
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return std::make_unique<HeldFileLock>(fd);
        // Any other error ends the wait at once and returns null, as a timeout does.
        if (errno != EWOULDBLOCK && errno != EINTR) break;
        if (std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::close(fd);
    return nullptr;
}

} // namespace qb
