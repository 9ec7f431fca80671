// Every library file source turns a file it cannot take whole into "Music library
// unavailable", naming the file; none passes a broken file off as an empty library.

#include "PlayerLibraryFiles.hpp"
#include "core/common/CaptureError.hpp"
#include "platform/linux/library/LibraryScannerFactory.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <sys/stat.h>
#include <thread>

namespace qb {
namespace {

using test::TempDir;

// One song of each player that keeps its library in SQLite, played once; its file is "a.flac".
struct SqlitePlayer {
    LibraryKind kind;
    const char* schema; // beside the tests
    const char* song;
    const char* play; // one more play
    const char* dropColumn;
    const char* missing; // what the scan then says
};

const SqlitePlayer sqlitePlayers[] = {
    {LibraryKind::strawberry, "strawberry-schema-23.sql",
     "INSERT INTO songs (url, title, artist, source, directory_id, playcount)"
     " VALUES ('file:///m/a.flac', 'T', 'A', 2, 1, 1)",
     "UPDATE songs SET playcount = playcount + 1", "ALTER TABLE songs DROP COLUMN lastplayed",
     "the songs table of Strawberry schema version 23 has no column lastplayed"},
    {LibraryKind::clementine, "clementine-schema-51.sql",
     "INSERT INTO songs (title, artist, directory, filename, mtime, ctime, filesize, playcount)"
     " VALUES ('T', 'A', 1, CAST('file:///m/a.flac' AS BLOB), 0, 0, 0, 1)",
     "UPDATE songs SET playcount = playcount + 1", "ALTER TABLE songs DROP COLUMN beginning",
     "the songs table of Clementine schema version 51 has no column beginning"},
    {LibraryKind::elisa, "elisa-schema-17.sql",
     "INSERT INTO TracksData VALUES ('file:///m/a.flac', '', 0, NULL, NULL, 1);"
     "INSERT INTO Tracks (FileName, Priority, Title, ArtistName, Duration, HasEmbeddedCover)"
     " VALUES ('file:///m/a.flac', 1, 'T', 'A', 1000, 0)",
     "UPDATE TracksData SET PlayCounter = PlayCounter + 1",
     "ALTER TABLE TracksData DROP COLUMN PlayCounter",
     "the TracksData table of Elisa database version 17 has no column PlayCounter"},
    {LibraryKind::lollypop, "lollypop-schema-48.sql",
     "INSERT OR IGNORE INTO artists VALUES (1, 'A', 'A', '');"
     "INSERT OR IGNORE INTO albums VALUES (1, 'Al', '', '', 0, NULL, NULL, '', 0, 0, 1, 0, 2, 0);"
     "INSERT INTO tracks (name, uri, duration, album_id, popularity, rate, ltime, mtime,"
     " storage_type) VALUES ('T', 'file:///m/a.flac', 1000, 1, 1, 0, 0, 0, 2);"
     "INSERT INTO track_artists VALUES (last_insert_rowid(), 1)",
     "UPDATE tracks SET popularity = popularity + 1", "ALTER TABLE tracks DROP COLUMN storage_type",
     "the tracks table of Lollypop database version 48 has no column storage_type"},
};

const SqlitePlayer* sqlitePlayer(LibraryKind kind) {
    for (const SqlitePlayer& player : sqlitePlayers)
        if (player.kind == kind) return &player;
    return nullptr;
}

std::string kindName(LibraryKind kind) {
    return kind == LibraryKind::libraryExport ? "LibraryXml" : std::string(libraryKindName(kind));
}

// A valid library of the kind, large enough to cut in the middle.
std::string validLibrary(LibraryKind kind, const TempDir& dir) {
    if (const SqlitePlayer* player = sqlitePlayer(kind)) {
        {
            test::PlayerDatabase db(dir / "valid.db", player->schema);
            db.execute("BEGIN");
            for (int i = 0; i < 100; ++i) {
                std::string song = player->song;
                for (size_t at; (at = song.find("a.flac")) != std::string::npos;)
                    song.replace(at, 1, std::to_string(i));
                db.execute(song);
            }
            db.execute("COMMIT");
        }
        return test::readFile(dir / "valid.db");
    }
    if (kind == LibraryKind::rhythmbox) {
        std::string entries;
        for (int i = 0; i < 100; ++i)
            entries += test::rhythmboxSong("T", "A", "file:///m/" + std::to_string(i) + ".mp3");
        return test::rhythmdbFile(entries);
    }
    return test::readFile(test::sourceDir() / "samples/Library.xml");
}

class LibraryFileFailures : public ::testing::TestWithParam<LibraryKind> {
  protected:
    TempDir dir;
    std::filesystem::path file = dir / "library";

    // The detail after "<file>: ", checking that the source read nothing.
    std::string failure() {
        auto source = openLibrary(GetParam(), file);
        try {
            (void)source->read();
        } catch (const CaptureError& error) {
            EXPECT_EQ(error.kind(), CaptureError::Kind::libraryUnavailable);
            const std::string prefix = file.string() + ": ";
            EXPECT_EQ(error.detail().rfind(prefix, 0), 0u) << error.detail();
            return error.detail().substr(std::min(prefix.size(), error.detail().size()));
        }
        ADD_FAILURE() << "the library was read";
        return {};
    }
};

TEST_P(LibraryFileFailures, MissingOrAFolder) {
    EXPECT_EQ(failure(), "cannot read: No such file or directory");
    std::filesystem::create_directory(file);
    EXPECT_EQ(failure(), "cannot read: it is a directory");
}

TEST_P(LibraryFileFailures, AFifoOrADeviceIsRefusedWithoutWaiting) {
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    EXPECT_EQ(failure(), "not a regular file");
    std::filesystem::remove(file);
    std::filesystem::create_symlink("/dev/zero", file);
    EXPECT_EQ(failure(), "not a regular file");
}

TEST_P(LibraryFileFailures, EmptyCutShortOrOfAnotherFormat) {
    test::writeFile(file, "");
    EXPECT_NE(failure(), "");
    const std::string valid = validLibrary(GetParam(), dir);
    ASSERT_GT(valid.size(), 8192u);
    // SQLite notices a missing page, not a few bytes missing at the end of the last one.
    std::vector<size_t> cuts = {4096};
    if (!sqlitePlayer(GetParam())) cuts.push_back(valid.size() - 2);
    for (size_t length : cuts) {
        test::writeFile(file, valid.substr(0, length));
        EXPECT_NE(failure(), "") << "cut at " << length;
    }
    test::writeFile(file, R"({"mediaItems": []})");
    EXPECT_NE(failure(), "");
}

INSTANTIATE_TEST_SUITE_P(Sources, LibraryFileFailures,
                         ::testing::Values(LibraryKind::rhythmbox, LibraryKind::strawberry,
                                           LibraryKind::clementine, LibraryKind::elisa,
                                           LibraryKind::lollypop, LibraryKind::libraryExport),
                         [](const auto& info) { return kindName(info.param); });

// What the players that keep their library in SQLite share: the read waits for the player's
// write, writes nothing, and names a column the scan needs when the schema lacks it.
class SqliteLibraryFiles : public ::testing::TestWithParam<SqlitePlayer> {
  protected:
    TempDir dir;
    std::filesystem::path file = dir / "library.db";

    int64_t playCount() {
        auto source = openLibrary(GetParam().kind, file);
        LibraryContents contents = source->read();
        const auto songs = contents.items;
        EXPECT_EQ(songs.size(), 1u);
        return songs.empty() ? -1 : songs[0].playCount;
    }
};

TEST_P(SqliteLibraryFiles, NamesAColumnTheScanNeeds) {
    {
        test::PlayerDatabase db(file, GetParam().schema);
        db.execute(GetParam().song);
        db.execute(GetParam().dropColumn);
    }
    auto source = openLibrary(GetParam().kind, file);
    try {
        (void)source->read();
        ADD_FAILURE() << "the library was read";
    } catch (const CaptureError& error) {
        EXPECT_EQ(error.detail(), file.string() + ": " + GetParam().missing);
    }
}

// The player commits while the worker reads: the read waits for the writer, then sees what
// it committed, and leaves no lock behind.
TEST_P(SqliteLibraryFiles, WaitsForAWriterHoldingTheLock) {
    test::PlayerDatabase writer(file, GetParam().schema);
    writer.execute(GetParam().song);
    writer.execute(std::string("BEGIN EXCLUSIVE;") + GetParam().play);
    std::promise<void> reading;
    std::atomic<bool> committed{false};
    std::thread commit([&] {
        reading.get_future().wait();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        committed = true;
        writer.execute("COMMIT");
    });
    reading.set_value();
    EXPECT_EQ(playCount(), 2);
    EXPECT_TRUE(committed);
    commit.join();
    EXPECT_EQ(writer.execute("BEGIN EXCLUSIVE; COMMIT;"), SQLITE_OK);
}

// Where the database is in WAL mode, commits sit in the "-wal" file until a checkpoint: the
// read sees them, and neither checkpoints nor writes anything, not even a journal.
TEST_P(SqliteLibraryFiles, ReadsInPlaceAndWritesNothing) {
    test::PlayerDatabase writer(file, GetParam().schema);
    writer.execute("PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0;");
    writer.execute(GetParam().song);
    writer.execute(GetParam().play);
    const std::string database = test::readFile(file);
    const std::string wal = test::readFile(file.string() + "-wal");
    ASSERT_FALSE(wal.empty());
    EXPECT_EQ(playCount(), 2);
    EXPECT_EQ(test::readFile(file), database);
    EXPECT_EQ(test::readFile(file.string() + "-wal"), wal);
    EXPECT_FALSE(std::filesystem::exists(file.string() + "-journal"));
}

INSTANTIATE_TEST_SUITE_P(Players, SqliteLibraryFiles, ::testing::ValuesIn(sqlitePlayers),
                         [](const auto& info) { return kindName(info.param.kind); });

} // namespace
} // namespace qb
