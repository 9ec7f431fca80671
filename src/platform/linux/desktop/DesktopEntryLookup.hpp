#pragma once

#include "platform/linux/desktop/DesktopEntryCategories.hpp"

#include <cstddef>
#include <deque>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace qb {

// Finds an application's desktop entry by its name (the file's name without ".desktop", as
// MPRIS's DesktopEntry gives it) in the XDG application folders, and remembers what it found.
class DesktopEntryLookup {
  public:
    // Players come and go with the same few names; a peer cycling names evicts the oldest.
    static constexpr size_t maxCached = 64;
    // Real entries are a few kilobytes; a larger file is not read.
    static constexpr size_t maxFileBytes = 256 * 1024;

    // In the order the XDG rules give precedence: $XDG_DATA_HOME/applications, then each of
    // $XDG_DATA_DIRS; then Flatpak's exports, which a session usually has in $XDG_DATA_DIRS
    // already (flatpak's profile script adds them) but not one started without it.
    static std::vector<std::filesystem::path> applicationDirectories();

    DesktopEntryLookup();
    explicit DesktopEntryLookup(std::vector<std::filesystem::path> directories);

    // The categories of the first folder's "<name>.desktop"; absent when no folder has one,
    // when that file cannot be read or is hidden, or when the name is no file name (a program
    // on the bus chose it: "../x" must not leave the folders).
    std::optional<DesktopEntryCategories> categories(const std::string& name);
    // Whether the name can be that of an entry in the folders: one path component.
    static bool isEntryName(const std::string& name);

    const std::vector<std::filesystem::path>& directories() const { return directories_; }

  private:
    std::optional<DesktopEntryCategories> find(const std::string& name) const;

    std::vector<std::filesystem::path> directories_;
    std::map<std::string, std::optional<DesktopEntryCategories>> cache_;
    std::deque<std::string> cachedInOrder_;
};

} // namespace qb
