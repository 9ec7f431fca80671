#include "platform/linux/files/SingleInstanceGuard.hpp"

#include "platform/linux/files/FileLock.hpp"

namespace qb {

// A zero wait makes one non-blocking try; a lock held elsewhere yields null, hence false.
bool SingleInstanceGuard::acquire(const std::filesystem::path& lockFileURL) {
    release();
    held_ = FileLock(lockFileURL).acquire({});
    return held_ != nullptr;
}

} // namespace qb
