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

enum class Player { rhythmbox, strawberry };

std::string location(int song) {
    return "file:///home/u/Music/Song%20" + std::to_string(song) + ".flac";
}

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
    CaptureRuntimeState runtime() {
        return CaptureRuntimeState::fromJson(Json::parse(readFile(state / "capture-runtime.json")));
    }
};

TEST_F(FreshHome, WithoutALibraryTheLastErrorSaysWhereTheWorkerLooked) {
    const ProcessResult failed = pass("launch");
    EXPECT_EQ(failed.status, 1);
    const std::string error = CaptureWorkerResult::fromJson(Json::parse(failed.out)).error;
    EXPECT_EQ(error.rfind("Music library unavailable: no music library found; looked for "
                          "Rhythmbox's library at " +
                              (home / ".local/share/rhythmbox/rhythmdb.xml").string(),
                          0),
              0u)
        << error;
    EXPECT_EQ(runtime().lastError, error);
}

// A listener with Rhythmbox, Strawberry, Elisa (from Flatpak) and an old export: one pass reads
// them all. The same file known to Rhythmbox and Elisa is two songs, each counting its own
// plays; a library that cannot be read is named, and the others are captured all the same.
TEST_F(FreshHome, EveryLibraryOfTheHomeIsReadInOnePass) {
    const auto rhythmbox = home / ".local/share/rhythmbox/rhythmdb.xml";
    const auto strawberry = home / ".local/share/strawberry/strawberry/strawberry.db";
    const auto elisa = home / ".var/app/org.kde.elisa/data/elisa/elisaDatabase.db";
    const auto exported = home / "Music/Library.xml";
    for (const auto& file : {rhythmbox, strawberry, elisa, exported})
        std::filesystem::create_directories(file.parent_path());
    const std::string url = "file:///home/u/Music/Band/Song.flac";
    auto saveRhythmbox = [&](int plays) {
        saveRhythmdb(rhythmbox,
                     rhythmboxSong("Song", "Band", url, {{"play-count", std::to_string(plays)}}));
    };
    saveRhythmbox(2);
    StrawberryDatabase(strawberry)
        .add({.url = "file:///home/u/Music/Other/Tune.flac",
              .title = "Tune",
              .artist = "Other",
              .length = 200'000'000'000,
              .playCount = 4});
    PlayerDatabase(elisa, "elisa-schema-17.sql")
        .execute("INSERT INTO TracksData VALUES ('" + url +
                 "', '2024-04-25T21:13:04.118', 1714072384118, NULL, 1733700000000, 1);"
                 "INSERT INTO Tracks VALUES (1, '" +
                 url +
                 "', 1, 'Song', 'Band', 'Al', 'Band', '/home/u/Music/Band/', 1, 1, 200000, 0, "
                 "NULL, NULL, NULL, NULL, NULL, 2, 320, 44100, 0);");
    std::filesystem::copy_file(sourceDir() / "samples/Library.xml", exported);

    auto passed = [&] {
        const ProcessResult run = pass("manual");
        EXPECT_EQ(run.status, 0) << run.out << run.err;
        return CaptureWorkerResult::fromJson(Json::parse(run.out));
    };
    const CaptureWorkerResult first = passed();
    EXPECT_EQ(first.error, "");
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
    ASSERT_EQ(queue.size(), 2u);
    const auto& deltas = queue[1].payload.completionLibrary.deltas;
    ASSERT_EQ(deltas.size(), 2u);
    EXPECT_NE(deltas[0].persistentID, deltas[1].persistentID);
    for (const auto& delta : deltas) {
        EXPECT_EQ(delta.track, "Song");
        EXPECT_EQ(delta.occurrenceCount(), 1);
    }
}

class PlayerLibraryWorker : public FreshHome, public ::testing::WithParamInterface<Player> {
  protected:
    std::map<int, int64_t> plays{{1, 5}, {2, 0}, {3, 10}};

    std::filesystem::path libraryFile() const {
        return GetParam() == Player::rhythmbox
                   ? home / ".local/share/rhythmbox/rhythmdb.xml"
                   : home / ".local/share/strawberry/strawberry/strawberry.db";
    }

    // Writes the library as the player would after these plays.
    void save() {
        std::filesystem::create_directories(libraryFile().parent_path());
        if (GetParam() == Player::rhythmbox) {
            std::string entries;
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
        const bool fresh = !std::filesystem::exists(libraryFile());
        StrawberryDatabase db(libraryFile(), fresh);
        for (const auto& [song, count] : plays) {
            if (fresh)
                db.add({.url = location(song),
                        .title = "Song " + std::to_string(song),
                        .artist = "Artist",
                        .length = 200'000'000'000});
            db.execute("UPDATE songs SET playcount = " + std::to_string(count) +
                       (count > 0 ? ", lastplayed = 1733700000" : "") + " WHERE url = '" +
                       location(song) + "'");
        }
    }

    // What a crash leaves: Rhythmbox's save without fsync, a database file not yet made.
    void damage() {
        if (GetParam() == Player::strawberry)
            std::filesystem::rename(libraryFile(), libraryFile().string() + ".saved");
        writeFile(libraryFile(), "");
    }
    void repair() {
        if (GetParam() == Player::strawberry)
            std::filesystem::rename(libraryFile().string() + ".saved", libraryFile());
        save();
    }

    // The persistent IDs each player's songs 1, 2 and 3 get, on every machine, every scan.
    std::vector<std::string> ids() const {
        if (GetParam() == Player::rhythmbox)
            return {"F94B7389F240AB70", "29102D610338E1A3", "E68B22F62D296F56"};
        return {"80E76F687A1EEDBC", "96321AD6B822CE87", "61FE09CBD78926EA"};
    }
};

TEST_P(PlayerLibraryWorker, DumpsTheLibraryAndCountsNewPlaysAfterTheBaseline) {
    save();
    const ProcessResult dump = run({"--scan-library-json"});
    ASSERT_EQ(dump.status, 0) << dump.err;
    const LibraryScan scan = LibraryScan::fromJson(Json::parse(dump.out));
    std::vector<LibraryTrack> expected;
    for (int song = 1; song <= 3; ++song)
        expected.push_back(
            {ids()[song - 1], "Artist", GetParam() == Player::rhythmbox ? "Album" : "",
             "Song " + std::to_string(song),
             GetParam() == Player::rhythmbox ? std::nullopt : std::optional<int64_t>(200000), "",
             plays[song], plays[song] > 0 ? std::optional<int64_t>(1733700000) : std::nullopt, "",
             0, false, false});
    EXPECT_EQ(scan.tracks, expected);

    const ProcessResult first = pass("launch");
    ASSERT_EQ(first.status, 0) << first.err << first.out;
    ASSERT_EQ(runtime().pending.size(), 1u);
    EXPECT_TRUE(runtime().pending[0].payload.completionLibrary.isBaseline);
    EXPECT_EQ(runtime().pending[0].payload.completionLibrary.songCount, 3);

    plays[1] += 2;
    plays[2] += 1;
    save();
    const ProcessResult second = pass("library_changed");
    ASSERT_EQ(second.status, 0) << second.err << second.out;
    std::map<std::string, std::pair<int64_t, int64_t>> deltas;
    for (const auto& entry : runtime().pending)
        for (const auto& delta : entry.payload.completionLibrary.deltas)
            deltas[delta.persistentID] = {delta.playCountBefore, delta.playCountAfter};
    const std::map<std::string, std::pair<int64_t, int64_t>> raised = {{ids()[0], {5, 7}},
                                                                       {ids()[1], {0, 1}}};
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
    EXPECT_EQ(readFile(state / "capture-baseline.json"), baseline);

    plays[3] += 1;
    repair();
    const ProcessResult recovered = pass("library_changed");
    ASSERT_EQ(recovered.status, 0) << recovered.err << recovered.out;
    EXPECT_EQ(
        CaptureWorkerResult::fromJson(Json::parse(recovered.out)).diagnostics->emittedCompletions,
        1);
}

INSTANTIATE_TEST_SUITE_P(Players, PlayerLibraryWorker,
                         ::testing::Values(Player::rhythmbox, Player::strawberry),
                         [](const auto& info) {
                             return info.param == Player::rhythmbox ? "Rhythmbox" : "Strawberry";
                         });

} // namespace
