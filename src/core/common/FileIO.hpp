#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace qb {

// A file-system failure with a readable description (the system's reason and the path).
class FileError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

namespace fileio {

std::string readWholeFile(const std::filesystem::path& path);

// Writes a temporary file beside the target, flushes it to disk and renames it over the
// target, so a reader sees either the old or the new content and a failure leaves the old.
void writeAtomically(const std::filesystem::path& path, std::string_view bytes);

// Renames a file over another in the same directory, durably; throws FileError. When only the
// directory cannot be flushed the rename has happened, but it is reported as failed all the same.
void moveOver(const std::filesystem::path& from, const std::filesystem::path& to);
void syncDirectory(const std::filesystem::path& directory);
// Whether a name is that of a temporary file writeAtomically makes (and a kill can leave).
bool isTemporaryName(const std::string& name);

bool exists(const std::filesystem::path& path);

// A new file staged beside its target, "<name>.next", for a capture pass to commit.
inline constexpr const char* stagedSuffix = ".next";
std::filesystem::path staged(const std::filesystem::path& file);

// Which file a name leads to and when it last changed; every atomic write gives a new one.
struct FileStamp {
    uint64_t device = 0;
    uint64_t inode = 0;
    int64_t size = 0;
    int64_t changedNS = 0;
    bool operator==(const FileStamp&) const = default;
};
// Absent when there is no such file.
std::optional<FileStamp> stamp(const std::filesystem::path& path);
// Deletes the file when present; a failed deletion of an existing file throws FileError.
void removeIfExists(const std::filesystem::path& path);
// Creates the directory and its parents; failures are ignored (a later write reports them).
void createDirectoriesQuietly(const std::filesystem::path& directory);

} // namespace fileio
} // namespace qb
