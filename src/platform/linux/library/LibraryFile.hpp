#pragma once

#include <filesystem>

namespace qb::LibraryFile {

// Opens a library file for reading without ever waiting: a FIFO or a device put where a library
// is expected would otherwise hold every scan. Returns the descriptor, or -1 with errno set
// (EISDIR for a folder); anything else that is not a regular file throws
// CaptureError::libraryUnavailable "<path>: not a regular file".
int open(const std::filesystem::path& path);

} // namespace qb::LibraryFile
