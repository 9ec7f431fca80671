/*
 * Builds the per-user state directory, creating it and setting its mode to owner-only on every
 * call, and puts the single-instance lock file inside it.
 */
#include "platform/linux/desktop/CapturePaths.hpp"

#include "core/common/FileIO.hpp"
#include "platform/linux/desktop/XdgDirectories.hpp"

#include <sys/stat.h>

namespace qb::CapturePaths {

std::filesystem::path applicationSupportDirectory() {
    auto directory = xdg::dataHome() / "QuillabrentaCapture";
    fileio::createDirectoriesQuietly(directory);
    // What the user listens to is theirs alone.
    ::chmod(directory.c_str(), 0700);
    return directory;
}

std::filesystem::path singleInstanceLockURL() {
    return applicationSupportDirectory() / "capture.lock";
}

} // namespace qb::CapturePaths
