/*
 * These tests run CaptureScanWorker against a fake library, a test state lock and stores kept in a
 * temporary directory, then check both the result and the runtime state it saves. The first test
 * shows that a lock held elsewhere stops a pass before it writes anything. The second test reads
 * the libraries three times: fully, then with one source failing, then fully again. It checks
 * which play-count deltas become pending entries.
 */
#include "CaptureControllerHarness.hpp"
#include "core/player/NonLibrarySessionStore.hpp"
#include "core/ratings/RatingsSyncStore.hpp"

#include <gtest/gtest.h>

using namespace qb;
using namespace qb::test;

TEST(CaptureScanWorker, APassOfAnotherProcessKeepsItFromTouchingAnything) {
    TempDir dir;
    FakeLibrary library;
    library.setTracks({song("000000000000000A", 3)});
    TestStateLock lock;
    // Marking the lock as held elsewhere makes run fail with the other-pass message instead of
    // scanning.
    lock.holdElsewhere(true);
    CaptureScanWorker worker(library, CaptureBaselineStore(dir.path()),
                             CaptureRuntimeStore(dir.path()), lock);
    const CaptureWorkerResult result = worker.run("launch", 1700000000);
    EXPECT_EQ(result, (CaptureWorkerResult{false,
                                           "Capture state write failed: another capture pass is "
                                           "running",
                                           std::nullopt}));
    // An empty directory shows that neither the baseline store nor the runtime store created a
    // file.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

// Elisa's file is locked for one pass while Rhythmbox is read. Elisa's song stays in the
// baseline as it was; a session heard of it meanwhile is not taken for a play outside the
// library, nor its absence for a removal of its rating. Read again, its play counts once.
TEST(CaptureScanWorker, ALibraryThatCannotBeReadLosesNoPlayAndCountsNoneTwice) {
    TempDir dir;
    FakeLibrary library;
    TestStateLock lock;
    CaptureScanWorker worker(library, CaptureBaselineStore(dir.path()),
                             CaptureRuntimeStore(dir.path()), lock);
    const LibraryReadout rhythmbox{"Rhythmbox library", "/r/rhythmdb.xml", 1, std::nullopt};
    const LibraryReadout elisa{"Elisa library", "/e/elisaDatabase.db", 1, std::nullopt};
    LibraryReadout locked = elisa;
    // The locked readout keeps Elisa's name and path but reports no songs and an error, as a
    // failed read would.
    locked.songCount = 0;
    locked.error = "database is locked";
    library.setTracks({song("000000000000000A", 3), song("000000000000000B", 5, 80)});
    library.setLibraries({rhythmbox, elisa});
    const RatingsSyncStore ratings(dir.path());
    ratings.createIfMissing(); // as the ratings sync does once the service takes ratings
    // The launch pass takes the baseline: A at 3 plays and B at 5.
    ASSERT_TRUE(worker.run("launch", 1'700'000'000).ok);

    NonLibrarySessionJournal heard;
    PlayerSessionRecord session;
    session.sessionID = "s1";
    session.artist = "Artist 000000000000000B";
    session.track = "Title 000000000000000B";
    session.durationMS = 200000;
    session.firstObservedAt = 1'700'000'100;
    session.lastObservedAt = 1'700'000'300;
    session.playingMS = 200000;
    session.finaliseReason = PlayerSessionEnd::playerStopped;
    heard.sessions.push_back(session);
    const NonLibrarySessionStore journal(dir.path());
    journal.save(heard);
    const std::string journalBefore = readFile(journal.fileURL());
    const std::string ratingsBefore = readFile(ratings.fileURL());

    // B is absent because Elisa could not be read; only A is listed, now at 4.
    library.setTracks({song("000000000000000A", 4)});
    library.setLibraries({rhythmbox, locked});
    const CaptureWorkerResult partial = worker.run("library_changed", 1'700'000'400);
    const std::string why =
        "Music library unavailable: Elisa library /e/elisaDatabase.db: database is locked";
    // The pass still counts as ok, but its error carries the reason, which is also saved as
    // runtime.lastError.
    EXPECT_EQ(partial.ok, true);
    EXPECT_EQ(partial.error, why);
    EXPECT_EQ(partial.diagnostics->libraries,
              (std::optional<std::vector<LibraryReadout>>{{rhythmbox, locked}}));
    CaptureRuntimeState runtime = CaptureRuntimeStore(dir.path()).load();
    EXPECT_EQ(runtime.lastError, why);
    ASSERT_EQ(runtime.pending.size(), 2u); // the baseline's report, then this pass's
    // pending[1] holds this pass's payload: A's rise from 3 to 4 and no observations.
    const auto& first = runtime.pending[1].payload;
    EXPECT_FALSE(first.observations);
    ASSERT_EQ(first.completionLibrary.deltas.size(), 1u);
    EXPECT_EQ(first.completionLibrary.deltas[0].persistentID, "000000000000000A");
    // Byte-for-byte equality shows the partial pass left both the session journal and the ratings
    // file untouched.
    EXPECT_EQ(readFile(journal.fileURL()), journalBefore);
    EXPECT_EQ(readFile(ratings.fileURL()), ratingsBefore);

    // A stays at 4 and B rises from its baseline of 5 to 6, so only B's delta is expected.
    library.setTracks({song("000000000000000A", 4), song("000000000000000B", 6, 80)});
    library.setLibraries({rhythmbox, elisa});
    const CaptureWorkerResult whole = worker.run("library_changed", 1'700'000'500);
    EXPECT_EQ(whole.error, "");
    runtime = CaptureRuntimeStore(dir.path()).load();
    ASSERT_EQ(runtime.pending.size(), 3u);
    const auto& deltas = runtime.pending[2].payload.completionLibrary.deltas;
    ASSERT_EQ(deltas.size(), 1u);
    EXPECT_EQ(deltas[0].persistentID, "000000000000000B");
    EXPECT_EQ(deltas[0].playCountBefore, 5);
    EXPECT_EQ(deltas[0].playCountAfter, 6);
}
