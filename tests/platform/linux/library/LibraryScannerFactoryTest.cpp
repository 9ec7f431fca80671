/*
 * Checks that openLibraryFile picks a library source from a file's content rather than its name,
 * and that the scanner from makeLibraryScanner looks for libraries under the home directory again
 * at every scan. Text exports are saved under one another's names, and SQLite databases are told
 * apart only by their tables. Refusals are checked through the CaptureError detail text that
 * failure returns. The scan test changes one TemporaryHome between calls on a single scanner, so
 * each of its blocks depends on the files the earlier blocks left behind.
 */
#include "platform/linux/library/LibraryScannerFactory.hpp"

#include "PlayerLibraryFiles.hpp"
#include "core/common/CaptureError.hpp"
#include "platform/linux/library/ClementineLibrarySource.hpp"
#include "platform/linux/library/ElisaLibrarySource.hpp"
#include "platform/linux/library/JsonLibrarySource.hpp"
#include "platform/linux/library/LollypopLibrarySource.hpp"
#include "platform/linux/library/PlistLibrarySource.hpp"
#include "platform/linux/library/RhythmboxLibrarySource.hpp"
#include "platform/linux/library/StrawberryLibrarySource.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace qb {
namespace {

// Runs action and returns the detail of the CaptureError it throws, also expecting that error's
// kind to be libraryUnavailable. If action returns normally, the test is marked failed and an
// empty string comes back, so the caller's comparison fails as well. Exceptions of any other type
// are not caught and reach gtest.
std::string failure(const std::function<void()>& action) {
    try {
        action();
    } catch (const CaptureError& error) {
        EXPECT_EQ(error.kind(), CaptureError::Kind::libraryUnavailable);
        return error.detail();
    }
    ADD_FAILURE() << "no error";
    return {};
}

// File names say nothing: a copy may be called anything.
TEST(LibraryScannerFactory, TellsTheFormatsApartByContent) {
    test::TempDir dir;
    // The name says XML, but the content is JSON preceded by some leading bytes and whitespace, so
    // detection has to look past them to pick JsonLibrarySource.
    test::writeFile(dir / "library.xml", "\xEF\xBB\xBF\n  {\"mediaItems\": []}");
    test::writeFile(dir / "library.json",
                    "\n<plist version=\"1.0\"><dict><key>Tracks</key><dict/></dict></plist>");
    // The XML declaration and a comment come before the root element, so the rhythmdb root has to
    // be recognised past them rather than at the start of the file.
    test::writeFile(dir / "Library.xml", "<?xml version=\"1.0\" standalone=\"yes\"?>\n"
                                         "<!-- saved by hand -->\n<rhythmdb version=\"2.0\">\n"
                                         "</rhythmdb>\n");
    { test::StrawberryDatabase db(dir / "rhythmdb.xml"); }
    // Each file bears another format's name. dynamic_cast gives null unless the returned source is
    // of the expected class, so only the content can make these checks pass.
    auto json = openLibraryFile(dir / "library.xml");
    EXPECT_NE(dynamic_cast<JsonLibrarySource*>(json.get()), nullptr);
    auto plist = openLibraryFile(dir / "library.json");
    EXPECT_NE(dynamic_cast<PlistLibrarySource*>(plist.get()), nullptr);
    // read() is also run, to show that the chosen source can parse what detection accepted, here
    // an empty Tracks dict.
    EXPECT_NO_THROW(plist->read());
    auto rhythmbox = openLibraryFile(dir / "Library.xml");
    EXPECT_NE(dynamic_cast<RhythmboxLibrarySource*>(rhythmbox.get()), nullptr);
    EXPECT_NO_THROW(rhythmbox->read());
    // A SQLite database saved under an .xml name; the braces above end the helper's lifetime
    // before the file is opened here.
    auto strawberry = openLibraryFile(dir / "rhythmdb.xml");
    EXPECT_NE(dynamic_cast<StrawberryLibrarySource*>(strawberry.get()), nullptr);
    EXPECT_NO_THROW(strawberry->read());
}

// Clementine's songs table is Strawberry's without "source"; Elisa's "Tracks" and Lollypop's
// "tracks" are one name to SQLite.
TEST(LibraryScannerFactory, TellsThePlayersDatabasesApartByTheirTables) {
    test::TempDir dir;
    { test::PlayerDatabase db(dir / "a.db", "clementine-schema-51.sql"); }
    { test::PlayerDatabase db(dir / "b.db", "elisa-schema-17.sql"); }
    { test::PlayerDatabase db(dir / "c.db", "lollypop-schema-48.sql"); }
    {
        // A songs table holding only url matches none of the known schemas, so the open must throw
        // instead of choosing a source.
        test::PlayerDatabase db(dir / "d.db");
        db.execute("CREATE TABLE songs (url TEXT)");
    }
    auto clementine = openLibraryFile(dir / "a.db");
    EXPECT_NE(dynamic_cast<ClementineLibrarySource*>(clementine.get()), nullptr);
    EXPECT_NO_THROW(clementine->read());
    auto elisa = openLibraryFile(dir / "b.db");
    EXPECT_NE(dynamic_cast<ElisaLibrarySource*>(elisa.get()), nullptr);
    EXPECT_NO_THROW(elisa->read());
    auto lollypop = openLibraryFile(dir / "c.db");
    EXPECT_NE(dynamic_cast<LollypopLibrarySource*>(lollypop.get()), nullptr);
    EXPECT_NO_THROW(lollypop->read());
    EXPECT_EQ(failure([&] { openLibraryFile(dir / "d.db"); }),
              (dir / "d.db").string() +
                  ": an SQLite database, but none of the players' libraries; expected the "
                  "database of Strawberry, Clementine, Elisa or Lollypop");
}

TEST(LibraryScannerFactory, RefusesFilesThatAreNeither) {
    test::TempDir dir;
    test::writeFile(dir / "empty", "");
    // Whitespace-only content is reported the same way as a zero-byte file.
    test::writeFile(dir / "blank", " \n\t");
    test::writeFile(dir / "text", "Artist,Title\n");
    EXPECT_NE(failure([&] { openLibraryFile(dir / "empty"); }).find("the file is empty"),
              std::string::npos);
    EXPECT_NE(failure([&] { openLibraryFile(dir / "blank"); }).find("the file is empty"),
              std::string::npos);
    const std::string text = failure([&] { openLibraryFile(dir / "text"); });
    EXPECT_NE(text.find("not a library file"), std::string::npos) << text;
    // The refusal of plain text names Library.xml in its detail.
    EXPECT_NE(text.find("Library.xml"), std::string::npos) << text;
    // A missing path and a directory both give the path followed by the system's error text.
    const std::string missing = failure([&] { openLibraryFile(dir / "absent"); });
    EXPECT_EQ(missing, "cannot read " + (dir / "absent").string() + ": No such file or directory");
    EXPECT_EQ(failure([&] { openLibraryFile(dir.path()); }),
              "cannot read " + dir.path().string() + ": Is a directory");
}

// The worker's scanner is made once per process, but a test may keep one: each scan finds
// the libraries again, and reads every one it can.
TEST(LibraryScannerFactory, LocatesTheLibrariesAtEachScan) {
    test::TemporaryHome home;
    auto scanner = makeLibraryScanner();
    // With no library present, scan throws. rfind(…, 0) == 0 is a prefix test, so only the start
    // of the message is fixed.
    const std::string none = failure([&] { scanner->scan(); });
    EXPECT_EQ(none.rfind("no music library found; looked for Rhythmbox's library at ", 0), 0u)
        << none;

    std::filesystem::create_directories(home / ".local/share/rhythmbox");
    test::saveRhythmdb(home / ".local/share/rhythmbox/rhythmdb.xml",
                       test::rhythmboxSong("T", "A", "file:///m/a.mp3", {{"play-count", "2"}}));
    // The same scanner finds a file that was written after the scanner was made.
    const LibraryScan scan = scanner->scan();
    ASSERT_EQ(scan.tracks.size(), 1u);
    EXPECT_EQ(scan.tracks[0].playCount, 2);
    // A successful scan fills in both resident-memory figures.
    EXPECT_GT(scan.metrics.residentBeforeBytes, 0u);
    EXPECT_GT(scan.metrics.residentAfterReleaseBytes, 0u);

    // Elisa installed later, knowing the same file: a song of its own, with its own count.
    const auto elisa = home / ".local/share/elisa/elisaDatabase.db";
    std::filesystem::create_directories(elisa.parent_path());
    // This has the same file URL as the Rhythmbox song. The scan still keeps two tracks, with
    // distinct persistent IDs and each library's own play count. libraries lists one readout per
    // library, in the order they are read, with one track apiece.
    test::ElisaDatabase(elisa).add("file:///m/a.mp3", "T", "A", 5);
    const std::string rhythmdb = (home / ".local/share/rhythmbox/rhythmdb.xml").string();
    const LibraryScan both = scanner->scan();
    ASSERT_EQ(both.tracks.size(), 2u);
    EXPECT_NE(both.tracks[0].persistentID, both.tracks[1].persistentID);
    EXPECT_EQ(both.tracks[1].playCount, 5);
    EXPECT_EQ(both.libraries,
              (std::vector<LibraryReadout>{{"Rhythmbox library", rhythmdb, 1, std::nullopt},
                                           {"Elisa library", elisa.string(), 1, std::nullopt}}));

    // An Elisa of another version, without a column the scan needs: Rhythmbox is read still.
    std::filesystem::remove(elisa);
    {
        // This replacement database lacks columns that the scan reads. The other library's track
        // is still returned, and unreadLibraries names the file and the missing columns.
        test::PlayerDatabase db(elisa);
        db.execute("CREATE TABLE Tracks (FileName TEXT, Title TEXT);"
                   "CREATE TABLE TracksData (FileName TEXT, PlayCounter INTEGER);");
    }
    const LibraryScan partial = scanner->scan();
    EXPECT_EQ(partial.tracks.size(), 1u);
    EXPECT_EQ(partial.unreadLibraries(),
              "Elisa library " + elisa.string() +
                  ": the Tracks table of Elisa database version unknown has no column "
                  "ArtistName, AlbumTitle, AlbumArtistName, Duration, Rating");

    // With libraryFileVariable set to the sample export, the scan reads that file; its 11 tracks
    // match the count in ReadsTheSampleExport.
    home.set(libraryFileVariable, (test::sourceDir() / "samples" / "Library.xml").string());
    EXPECT_EQ(scanner->scan().tracks.size(), 11u);
}

} // namespace
} // namespace qb
