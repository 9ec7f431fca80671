#pragma once

#include <filesystem>
#include <optional>
#include <vector>

// The per-user base directories of the XDG Base Directory specification. Relative values of
// the variables are invalid there and are ignored.
namespace qb::xdg {

// $HOME when it is absolute, else the home of the user's passwd entry, else "/": a path never
// relative, so nothing is ever written under the current folder.
std::filesystem::path home();
// $XDG_CONFIG_HOME, default ~/.config.
std::filesystem::path configHome();
// $XDG_DATA_HOME, default ~/.local/share.
std::filesystem::path dataHome();
// $XDG_DATA_DIRS in order, its relative entries left out; /usr/local/share and /usr/share when
// it is unset or empty.
std::vector<std::filesystem::path> dataDirectories();
// $XDG_RUNTIME_DIR, absent when unset: it has no fallback.
std::optional<std::filesystem::path> runtimeDirectory();

} // namespace qb::xdg
