#pragma once

#include "core/common/StateLocking.hpp"

#include <filesystem>

namespace qb {

// An exclusive flock on a file, waited for in short steps. The kernel drops it with the last
// descriptor, so a process that dies never leaves it held.
class FileLock : public StateLocking {
  public:
    explicit FileLock(std::filesystem::path file);

    // The state directory's lock.
    static std::shared_ptr<FileLock> forStateDirectory(const std::filesystem::path& directory);

    std::unique_ptr<StateLock> acquire(std::chrono::milliseconds wait) override;

  private:
    std::filesystem::path file_;
};

} // namespace qb
