/*
 * Reads the XDG base-directory variables and keeps a value only when it starts with '/'. Otherwise
 * it falls back to defaults built on home(), which falls back from $HOME to the passwd entry and
 * then to "/".
 */
#include "platform/linux/desktop/XdgDirectories.hpp"

#include <cstdlib>
#include <pwd.h>
#include <string_view>
#include <unistd.h>

namespace qb::xdg {

namespace {
std::optional<std::filesystem::path> absoluteVariable(const char* name) {
    const char* value = std::getenv(name);
    if (value && value[0] == '/') return std::filesystem::path(value);
    return std::nullopt;
}
} // namespace

std::filesystem::path home() {
    if (auto value = absoluteVariable("HOME")) return *value;
    if (const passwd* entry = ::getpwuid(::getuid());
        entry && entry->pw_dir && entry->pw_dir[0] == '/')
        return entry->pw_dir;
    return "/";
}

std::filesystem::path configHome() {
    return absoluteVariable("XDG_CONFIG_HOME").value_or(home() / ".config");
}

std::filesystem::path dataHome() {
    return absoluteVariable("XDG_DATA_HOME").value_or(home() / ".local" / "share");
}

std::vector<std::filesystem::path> dataDirectories() {
    const char* value = std::getenv("XDG_DATA_DIRS");
    // An empty XDG_DATA_DIRS counts as unset, but a value whose entries are all relative yields an
    // empty list without the defaults.
    if (!value || !*value) return {"/usr/local/share", "/usr/share"};
    std::vector<std::filesystem::path> directories;
    std::string_view rest = value;
    while (!rest.empty()) {
        const size_t colon = rest.find(':');
        const std::string_view entry = rest.substr(0, colon);
        // Empty entries, as from "::" or a trailing colon, are skipped along with relative ones;
        // the order is kept.
        if (!entry.empty() && entry.front() == '/') directories.emplace_back(entry);
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    }
    return directories;
}

std::optional<std::filesystem::path> runtimeDirectory() {
    return absoluteVariable("XDG_RUNTIME_DIR");
}

} // namespace qb::xdg
