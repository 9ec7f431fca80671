/*
 * Finds the music libraries to read: the one file the environment variable names, or else the
 * newest existing file of each kind among a fixed list of places. searchedPlaces builds that list
 * from the XDG folders. Its order decides both the order of kinds in the result and which place
 * wins a tie. lastChange stats each place, and for a database it also counts the "-wal" file.
 * locateLibraries groups the places found by kind and keeps the newest of each; locatedAt fills in
 * what to watch, and nothingFound reports every place looked at when none exists.
 */
#include "platform/linux/library/LibraryLocator.hpp"

#include "core/common/CaptureError.hpp"
#include "platform/linux/desktop/XdgDirectories.hpp"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace qb {

namespace {

struct Place {
    LibraryKind kind;
    std::filesystem::path path;
};

// The music folder that xdg-user-dirs records, when it is not ~/Music: localised desktops
// name it in the user's language.
std::optional<std::filesystem::path> xdgMusicFolder(const std::filesystem::path& home) {
    // A missing or unreadable user-dirs.dirs leaves the stream failed, so the loop does not run
    // and the result is nothing; only the first XDG_MUSIC_DIR line counts.
    std::ifstream dirs(xdg::configHome() / "user-dirs.dirs");
    constexpr std::string_view key = "XDG_MUSIC_DIR=\"";
    for (std::string line; std::getline(dirs, line);) {
        if (line.rfind(key, 0) != 0) continue;
        std::string value = line.substr(key.size());
        // Cuts at the closing quote, or keeps the whole rest when there is none. Then a value such
        // as "$HOME/Musik" with home /home/u becomes "/home/u/Musik", and a trailing "/" is
        // dropped so "$HOME/" compares equal to home.
        value.resize(std::min(value.find('"'), value.size()));
        if (value.rfind("$HOME", 0) == 0) value = home.string() + value.substr(5);
        while (value.size() > 1 && value.back() == '/')
            value.pop_back();
        // A folder the user switched off points at home itself.
        if (value.empty() || value[0] != '/' || value == home.string()) return std::nullopt;
        return std::filesystem::path(value);
    }
    return std::nullopt;
}

// Every place searched, in order of preference among equally recent libraries.
std::vector<Place> searchedPlaces() {
    const std::filesystem::path home = xdg::home();
    std::vector<Place> places;
    auto add = [&](LibraryKind kind, const std::filesystem::path& path) {
        places.push_back({kind, path});
    };
    const std::filesystem::path data = xdg::dataHome();
    const std::filesystem::path flatpak = home / ".var/app";
    add(LibraryKind::rhythmbox, data / "rhythmbox/rhythmdb.xml");
    add(LibraryKind::rhythmbox, flatpak / "org.gnome.Rhythmbox3/data/rhythmbox/rhythmdb.xml");
    add(LibraryKind::rhythmbox, home / ".gnome2/rhythmbox/rhythmdb.xml");
    add(LibraryKind::strawberry, data / "strawberry/strawberry/strawberry.db");
    add(LibraryKind::strawberry,
        flatpak / "org.strawberrymusicplayer.strawberry/data/strawberry/strawberry/strawberry.db");
    add(LibraryKind::clementine, xdg::configHome() / "Clementine/clementine.db");
    add(LibraryKind::clementine,
        flatpak / "org.clementine_player.Clementine/config/Clementine/clementine.db");
    add(LibraryKind::elisa, data / "elisa/elisaDatabase.db");
    add(LibraryKind::elisa, flatpak / "org.kde.elisa/data/elisa/elisaDatabase.db");
    add(LibraryKind::lollypop, data / "lollypop/lollypop.db");
    add(LibraryKind::lollypop, flatpak / "org.gnome.Lollypop/data/lollypop/lollypop.db");

    std::vector<std::filesystem::path> musicFolders;
    // The XDG music folder is searched before ~/Music, and only when it differs, so no export path
    // is listed twice.
    if (auto xdg = xdgMusicFolder(home); xdg && *xdg != home / "Music")
        musicFolders.push_back(*xdg);
    musicFolders.push_back(home / "Music");
    for (const auto& folder : musicFolders)
        for (const char* name :
             {"Library.xml", "iTunes/iTunes Music Library.xml", "iTunes/iTunes Library.xml"})
            add(LibraryKind::libraryExport, folder / name);
    return places;
}

bool isDatabase(LibraryKind kind) {
    return kind == LibraryKind::strawberry || kind == LibraryKind::clementine ||
           kind == LibraryKind::elisa || kind == LibraryKind::lollypop;
}

// A modification time, seconds and nanoseconds.
using Stamp = std::pair<time_t, long>;

// When the library last changed; nothing when there is no such file.
std::optional<Stamp> lastChange(const Place& place) {
    struct stat info {};
    // A folder or other non-regular file at a place counts as absent, as does a failed stat.
    if (::stat(place.path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    Stamp changed(info.st_mtim.tv_sec, info.st_mtim.tv_nsec);
    // A WAL database commits to its "-wal" file and reaches the main file only at checkpoints.
    struct stat wal {};
    if (isDatabase(place.kind) && ::stat((place.path.string() + "-wal").c_str(), &wal) == 0)
        changed = std::max(changed, Stamp(wal.st_mtim.tv_sec, wal.st_mtim.tv_nsec));
    return changed;
}

LocatedLibrary locatedAt(LibraryKind kind, const std::filesystem::path& path) {
    LocatedLibrary library;
    library.kind = kind;
    library.path = path;
    library.watchFolder = path.parent_path();
    library.watchNames = {path.filename().string()};
    if (isDatabase(kind)) library.watchNames.push_back(path.filename().string() + "-wal");
    return library;
}

[[noreturn]] void nothingFound(const std::vector<Place>& places) {
    std::string detail = "no music library found; looked for";
    // Lists the kinds in a fixed order, each with its places joined by ", ", giving e.g. "no music
    // library found; looked for Rhythmbox's library at a, b, c; ... an exported Library.xml at d;
    // or set QUILLABRENTA_LIBRARY to a library file". A kind with no place in the list is left
    // out.
    for (LibraryKind kind :
         {LibraryKind::rhythmbox, LibraryKind::strawberry, LibraryKind::clementine,
          LibraryKind::elisa, LibraryKind::lollypop, LibraryKind::libraryExport}) {
        std::string paths;
        for (const Place& place : places) {
            if (place.kind != kind) continue;
            if (!paths.empty()) paths += ", ";
            paths += place.path.string();
        }
        if (paths.empty()) continue;
        if (kind == LibraryKind::libraryExport)
            detail += " an exported Library.xml at ";
        else
            detail.append(" ").append(libraryKindName(kind)).append("'s library at ");
        detail.append(paths).append(";");
    }
    throw CaptureError::libraryUnavailable(detail + " or set " + libraryFileVariable +
                                           " to a library file");
}

} // namespace

std::string LocatedLibrary::kindName() const {
    std::string text(libraryKindName(kind));
    // Only Rhythmbox and the database kinds gain " library", giving "Strawberry library", while
    // "Library.xml export" and "JSON fixture" stay as they are.
    if (kind == LibraryKind::rhythmbox || isDatabase(kind)) text += " library";
    return text;
}

std::string LocatedLibrary::description() const {
    std::string text = kindName() + " " + path.string();
    if (named) return text + " (named by " + libraryFileVariable + ")";
    // With two passed-over places a and b this appends " (chosen over a, b)"; a named library
    // never lists any.
    for (size_t i = 0; i < passedOver.size(); ++i)
        text += (i == 0 ? " (chosen over " : ", ") + passedOver[i].string();
    return passedOver.empty() ? text : text + ")";
}

std::vector<LocatedLibrary> locateLibraries() {
    // A variable that is set but empty counts as unset, and the search runs instead.
    if (const char* named = std::getenv(libraryFileVariable); named != nullptr && *named != '\0') {
        // Made absolute so that the folder to watch is never empty for a bare file name and does
        // not depend on a later working directory.
        const std::filesystem::path path = std::filesystem::absolute(named);
        LocatedLibrary library = locatedAt(libraryKindOfFile(path), path);
        library.named = true;
        return {library};
    }

    const std::vector<Place> places = searchedPlaces();
    // Per kind, in the order the kinds are searched: the newest place, and the others.
    struct Found {
        LibraryKind kind;
        std::vector<std::pair<Stamp, std::filesystem::path>> places;
    };
    std::vector<Found> found;
    for (const Place& place : places) {
        const auto changed = lastChange(place);
        if (!changed) continue;
        auto same = std::find_if(found.begin(), found.end(),
                                 [&](const Found& f) { return f.kind == place.kind; });
        if (same == found.end()) same = found.insert(found.end(), Found{place.kind, {}});
        same->places.emplace_back(*changed, place.path);
    }
    if (found.empty()) nothingFound(places);

    std::vector<LocatedLibrary> libraries;
    for (Found& kind : found) {
        // Newest first; of equals, the place searched first.
        std::stable_sort(kind.places.begin(), kind.places.end(),
                         [](const auto& a, const auto& b) { return a.first > b.first; });
        LocatedLibrary& library =
            libraries.emplace_back(locatedAt(kind.kind, kind.places.front().second));
        for (size_t i = 1; i < kind.places.size(); ++i)
            library.passedOver.push_back(kind.places[i].second);
    }
    return libraries;
}

} // namespace qb
