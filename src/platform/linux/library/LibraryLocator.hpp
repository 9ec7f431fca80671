#pragma once

#include "platform/linux/library/LibraryKind.hpp"

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace qb {

// Names the library file, of any kind; it wins over every place searched.
inline constexpr const char* libraryFileVariable = "QUILLABRENTA_LIBRARY";

// A library the scans read, and how to notice that it changed.
struct LocatedLibrary {
    LibraryKind kind = LibraryKind::rhythmbox;
    std::filesystem::path path;
    // Watch this folder, not the file: the players replace the file by rename. A name in
    // `watchNames` created, written (inotify IN_MODIFY: most players keep their databases open,
    // so no close follows their writes) or renamed onto (IN_MOVED_TO: Rhythmbox's save) means
    // the library changed. For a database that is the file and its "-wal" (where a WAL
    // database commits); the "-journal" and "-shm" files come and go with every write and
    // read, our own scan's included, so they are left out.
    std::filesystem::path watchFolder;
    std::vector<std::string> watchNames;
    // Named by QUILLABRENTA_LIBRARY rather than found.
    bool named = false;
    // Other places of the same kind, older than this one.
    std::vector<std::filesystem::path> passedOver;

    // "Rhythmbox library", "Library.xml export".
    std::string kindName() const;
    // One line for the diagnostics, e.g.
    // "Rhythmbox library /home/u/.local/share/rhythmbox/rhythmdb.xml".
    std::string description() const;

    bool operator==(const LocatedLibrary&) const = default;
};

// Finds the libraries from the environment at the time of the call: only the file that
// QUILLABRENTA_LIBRARY names (its kind told by its content); otherwise one library of each
// kind found: Rhythmbox's, Strawberry's, Elisa's and Lollypop's under $XDG_DATA_HOME (default
// ~/.local/share), Clementine's under $XDG_CONFIG_HOME (default ~/.config), each also in
// Flatpak's folders, Rhythmbox's at its pre-2011 place, and an exported Library.xml in the
// music folder (~/Music, and the XDG music folder where user-dirs.dirs moves it). Where one
// kind is found in several places (a native and a Flatpak install, two exports), only the one
// changed most recently is read: both derive the same IDs for the same songs, so reading both
// would count one song twice. Throws CaptureError::libraryUnavailable saying what was looked for
// where when nothing is found, or when the named file cannot be read.
std::vector<LocatedLibrary> locateLibraries();

} // namespace qb
