#pragma once

#include "core/common/StateLocking.hpp"

#include <filesystem>
#include <memory>

namespace qb {

// One copy of the application per user: an advisory lock on a file, which the kernel drops with
// the process, so a crash never blocks the next start.
class SingleInstanceGuard {
  public:
    // True when this process may go on: the lock was taken, or the file could not be made
    // (then nobody can hold it either).
    bool acquire(const std::filesystem::path& lockFileURL);
    void release() { held_.reset(); }

  private:
    std::unique_ptr<StateLock> held_;
};

} // namespace qb
