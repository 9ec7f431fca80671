/*
 * Parses a desktop entry line by line, tracking the current group, and keeps the [Desktop Entry]
 * group's Categories split into items; has() matches exactly and is case-sensitive.
 */
#include "platform/linux/desktop/DesktopEntryCategories.hpp"

#include <algorithm>

namespace qb {
namespace {

std::string_view trimmed(std::string_view text) {
    const auto space = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && space(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && space(text.back()))
        text.remove_suffix(1);
    return text;
}

// A list value: items end at an unescaped ';' ("\;" is one inside an item); empty ones are
// nothing.
std::vector<std::string> listItems(std::string_view value) {
    std::vector<std::string> items;
    std::string item;
    for (size_t i = 0; i < value.size(); ++i) {
        // A backslash escapes only ';' or another backslash; any other backslash is kept. Example:
        // "A\;B;;C;" gives "A;B" and "C".
        if (value[i] == '\\' && i + 1 < value.size() &&
            (value[i + 1] == ';' || value[i + 1] == '\\')) {
            item += value[++i];
        } else if (value[i] == ';') {
            if (!item.empty()) items.push_back(std::move(item));
            item.clear();
        } else {
            item += value[i];
        }
    }
    if (!item.empty()) items.push_back(std::move(item));
    return items;
}

} // namespace

bool DesktopEntryCategories::has(std::string_view category) const {
    return std::find(categories.begin(), categories.end(), category) != categories.end();
}

std::optional<DesktopEntryCategories> DesktopEntryCategories::parse(std::string_view text) {
    DesktopEntryCategories entry;
    bool found = false;
    bool inEntry = false;
    bool hidden = false;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // Moves past the newline; a last line without one empties text and ends the loop.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        line = trimmed(line);
        if (line.empty() || line.front() == '#') continue;
        if (line.front() == '[') {
            inEntry = line == "[Desktop Entry]";
            // found stays true once any [Desktop Entry] header is seen, even when other groups
            // follow.
            found = found || inEntry;
            continue;
        }
        const size_t equals = line.find('=');
        if (!inEntry || equals == std::string_view::npos) continue;
        const std::string_view key = trimmed(line.substr(0, equals));
        const std::string_view value = trimmed(line.substr(equals + 1));
        // A later Categories or Hidden key replaces an earlier one; "Categories[de]" is a
        // different key and is skipped.
        if (key == "Categories") entry.categories = listItems(value);
        // Only the exact value "true" hides the entry; a later Hidden=false shows it again.
        if (key == "Hidden") hidden = value == "true";
    }
    if (!found || hidden) return std::nullopt;
    return entry;
}

} // namespace qb
