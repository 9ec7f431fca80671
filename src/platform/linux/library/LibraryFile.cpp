#include "platform/linux/library/LibraryFile.hpp"

#include "core/common/CaptureError.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qb::LibraryFile {

int open(const std::filesystem::path& path) {
    // Opening a FIFO for reading waits for a writer, unless it is opened non-blocking.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return -1;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        const int error = errno;
        const bool folder = S_ISDIR(info.st_mode);
        ::close(fd);
        if (folder) {
            errno = EISDIR;
            return -1;
        }
        if (info.st_mode == 0) {
            errno = error;
            return -1;
        }
        throw CaptureError::libraryUnavailable(path.string() + ": not a regular file");
    }
    // Reads of a regular file never wait; the flag goes so that nothing later depends on it.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

} // namespace qb::LibraryFile
