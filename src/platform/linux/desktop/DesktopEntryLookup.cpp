/*
 * Resolves a DesktopEntry name to the categories of its file in an ordered list of application
 * folders. categories() drops a ".desktop" suffix and refuses names that are not one path
 * component. It then answers from a bounded cache before find() searches the folders in order.
 */
#include "platform/linux/desktop/DesktopEntryLookup.hpp"

#include "core/common/FileIO.hpp"
#include "platform/linux/desktop/XdgDirectories.hpp"

#include <algorithm>
#include <system_error>

namespace qb {
namespace {

constexpr const char* suffix = ".desktop";
// 247 bytes, so that the name plus the 8 bytes of ".desktop" fit in a 255-byte file name.
constexpr size_t maxNameBytes = 255 - 8; // a file name, with the suffix

void addOnce(std::vector<std::filesystem::path>& directories, std::filesystem::path directory) {
    // After normalising, "/usr//share/applications" and "/usr/share/applications" compare equal,
    // so a duplicated XDG entry is searched once.
    directory = directory.lexically_normal();
    if (std::find(directories.begin(), directories.end(), directory) == directories.end())
        directories.push_back(std::move(directory));
}

} // namespace

std::vector<std::filesystem::path> DesktopEntryLookup::applicationDirectories() {
    std::vector<std::filesystem::path> directories;
    addOnce(directories, xdg::dataHome() / "applications");
    for (const auto& directory : xdg::dataDirectories())
        addOnce(directories, directory / "applications");
    addOnce(directories, xdg::dataHome() / "flatpak/exports/share/applications");
    addOnce(directories, "/var/lib/flatpak/exports/share/applications");
    return directories;
}

DesktopEntryLookup::DesktopEntryLookup() : DesktopEntryLookup(applicationDirectories()) {}

DesktopEntryLookup::DesktopEntryLookup(std::vector<std::filesystem::path> directories)
    : directories_(std::move(directories)) {}

bool DesktopEntryLookup::isEntryName(const std::string& name) {
    // A leading dot rules out "." and ".." as well as hidden files; with no '/' allowed, the name
    // cannot leave its folder.
    if (name.empty() || name.size() > maxNameBytes || name.front() == '.') return false;
    return std::none_of(name.begin(), name.end(),
                        [](unsigned char c) { return c == '/' || c < 0x20 || c == 0x7f; });
}

std::optional<DesktopEntryCategories> DesktopEntryLookup::categories(const std::string& name) {
    std::string bare = name;
    // Some players name the file, suffix and all.
    if (bare.size() > 8 && bare.compare(bare.size() - 8, 8, suffix) == 0)
        bare.resize(bare.size() - 8);
    if (!isEntryName(bare)) return std::nullopt;
    if (auto it = cache_.find(bare); it != cache_.end()) return it->second;
    // Eviction follows insertion order, not use: the oldest name goes even if it was just read.
    if (cache_.size() >= maxCached) {
        cache_.erase(cachedInOrder_.front());
        cachedInOrder_.pop_front();
    }
    auto found = find(bare);
    // An absent result is cached too, so a player without an entry costs one search until it is
    // evicted.
    cache_.emplace(bare, found);
    cachedInOrder_.push_back(bare);
    return found;
}

std::optional<DesktopEntryCategories> DesktopEntryLookup::find(const std::string& name) const {
    for (const auto& directory : directories_) {
        const std::filesystem::path file = directory / (name + suffix);
        std::error_code error;
        // A folder where the file is missing, or where the check fails, passes the search on to
        // the next folder.
        if (!std::filesystem::exists(file, error)) continue;
        // The first one found stands for the name, even when it cannot be read.
        const auto size = std::filesystem::file_size(file, error);
        if (error || size > maxFileBytes) return std::nullopt;
        try {
            return DesktopEntryCategories::parse(fileio::readWholeFile(file));
        } catch (const FileError&) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

} // namespace qb
