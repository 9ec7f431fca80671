/*
 * Tests locateLibraries, which looks under HOME for each player's library file in fixed places,
 * including Flatpak folders and the XDG data, config and music folders. For each kind it finds, it
 * keeps the most recently changed file, recording the others as passed over, along with the folder
 * and file names to watch. When the QUILLABRENTA_LIBRARY variable is set, only the file it names
 * is used, and its kind is judged by its content. When nothing is found, it throws a CaptureError
 * that lists every place it tried. Each test runs under a TemporaryHome, so only the files the
 * test places are found.
 */
#include "platform/linux/library/LibraryLocator.hpp"

#include "PlayerLibraryFiles.hpp"
#include "core/common/CaptureError.hpp"

#include <gtest/gtest.h>

#include <cctype>

#include <chrono>

namespace qb {
namespace {

using test::TemporaryHome;

// Creates the file (and its folders), last changed `age` ago.
void place(const std::filesystem::path& file, std::chrono::seconds age = {},
           const std::string& bytes = "x") {
    // The default content "x" is no real library, yet the tests expect it to be found. In the
    // usual places, finding a file does not depend on what it holds.
    std::filesystem::create_directories(file.parent_path());
    test::writeFile(file, bytes);
    // Backdating the modification time is what sets the order among places; an age of zero means
    // "now".
    std::filesystem::last_write_time(file, std::filesystem::file_time_type::clock::now() - age);
}

// The watch folder is always the file's parent folder. `passedOver` and `named` keep their
// defaults, and tests set them when they expect something else.
LocatedLibrary expected(LibraryKind kind, const std::filesystem::path& path,
                        std::vector<std::string> watchNames) {
    LocatedLibrary library;
    library.kind = kind;
    library.path = path;
    library.watchFolder = path.parent_path();
    library.watchNames = std::move(watchNames);
    return library;
}

// Returns the whole description, including its "Music library unavailable: " prefix.
std::string failure() {
    try {
        locateLibraries();
    } catch (const CaptureError& error) {
        EXPECT_EQ(error.kind(), CaptureError::Kind::libraryUnavailable);
        return error.description();
    }
    ADD_FAILURE() << "a library was found";
    return {};
}

TEST(LibraryLocator, SaysWhatItLookedForWhereWhenNothingIsFound) {
    TemporaryHome home;
    const std::string h = home.path().string();
    // The places are listed grouped by kind, in the same order as the results, and each path is
    // built from the temporary HOME.
    EXPECT_EQ(failure(),
              "Music library unavailable: no music library found; looked for Rhythmbox's library "
              "at " +
                  h + "/.local/share/rhythmbox/rhythmdb.xml, " + h +
                  "/.var/app/org.gnome.Rhythmbox3/data/rhythmbox/rhythmdb.xml, " + h +
                  "/.gnome2/rhythmbox/rhythmdb.xml; Strawberry's library at " + h +
                  "/.local/share/strawberry/strawberry/strawberry.db, " + h +
                  "/.var/app/org.strawberrymusicplayer.strawberry/data/strawberry/strawberry/"
                  "strawberry.db; Clementine's library at " +
                  h + "/.config/Clementine/clementine.db, " + h +
                  "/.var/app/org.clementine_player.Clementine/config/Clementine/clementine.db; "
                  "Elisa's library at " +
                  h + "/.local/share/elisa/elisaDatabase.db, " + h +
                  "/.var/app/org.kde.elisa/data/elisa/elisaDatabase.db; Lollypop's library at " +
                  h + "/.local/share/lollypop/lollypop.db, " + h +
                  "/.var/app/org.gnome.Lollypop/data/lollypop/lollypop.db; an exported "
                  "Library.xml at " +
                  h + "/Music/Library.xml, " + h + "/Music/iTunes/iTunes Music Library.xml, " + h +
                  "/Music/iTunes/iTunes Library.xml; or set QUILLABRENTA_LIBRARY to a library "
                  "file");
    // A folder where the file should be is no library either.
    std::filesystem::create_directories(home / ".local/share/rhythmbox/rhythmdb.xml");
    // Only the prefix is checked here: the path exists, but as a folder, so it must not count as a
    // library.
    EXPECT_EQ(failure().rfind("Music library unavailable: no music library found", 0), 0u);
}

// Each case places one file and may set XDG_DATA_HOME, XDG_CONFIG_HOME or user-dirs.dirs; it
// expects exactly that one library back.
struct Place {
    const char* file; // under HOME
    LibraryKind kind;
    std::vector<std::string> watchNames;
    const char* xdgDataHome = nullptr;   // under HOME, or relative when it starts with '.'
    const char* userDirs = nullptr;      // the contents of ~/.config/user-dirs.dirs
    const char* xdgConfigHome = nullptr; // under HOME
};

// A fixture with no members of its own: each instance runs one Place from the parameter list
// below.
class LibraryPlaces : public ::testing::TestWithParam<Place> {};

TEST_P(LibraryPlaces, FindsTheLibraryAtItsPlace) {
    TemporaryHome home;
    const Place& p = GetParam();
    // A value starting with '.' is passed through unchanged as a relative path, to show that
    // relative values are ignored.
    if (p.xdgDataHome)
        home.set("XDG_DATA_HOME", p.xdgDataHome[0] == '.' ? std::string(p.xdgDataHome)
                                                          : (home / p.xdgDataHome).string());
    if (p.xdgConfigHome) home.set("XDG_CONFIG_HOME", (home / p.xdgConfigHome).string());
    if (p.userDirs) place(home / ".config/user-dirs.dirs", {}, p.userDirs);
    place(home / p.file);
    EXPECT_EQ(locateLibraries(),
              (std::vector<LocatedLibrary>{expected(p.kind, home / p.file, p.watchNames)}));
}

// The SQLite players also watch the "-wal" file beside the database, since writes can change that
// file alone; Rhythmbox has only its XML file.
const std::vector<std::string> rhythmdb = {"rhythmdb.xml"};
const std::vector<std::string> strawberryDB = {"strawberry.db", "strawberry.db-wal"};
const std::vector<std::string> clementineDB = {"clementine.db", "clementine.db-wal"};
const std::vector<std::string> elisaDB = {"elisaDatabase.db", "elisaDatabase.db-wal"};
const std::vector<std::string> lollypopDB = {"lollypop.db", "lollypop.db-wal"};

INSTANTIATE_TEST_SUITE_P(
    Places, LibraryPlaces,
    ::testing::Values(
        Place{".local/share/rhythmbox/rhythmdb.xml", LibraryKind::rhythmbox, rhythmdb},
        Place{"data/rhythmbox/rhythmdb.xml", LibraryKind::rhythmbox, rhythmdb, "data"},
        // A relative XDG_DATA_HOME is ignored, as the XDG rules say.
        Place{".local/share/rhythmbox/rhythmdb.xml", LibraryKind::rhythmbox, rhythmdb, ".data"},
        Place{".var/app/org.gnome.Rhythmbox3/data/rhythmbox/rhythmdb.xml", LibraryKind::rhythmbox,
              rhythmdb},
        Place{".gnome2/rhythmbox/rhythmdb.xml", LibraryKind::rhythmbox, rhythmdb},
        Place{".local/share/strawberry/strawberry/strawberry.db", LibraryKind::strawberry,
              strawberryDB},
        Place{"data/strawberry/strawberry/strawberry.db", LibraryKind::strawberry, strawberryDB,
              "data"},
        Place{".var/app/org.strawberrymusicplayer.strawberry/data/strawberry/strawberry/"
              "strawberry.db",
              LibraryKind::strawberry, strawberryDB},
        Place{".config/Clementine/clementine.db", LibraryKind::clementine, clementineDB},
        Place{"config/Clementine/clementine.db", LibraryKind::clementine, clementineDB, nullptr,
              nullptr, "config"},
        Place{".var/app/org.clementine_player.Clementine/config/Clementine/clementine.db",
              LibraryKind::clementine, clementineDB},
        Place{".local/share/elisa/elisaDatabase.db", LibraryKind::elisa, elisaDB},
        Place{"data/elisa/elisaDatabase.db", LibraryKind::elisa, elisaDB, "data"},
        Place{".var/app/org.kde.elisa/data/elisa/elisaDatabase.db", LibraryKind::elisa, elisaDB},
        Place{".local/share/lollypop/lollypop.db", LibraryKind::lollypop, lollypopDB},
        Place{"data/lollypop/lollypop.db", LibraryKind::lollypop, lollypopDB, "data"},
        Place{".var/app/org.gnome.Lollypop/data/lollypop/lollypop.db", LibraryKind::lollypop,
              lollypopDB},
        Place{"Music/Library.xml", LibraryKind::libraryExport, {"Library.xml"}},
        Place{"Music/iTunes/iTunes Music Library.xml",
              LibraryKind::libraryExport,
              {"iTunes Music Library.xml"}},
        Place{"Musik/iTunes/iTunes Library.xml",
              LibraryKind::libraryExport,
              {"iTunes Library.xml"},
              nullptr,
              "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n"
              "XDG_MUSIC_DIR=\"$HOME/Musik/\"\n"}),
    // Named by the place, so a failure says which one.
    [](const ::testing::TestParamInfo<Place>& info) {
        // The index prefix keeps names unique, because two cases place the same file and differ
        // only in their environment. Characters other than letters and digits become '_', since
        // test names allow only those and underscores.
        std::string name = std::to_string(info.index) + "_";
        for (char c : std::string(info.param.file))
            name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    });

// Every kind found is read; of one kind's places only the newest, since both copies derive the
// same IDs for the same songs.
TEST(LibraryLocator, FindsOneLibraryOfEachKindTheNewestOfItsPlaces) {
    // Given the backdated ages, Rhythmbox's 100 s file beats its 500 s file, and the 50 s export
    // beats the 300 s one. Elisa is found only in its Flatpak folder, so its age of 900 s does not
    // matter. Clementine and Lollypop have no file, so they get no entry.
    TemporaryHome home;
    const auto rhythmbox = home / ".local/share/rhythmbox/rhythmdb.xml";
    const auto oldRhythmbox = home / ".gnome2/rhythmbox/rhythmdb.xml";
    const auto strawberry = home / ".local/share/strawberry/strawberry/strawberry.db";
    const auto elisa = home / ".var/app/org.kde.elisa/data/elisa/elisaDatabase.db";
    const auto olderExport = home / "Music/Library.xml";
    const auto newerExport = home / "Music/iTunes/iTunes Library.xml";
    place(rhythmbox, std::chrono::seconds(100));
    place(oldRhythmbox, std::chrono::seconds(500));
    place(strawberry, std::chrono::seconds(200));
    place(elisa, std::chrono::seconds(900));
    place(olderExport, std::chrono::seconds(300));
    place(newerExport, std::chrono::seconds(50));

    LocatedLibrary rhythmboxFound = expected(LibraryKind::rhythmbox, rhythmbox, rhythmdb);
    rhythmboxFound.passedOver = {oldRhythmbox};
    LocatedLibrary exportFound =
        expected(LibraryKind::libraryExport, newerExport, {"iTunes Library.xml"});
    exportFound.passedOver = {olderExport};
    const std::vector<LocatedLibrary> found = locateLibraries();
    // The results come in the fixed order of kinds, not in order of age.
    EXPECT_EQ(found,
              (std::vector<LocatedLibrary>{
                  rhythmboxFound, expected(LibraryKind::strawberry, strawberry, strawberryDB),
                  expected(LibraryKind::elisa, elisa, elisaDB), exportFound}));
    EXPECT_EQ(found.back().description(), "Library.xml export " + newerExport.string() +
                                              " (chosen over " + olderExport.string() + ")");

    // The older place, written to again, is the newer.
    place(oldRhythmbox);
    // Rewriting the file makes its age zero, newer than the other file's 100 s, so the choice
    // follows the modification time and not a ranking of places.
    EXPECT_EQ(locateLibraries().front().path, oldRhythmbox);
}

TEST(LibraryLocator, TheVariableWinsAndItsFileIsToldByContent) {
    TemporaryHome home;
    // A Strawberry library is in its usual place, yet it does not appear in the result once the
    // variable is set.
    place(home / ".local/share/strawberry/strawberry/strawberry.db");
    const auto named = home / "backup/library.dat";
    // The file is named "library.dat" and holds Rhythmbox content, so its kind must come from the
    // content, not from the file name.
    place(named, {}, test::rhythmdbFile(""));
    home.set(libraryFileVariable, named.string());

    LocatedLibrary chosen = expected(LibraryKind::rhythmbox, named, {"library.dat"});
    chosen.named = true;
    const std::vector<LocatedLibrary> found = locateLibraries();
    EXPECT_EQ(found, std::vector<LocatedLibrary>{chosen});
    EXPECT_EQ(found.front().description(),
              "Rhythmbox library " + named.string() + " (named by QUILLABRENTA_LIBRARY)");

    // A variable naming a missing file fails with the system's reason rather than falling back to
    // the library found in its usual place.
    home.set(libraryFileVariable, (home / "absent").string());
    EXPECT_EQ(failure(), "Music library unavailable: cannot read " + (home / "absent").string() +
                             ": No such file or directory");
}

} // namespace
} // namespace qb
