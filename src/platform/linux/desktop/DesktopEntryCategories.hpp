#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qb {

// The Categories key of an application's desktop entry: what kind of program it says it is
// ("AudioVideo;Audio;Player;", "Network;WebBrowser;").
struct DesktopEntryCategories {
    std::vector<std::string> categories;

    bool has(std::string_view category) const;
    bool operator==(const DesktopEntryCategories&) const = default;

    // Reads the [Desktop Entry] group only: actions and other groups have keys of their own,
    // and "Categories[de]" is another key. Absent when there is no such group, or when the
    // entry is Hidden, which the desktop-entry rules count as deleted.
    static std::optional<DesktopEntryCategories> parse(std::string_view text);
};

} // namespace qb
