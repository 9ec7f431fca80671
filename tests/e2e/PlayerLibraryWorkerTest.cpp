// The worker and the library dump on the players' libraries, found at their default places in
// a fresh HOME without QUILLABRENTA_LIBRARY: each player alone, and all of them at once.

#include "PlayerLibraryFiles.hpp"
#include "TestSupport.hpp"
#include "core/capture/CaptureRuntimeState.hpp"
#include "core/capture/CaptureWorkerResult.hpp"
#include "core/library/LibraryScan.hpp"

#include <gtest/gtest.h>

#include <map>

using namespace qb;
using namespace qb::test;

namespace {

// Song N as Rhythmbox and the database templates spell its URL, with the space percent-encoded;
// the Elisa templates keep a literal space.
std::string location(int song) {
    return "file:///home/u/Music/Song%20" + std::to_string(song) + ".flac";
}

// Each test gets an empty temporary HOME. run removes XDG_DATA_HOME, XDG_CONFIG_HOME and
// QUILLABRENTA_LIBRARY from the child's environment, so the worker can only find libraries at
// their default places under HOME.
class FreshHome : public ::testing::Test {
  protected:
    TempDir home;
    std::filesystem::path state = home / "state";

    ProcessResult run(const std::vector<std::string>& arguments) {
        return runProcess(executablePath(), arguments,
                          {{"HOME", home.path().string()},
                           {"XDG_DATA_HOME", std::nullopt},
                           {"XDG_CONFIG_HOME", std::nullopt},
                           {"QUILLABRENTA_LIBRARY", std::nullopt}});
    }
    ProcessResult pass(const std::string& trigger) {
        return run(
            {"--run-capture-worker", "--state-directory", state.string(), "--trigger", trigger});
    }
    // Throws when the last pass left no runtime file or one that is not JSON.
    CaptureRuntimeState runtime() {
        return CaptureRuntimeState::fromJson(Json::parse(readFile(state / "capture-runtime.json")));
    }
};

TEST_F(FreshHome, WithoutALibraryTheLastErrorSaysWhereTheWorkerLooked) {
    const ProcessResult failed = pass("launch");
    EXPECT_EQ(failed.status, 1);
    const std::string error = CaptureWorkerResult::fromJson(Json::parse(failed.out)).error;
    // rfind from position 0 matches only at the start, so this checks that the error begins with
    // Rhythmbox's default path; any further places looked at may follow it.
    EXPECT_EQ(error.rfind("Music library unavailable: no music library found; looked for "
                          "Rhythmbox's library at " +
                              (home / ".local/share/rhythmbox/rhythmdb.xml").string(),
                          0),
              0u)
        << error;
    // The pass also persists that same error as lastError.
    EXPECT_EQ(runtime().lastError, error);
}

// A listener with Rhythmbox, Strawberry, Elisa (from Flatpak) and an old export: one pass reads
// them all. The same file known to Rhythmbox and Elisa is two songs, each counting its own
// plays; a library that cannot be read is named, and the others are captured all the same.
TEST_F(FreshHome, EveryLibraryOfTheHomeIsReadInOnePass) {
    const ListenersLibraries libraries(home.path());
    const auto& [rhythmbox, strawberry, elisa, exported] = libraries;
    const std::string url = "file:///home/u/Music/Band/Song.flac";
    // Rewriting the rhythmdb with a higher count stands for a play in Rhythmbox.
    auto saveRhythmbox = [&](int plays) {
        saveRhythmdb(rhythmbox,
                     rhythmboxSong("Song", "Band", url, {{"play-count", std::to_string(plays)}}));
    };
    saveRhythmbox(2);
    // A length of 200'000'000'000 is read as 200000 ms, as the Strawberry case below expects.
    StrawberryDatabase(strawberry)
        .add({.url = "file:///home/u/Music/Other/Tune.flac",
              .title = "Tune",
              .artist = "Other",
              .length = 200'000'000'000,
              .playCount = 4});
    // Same URL as the Rhythmbox song, yet counted as a separate song.
    ElisaDatabase(elisa).add(url, "Song", "Band", 1);
    std::filesystem::copy_file(sourceDir() / "samples/Library.xml", exported);

    // The pass must exit 0 even when one library fails, as the second pass shows.
    auto passed = [&] {
        const ProcessResult run = pass("manual");
        EXPECT_EQ(run.status, 0) << run.out << run.err;
        return CaptureWorkerResult::fromJson(Json::parse(run.out));
    };
    const CaptureWorkerResult first = passed();
    EXPECT_EQ(first.error, "");
    // 14 tracks is the sum of the readouts below: 1 + 1 + 1 + 11.
    EXPECT_EQ(first.diagnostics->metrics.trackCount, 14);
    EXPECT_EQ(first.diagnostics->libraries,
              (std::optional<std::vector<LibraryReadout>>{{
                  {"Rhythmbox library", rhythmbox.string(), 1, std::nullopt},
                  {"Strawberry library", strawberry.string(), 1, std::nullopt},
                  {"Elisa library", elisa.string(), 1, std::nullopt},
                  {"Library.xml export", exported.string(), 11, std::nullopt},
              }}));

    // A play in Rhythmbox, one in Elisa; Strawberry's file is replaced by something else.
    saveRhythmbox(3);
    PlayerDatabase(elisa).execute("UPDATE TracksData SET PlayCounter = 2");
    // The replacement's songs table lacks the columns the reader needs, and its empty
    // schema_version table leaves the version unknown.
    std::filesystem::remove(strawberry);
    PlayerDatabase(strawberry)
        .execute("CREATE TABLE songs (url TEXT); "
                 "CREATE TABLE schema_version (version INTEGER);");
    const CaptureWorkerResult second = passed();
    EXPECT_EQ(second.error,
              "Music library unavailable: Strawberry library " + strawberry.string() +
                  ": the songs table of Strawberry schema version unknown has no column "
                  "beginning, title, artist, album, albumartist, length, playcount, lastplayed");
    const auto queue =
        CaptureRuntimeState::fromJson(Json::parse(readFile(state / "capture-runtime.json")))
            .pending;
    // Two entries: the first pass's baseline and the second pass's deltas.
    ASSERT_EQ(queue.size(), 2u);
    const auto& deltas = queue[1].payload.completionLibrary.deltas;
    // The Rhythmbox play (2 to 3) and the Elisa play (1 to 2) share a file but get distinct IDs.
    ASSERT_EQ(deltas.size(), 2u);
    EXPECT_NE(deltas[0].persistentID, deltas[1].persistentID);
    for (const auto& delta : deltas) {
        EXPECT_EQ(delta.track, "Song");
        EXPECT_EQ(delta.occurrenceCount(), 1);
    }
}

// How each player keeps songs 1, 2 and 3 (file:///home/u/Music/Song%20N.flac by Artist) and
// their play counts, where it keeps them in a fresh home, and the IDs they get on every
// machine, every scan.
struct PlayerCase {
    // An empty schema marks the XML player (Rhythmbox); ids are the expected IDs of songs 1 to 3,
    // in order.
    const char* name;
    const char* file; // under HOME
    const char* schema;
    // SQL that adds song N (%N), and that sets its count to %C (and its last play when %P).
    const char* add;
    const char* count;
    std::string album, albumArtist;
    std::optional<int64_t> durationMS;
    std::vector<std::string> ids;
};

// Every occurrence of each placeholder is replaced. For example, filled(count, 2, 5) puts 2 for %N
// and 5 for %C, and %P becomes 1 because the count is above 0. With count 0, %P is 0 and the CASE
// clears the last play: to -1 for Strawberry and Clementine, to 0 for Lollypop, and to NULL for
// Elisa, whose CASE has no ELSE.
std::string filled(std::string sql, int song, int64_t count = 0) {
    const std::map<std::string, std::string> values = {
        {"%N", std::to_string(song)}, {"%C", std::to_string(count)}, {"%P", count > 0 ? "1" : "0"}};
    for (const auto& [name, value] : values)
        for (size_t at = sql.find(name); at != std::string::npos; at = sql.find(name, at))
            sql.replace(at, name.size(), value);
    return sql;
}

// No schema or SQL: save writes the XML file directly, and the scan reports album "Album" and no
// duration.
const PlayerCase rhythmbox{"Rhythmbox",
                           ".local/share/rhythmbox/rhythmdb.xml",
                           "",
                           "",
                           "",
                           "Album",
                           "",
                           std::nullopt,
                           {"F94B7389F240AB70", "29102D610338E1A3", "E68B22F62D296F56"}};

// Elisa stores its last play in milliseconds (1733700000000), while the others use seconds.
// Lollypop keeps the count in popularity and the last play in ltime, and is the only player
// reporting an album artist.
const PlayerCase databases[] = {
    {"Strawberry",
     ".local/share/strawberry/strawberry/strawberry.db",
     "strawberry-schema-23.sql",
     "INSERT INTO songs (url, beginning, title, artist, album, albumartist, length, source, "
     "filetype, directory_id, mtime, ctime, filesize) VALUES "
     "('file:///home/u/Music/Song%20%N.flac', 0, 'Song %N', 'Artist', '', '', 200000000000, 2, "
     "2, 1, 1700000000, 1700000000, 4096)",
     "UPDATE songs SET playcount = %C, lastplayed = CASE %P WHEN 1 THEN 1733700000 ELSE -1 END "
     "WHERE url = 'file:///home/u/Music/Song%20%N.flac'",
     "",
     "",
     200000,
     {"80E76F687A1EEDBC", "96321AD6B822CE87", "61FE09CBD78926EA"}},
    {"Clementine",
     ".config/Clementine/clementine.db",
     "clementine-schema-51.sql",
     "INSERT INTO songs (title, album, artist, albumartist, length, directory, filename, mtime, "
     "ctime, filesize, playcount, lastplayed, rating, beginning, unavailable) VALUES "
     "('Song %N', '', 'Artist', '', 200000000000, 1, "
     "CAST('file:///home/u/Music/Song%20%N.flac' AS BLOB), 1700000000, 1700000000, 4096, 0, -1, "
     "-1, 0, 0)",
     "UPDATE songs SET playcount = %C, lastplayed = CASE %P WHEN 1 THEN 1733700000 ELSE -1 END "
     "WHERE CAST(filename AS TEXT) = 'file:///home/u/Music/Song%20%N.flac'",
     "",
     "",
     200000,
     {"EA7ADC11610BACAA", "7BD0B2693ABDA7E9", "4EAB9F1944D20F7C"}},
    {"Elisa",
     ".local/share/elisa/elisaDatabase.db",
     "elisa-schema-17.sql",
     "INSERT INTO TracksData VALUES ('file:///home/u/Music/Song %N.flac', "
     "'2024-04-25T21:13:04.118', 1714072384118, NULL, NULL, 0); INSERT INTO Tracks VALUES (%N, "
     "'file:///home/u/Music/Song %N.flac', 1, 'Song %N', 'Artist', NULL, NULL, '/home/u/Music/', "
     "%N, 1, 200000, 0, NULL, NULL, NULL, NULL, NULL, 2, 320, 44100, 0)",
     "UPDATE TracksData SET PlayCounter = %C, LastPlayDate = CASE %P WHEN 1 THEN 1733700000000 "
     "END WHERE FileName = 'file:///home/u/Music/Song %N.flac'",
     "",
     "",
     200000,
     {"29D4D8B3420B2960", "3555B4EF5505B553", "7341E8729F861F06"}},
    {"Lollypop",
     ".local/share/lollypop/lollypop.db",
     "lollypop-schema-48.sql",
     "INSERT OR IGNORE INTO artists VALUES (1, 'Artist', 'Artist', ''); INSERT OR IGNORE INTO "
     "albums VALUES (1, '', '', 'a', 0, NULL, NULL, 'file:///home/u/Music', 3, 0, 1, 1714072384, "
     "2, 0); INSERT INTO album_artists SELECT 1, 1 WHERE NOT EXISTS (SELECT * FROM album_artists); "
     "INSERT INTO tracks VALUES (%N, "
     "'Song %N', 'file:///home/u/Music/Song%20%N.flac', 200000, %N, 1, '', 1, NULL, NULL, 0, 1, 0, "
     "0, 1714072384, 2, '', 'x', NULL); INSERT INTO track_artists VALUES (%N, 1)",
     "UPDATE tracks SET popularity = %C, ltime = CASE %P WHEN 1 THEN 1733700000 ELSE 0 END "
     "WHERE id = %N",
     "",
     "Artist",
     200000,
     {"521853C5A2094CFF", "49B071B172F1B8FC", "8D5EEECC11447CE9"}},
};

class PlayerLibraryWorker : public FreshHome, public ::testing::WithParamInterface<PlayerCase> {
  protected:
    // Song 1 starts with 5 plays, song 2 with none and song 3 with 10.
    std::map<int, int64_t> plays{{1, 5}, {2, 0}, {3, 10}};
    const PlayerCase& player = GetParam();
    // An empty schema string means Rhythmbox's XML rather than a database.
    bool isDatabase() const { return *player.schema != '\0'; }

    std::filesystem::path libraryFile() const { return home / player.file; }

    // Writes the library as the player would after these plays.
    void save() {
        std::filesystem::create_directories(libraryFile().parent_path());
        if (!isDatabase()) {
            std::string entries;
            // The whole XML file is rewritten on each save; songs with no plays carry no count or
            // last-played entries.
            for (const auto& [song, count] : plays) {
                std::vector<std::pair<std::string, std::string>> counts;
                if (count > 0)
                    counts = {{"play-count", std::to_string(count)}, {"last-played", "1733700000"}};
                entries +=
                    rhythmboxSong("Song " + std::to_string(song), "Artist", location(song), counts);
            }
            saveRhythmdb(libraryFile(), entries);
            return;
        }
        // Schema and rows are created only when the file is new; later saves only update counts,
        // so the existing rows stay as they are.
        const bool fresh = !std::filesystem::exists(libraryFile());
        PlayerDatabase db(libraryFile(), fresh ? player.schema : "");
        for (const auto& [song, count] : plays) {
            if (fresh) db.execute(filled(player.add, song));
            db.execute(filled(player.count, song, count));
        }
    }

    // What a crash leaves: Rhythmbox's save without fsync, a database file not yet made.
    void damage() {
        // The database is moved aside so repair can bring it back with its rows; for both kinds an
        // empty file takes the library's place.
        if (isDatabase()) std::filesystem::rename(libraryFile(), libraryFile().string() + ".saved");
        writeFile(libraryFile(), "");
    }
    void repair() {
        if (isDatabase()) std::filesystem::rename(libraryFile().string() + ".saved", libraryFile());
        // Once the database is back, the file exists and save only applies the new counts.
        save();
    }
};

TEST_P(PlayerLibraryWorker, DumpsTheLibraryAndCountsNewPlaysAfterTheBaseline) {
    save();
    const ProcessResult dump = run({"--scan-library-json"});
    ASSERT_EQ(dump.status, 0) << dump.err;
    const LibraryScan scan = LibraryScan::fromJson(Json::parse(dump.out));
    std::vector<LibraryTrack> expected;
    // The last play appears only for songs that have plays, and as 1733700000 seconds for every
    // player, Elisa's millisecond value included.
    for (int song = 1; song <= 3; ++song)
        expected.push_back({player.ids[song - 1], "Artist", player.album,
                            "Song " + std::to_string(song), player.durationMS, "", plays[song],
                            plays[song] > 0 ? std::optional<int64_t>(1733700000) : std::nullopt,
                            player.albumArtist, 0, false, false});
    EXPECT_EQ(scan.tracks, expected);

    const ProcessResult first = pass("launch");
    ASSERT_EQ(first.status, 0) << first.err << first.out;
    // The first pass queues one baseline entry covering all three songs.
    ASSERT_EQ(runtime().pending.size(), 1u);
    EXPECT_TRUE(runtime().pending[0].payload.completionLibrary.isBaseline);
    EXPECT_EQ(runtime().pending[0].payload.completionLibrary.songCount, 3);

    // Songs 1 and 2 gain plays (5 to 7 and 0 to 1); song 3 is unchanged, so it must produce no
    // delta.
    plays[1] += 2;
    plays[2] += 1;
    save();
    const ProcessResult second = pass("library_changed");
    ASSERT_EQ(second.status, 0) << second.err << second.out;
    std::map<std::string, std::pair<int64_t, int64_t>> deltas;
    for (const auto& entry : runtime().pending)
        for (const auto& delta : entry.payload.completionLibrary.deltas)
            deltas[delta.persistentID] = {delta.playCountBefore, delta.playCountAfter};
    const std::map<std::string, std::pair<int64_t, int64_t>> raised = {{player.ids[0], {5, 7}},
                                                                       {player.ids[1], {0, 1}}};
    EXPECT_EQ(deltas, raised);
}

TEST_P(PlayerLibraryWorker, AnUnreadableLibraryFailsThePassAndKeepsTheBaseline) {
    save();
    ASSERT_EQ(pass("launch").status, 0);
    const std::string baseline = readFile(state / "capture-baseline.json");
    damage();
    const ProcessResult failed = pass("library_changed");
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(runtime().lastError.rfind("Music library unavailable: " + libraryFile().string(), 0),
              0u)
        << runtime().lastError;
    // The failed pass leaves the baseline file byte for byte as it was.
    EXPECT_EQ(readFile(state / "capture-baseline.json"), baseline);

    // A play on song 3 (10 to 11) while the library is damaged must be the only completion the
    // recovered pass emits.
    plays[3] += 1;
    repair();
    const ProcessResult recovered = pass("library_changed");
    ASSERT_EQ(recovered.status, 0) << recovered.err << recovered.out;
    EXPECT_EQ(
        CaptureWorkerResult::fromJson(Json::parse(recovered.out)).diagnostics->emittedCompletions,
        1);
}

// Test names come from each case's player name.
INSTANTIATE_TEST_SUITE_P(Players, PlayerLibraryWorker,
                         ::testing::Values(rhythmbox, databases[0], databases[1], databases[2],
                                           databases[3]),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
