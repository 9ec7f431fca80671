/*
 * Checks StrawberryLibrarySource against SQLite databases built by the StrawberryDatabase helper.
 * The tests cover which rows of which tables become tracks and how their values convert, how older
 * or foreign schemas are refused, and how a read behaves while another connection holds a write
 * lock or keeps commits in a write-ahead log. Failures arrive as CaptureError of kind
 * libraryUnavailable, whose detail the failure helper returns.
 */
#include "platform/linux/library/StrawberryLibrarySource.hpp"

#include "PlayerLibraryFiles.hpp"
#include "core/common/CaptureError.hpp"
#include "core/library/ITunesLibraryScanner.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include <chrono>
#include <thread>

namespace qb {
namespace {

using test::StrawberryDatabase;
using test::StrawberrySong;
using test::TempDir;
using test::tracksOf;

// Reads the file expecting a throw and returns the CaptureError detail; if nothing is thrown it
// records a failure and returns an empty string.
std::string failure(const std::filesystem::path& file) {
    StrawberryLibrarySource source(file);
    try {
        (void)source.read();
    } catch (const CaptureError& error) {
        EXPECT_EQ(error.kind(), CaptureError::Kind::libraryUnavailable);
        return error.detail();
    }
    ADD_FAILURE() << "read " << file;
    return {};
}

// This song is shared by three tests; its length is in nanoseconds, 305'493'000'000 becoming
// 305493 in the expected track, and its rating text just above 0.8 becomes 80.
const StrawberrySong joga{.url = "file:///home/u/Music/Bj%C3%B6rk/Homogenic/01%20J%C3%B3ga.flac",
                          .title = "J\xC3\xB3ga",
                          .artist = "Bj\xC3\xB6rk",
                          .album = "Homogenic",
                          .albumArtist = "Bj\xC3\xB6rk",
                          .length = 305'493'000'000,
                          .playCount = 12,
                          .lastPlayed = 1733700000,
                          .rating = "0.800000011920929"};

TEST(StrawberryLibrarySource, ReadsTheLocalCollectionAsStrawberryWritesIt) {
    TempDir dir;
    {
        // The block ends db's lifetime before the source opens the file.
        StrawberryDatabase db(dir / "strawberry.db");
        db.add(joga);
        // Never played, no length, unrated; no artist, so the album-artist.
        db.add({.url = "file:///home/u/Music/New/song.opus",
                .title = "New",
                .albumArtist = "Various Artists"});
        // Two tracks of one CUE sheet share the audio file.
        db.add({.url = "file:///home/u/Music/Live/concert.flac",
                .title = "Intro",
                .artist = "Band",
                .length = 183'000'000'000,
                .playCount = 2,
                .lastPlayed = 1733600000,
                .rating = "1",
                .cuePath = "/home/u/Music/Live/concert.cue"});
        // Shares Intro's url and is told apart by beginning; both rows become separate tracks with
        // distinct ids.
        db.add({.url = "file:///home/u/Music/Live/concert.flac",
                .beginning = 183'000'000'000,
                .title = "Second",
                .artist = "Band",
                .length = 240'000'000'000,
                .rating = "0", // cleared by the user
                .cuePath = "/home/u/Music/Live/concert.cue"});
        // The file is gone; counts read from its tags, so never played here.
        db.add({.url = "file:///media/u/DRIVE/gone.mp3",
                .title = "Gone",
                .artist = "\xD0\x9A\xD0\xB8\xD0\xBD\xD0\xBE",
                .length = 999'999,
                .playCount = 7,
                .rating = "0.5",
                .unavailable = true});
        // Streaming services' and devices' copies are not the collection.
        for (const char* table : {"subsonic_songs", "tidal_songs", "device_1_songs"})
            db.add({.url = std::string(table) + ":1",
                    .title = "Stream",
                    .artist = "S",
                    .playCount = 9},
                   table);
    }
    StrawberryLibrarySource source(dir / "strawberry.db");
    // Lengths divide by 1'000'000, so 183'000'000'000 gives 183000. Ratings multiply by 100: "1"
    // gives 100, "0.5" gives 50 and "0" gives 0. No playcount gives 0 and no lastplayed gives
    // nullopt. The unavailable Gone row is kept, and its 999'999 ns length, under one millisecond,
    // is expected as nullopt.
    const std::vector<LibraryTrack> expected = {
        {"8DFF9CCA3C31A034", "Bj\xC3\xB6rk", "Homogenic", "J\xC3\xB3ga", 305493, "", 12, 1733700000,
         "Bj\xC3\xB6rk", 80, false, false},
        {"22645CF14F3E077D", "Various Artists", "", "New", std::nullopt, "", 0, std::nullopt,
         "Various Artists", 0, false, false},
        {"3543C89027EFEA6F", "Band", "", "Intro", 183000, "", 2, 1733600000, "", 100, false, false},
        {"71E76D4C6A87FF87", "Band", "", "Second", 240000, "", 0, std::nullopt, "", 0, false,
         false},
        {"70151503BAECB409", "\xD0\x9A\xD0\xB8\xD0\xBD\xD0\xBE", "", "Gone", std::nullopt, "", 7,
         std::nullopt, "", 50, false, false},
    };
    EXPECT_EQ(tracksOf(source), expected);
}

TEST(StrawberryLibrarySource, OlderSchemas) {
    TempDir dir;
    // Before schema 13 there were no ratings: every song is unrated.
    {
        StrawberryDatabase db(dir / "v12.db", false);
        // This schema-12 table has no rating column and a lastplayed default of -1. The row's
        // 2'000'000 ns length is expected as 2, its -1 lastplayed as nullopt and its rating as 0.
        db.execute("CREATE TABLE schema_version (version INTEGER NOT NULL);"
                   "INSERT INTO schema_version VALUES (12);"
                   "CREATE TABLE songs (title TEXT, album TEXT, artist TEXT, albumartist TEXT,"
                   " beginning INTEGER NOT NULL DEFAULT 0, length INTEGER NOT NULL DEFAULT 0,"
                   " url TEXT NOT NULL, playcount INTEGER NOT NULL DEFAULT 0,"
                   " lastplayed INTEGER NOT NULL DEFAULT -1);"
                   "INSERT INTO songs (title, artist, url, playcount, length)"
                   " VALUES ('T', 'A', 'file:///m/a.mp3', 4, 2000000);");
    }
    StrawberryLibrarySource old(dir / "v12.db");
    const std::vector<LibraryTrack> unrated = {
        {"7FC4EA9B329C6169", "A", "", "T", 2, "", 4, std::nullopt, "", 0, false, false}};
    EXPECT_EQ(tracksOf(old), unrated);

    {
        StrawberryDatabase db(dir / "v9.db", false);
        // The schema-9 songs table lacks playcount and lastplayed, and other.db has no songs table
        // at all.
        db.execute("CREATE TABLE schema_version (version INTEGER NOT NULL);"
                   "INSERT INTO schema_version VALUES (9);"
                   "CREATE TABLE songs (title TEXT, album TEXT, artist TEXT, albumartist TEXT,"
                   " beginning INTEGER, length INTEGER, url TEXT NOT NULL);");
        StrawberryDatabase other(dir / "other.db", false);
        other.execute("CREATE TABLE tracks (name TEXT);");
    }
    // The detail names the schema version and each missing column, separated by commas.
    EXPECT_EQ(failure(dir / "v9.db"),
              (dir / "v9.db").string() +
                  ": the songs table of Strawberry schema version 9 has no column playcount, "
                  "lastplayed");
    EXPECT_EQ(failure(dir / "other.db"),
              (dir / "other.db").string() + ": not a Strawberry library: it has no songs table");
}

// Strawberry writes while the worker reads: the read waits for the writer, then sees what
// it committed.
TEST(StrawberryLibrarySource, WaitsForAWriterHoldingTheLock) {
    TempDir dir;
    // The exclusive transaction raises joga's play count from 12 to 13 without committing, so the
    // file stays locked against readers until COMMIT.
    StrawberryDatabase writer(dir / "strawberry.db");
    writer.add(joga);
    writer.execute("BEGIN EXCLUSIVE; UPDATE songs SET playcount = playcount + 1;");
    std::promise<void> reading;
    std::atomic<bool> committed{false};
    // Waits until the main thread is about to read, then keeps the lock 300 ms more before
    // committing and setting committed.
    std::thread commit([&] {
        reading.get_future().wait();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        writer.execute("COMMIT");
        committed = true;
    });
    StrawberryLibrarySource source(dir / "strawberry.db");
    reading.set_value();
    // Must wait out the lock, not fail on it, and then read the committed 13.
    LibraryContents contents = source.read();
    // The read began before the commit, and ended only after it.
    EXPECT_TRUE(committed);
    commit.join();
    const auto songs = contents.items;
    ASSERT_EQ(songs.size(), 1u);
    EXPECT_EQ(songs[0].playCount, 13);
    // The read left no lock behind.
    EXPECT_EQ(writer.execute("BEGIN EXCLUSIVE; COMMIT;"), SQLITE_OK);
}

// Where a user switched the database to WAL, commits sit in the "-wal" file until a
// checkpoint; reading through SQLite sees them, a copy of the main file would not.
TEST(StrawberryLibrarySource, SeesCommitsStillInTheWriteAheadLog) {
    TempDir dir;
    StrawberryDatabase writer(dir / "strawberry.db");
    // With autocheckpoint at 0, SQLite never copies commits into the main file, so they stay in
    // strawberry.db-wal.
    writer.execute("PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0;");
    writer.add(joga);
    writer.execute("UPDATE songs SET playcount = 20");
    // Makes sure the log really holds commits before the read relies on it.
    ASSERT_GT(std::filesystem::file_size(dir / "strawberry.db-wal"), 0u);
    StrawberryLibrarySource source(dir / "strawberry.db");
    LibraryContents contents = source.read();
    const auto songs = contents.items;
    ASSERT_EQ(songs.size(), 1u);
    // 20 is the value committed after WAL mode was set; joga itself was added with 12.
    EXPECT_EQ(songs[0].playCount, 20);
}

} // namespace
} // namespace qb
