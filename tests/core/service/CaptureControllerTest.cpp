/*
 * Tests the capture controller's core paths through ControllerHarness: the cross-process state
 * lock, construction from empty, old or unreadable state files, scan scheduling with a minimum
 * interval and trailing scans, worker results, pause, reset, player-session journaling, and the
 * reconcile upload drain with its backoff, dead letters and per-chain limit. Tests drive the
 * controller through its public calls, then settle the work queue and check the published status,
 * the files in the state directory and what the fake transport received. Time moves with advance
 * and setNow, and deferred work sits in the harness's delayed list until a test fires an entry by
 * index.
 */
#include "CaptureControllerHarness.hpp"
#include "FileSizeLimit.hpp"

#include "core/common/FileIO.hpp"
#include "core/player/NonLibrarySessionStore.hpp"

#include <limits>
#include <regex>

using namespace qb;
using namespace qb::test;

namespace {

// Matches a lowercase version-4 UUID: a 4 leads the third group and 8, 9, a or b leads the fourth,
// as the standard layout requires.
bool isLowercaseUuid(const std::string& text) {
    static const std::regex uuid(
        "^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
    return std::regex_match(text, uuid);
}

// compare over the prefix length acts as a prefix test; a text shorter than the prefix compares
// unequal.
bool startsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// Requests a scan and waits for the work queue; returns what the completion received.
std::optional<bool> requestScan(ControllerHarness& h, const std::string& trigger, bool force) {
    // Shared with the completion so it can write the result; an empty optional means the
    // completion had not run by the time settle returned.
    auto received = std::make_shared<std::optional<bool>>();
    h.controller->scan(trigger, force, [received](bool ok) { *received = ok; });
    h.settle();
    return *received;
}

// A fully played session: observed from 100 to 280, 180 seconds, matching the 180000 ms duration
// and playing time.
PlayerSessionRecord session(const std::string& id) {
    PlayerSessionRecord record;
    record.sessionID = id;
    record.artist = "Someone";
    record.track = "Something";
    record.durationMS = 180000;
    record.firstObservedAt = 100;
    record.lastObservedAt = 280;
    record.playingMS = 180000;
    return record;
}

// Queued payload IDs in file order, for comparing queues after writes from two sides.
std::vector<std::string> pendingIDs(const CaptureRuntimeState& state) {
    std::vector<std::string> ids;
    for (const auto& entry : state.pending)
        ids.push_back(entry.id);
    return ids;
}

} // namespace

// MARK: another process in the state directory (a worker whose application died)

TEST(CaptureControllerStateLock, WhileAnotherPassRunsNothingIsWrittenAndNoWorkerStarts) {
    ControllerHarness h;
    h.seedRuntime({pendingPayload("p", 1)});
    // A staged .next file and the lock held elsewhere model another process in the middle of a
    // pass.
    writeFile(h.dir / "capture-baseline.json.next", "staged by the other pass");
    h.stateLock->holdElsewhere(true);
    h.start();
    // Stamp taken before, to prove the runtime file is not rewritten while the lock is held
    // elsewhere.
    const auto before = fileio::stamp(h.runtimeStore().fileURL());
    h.controller->scan("launch", false);
    h.controller->setPaused(true);
    h.controller->prepareNonLibrarySessions();
    const auto status = h.settle();
    // No worker ran, the staged file is untouched, the runtime file keeps its stamp, no journal
    // was created and nothing was uploaded.
    EXPECT_TRUE(h.worker->triggers().empty());
    EXPECT_EQ(readFile(h.dir / "capture-baseline.json.next"), "staged by the other pass");
    EXPECT_EQ(fileio::stamp(h.runtimeStore().fileURL()), before);
    EXPECT_FALSE(NonLibrarySessionStore(h.dir.path()).exists());
    EXPECT_TRUE(status.paused) << "the user's wish shows at once";
    EXPECT_TRUE(h.log.events().empty());

    // The other pass commits and ends; what waited is written on top of what it wrote.
    h.seedRuntime({pendingPayload("p", 1), pendingPayload("q", 2)});
    // Removing the staged file and releasing the lock ends the other pass.
    std::filesystem::remove(h.dir / "capture-baseline.json.next");
    h.stateLock->holdElsewhere(false);
    // Fires every deferred retry in order; each writes its waiting change on top of the file the
    // other process left.
    for (size_t i = 0; i < h.delayedCount(); ++i)
        h.fire(i);
    const auto file = h.runtimeFile();
    EXPECT_TRUE(file.paused);
    // The other process's q survives, and the waiting pause and journal are applied on top.
    EXPECT_EQ(pendingIDs(file), (std::vector<std::string>{"p", "q"}));
    EXPECT_TRUE(NonLibrarySessionStore(h.dir.path()).exists());
    EXPECT_EQ(h.settle().pending, 2);
}

TEST(CaptureControllerStateLock, AnAnswerIsSavedOnTopOfWhatAnotherProcessWroteMeanwhile) {
    ControllerHarness h;
    h.seedRuntime({pendingPayload("p", 1)});
    h.start();
    h.controller->drain();
    h.settle();
    ASSERT_EQ(h.transport->count(), 1u);
    // While p is out, a pass of another process queues q.
    h.seedRuntime({pendingPayload("p", 1), pendingPayload("q", 2)});
    h.transport->answerLast(UploadResult::accepted());
    h.settle();
    // Accepting p removes only p from the freshly read file; q stays and is sent next.
    EXPECT_EQ(pendingIDs(h.runtimeFile()), std::vector<std::string>{"q"});
    ASSERT_EQ(h.transport->count(), 2u);
    // The second upload is q, recognised by the songCount of 2 it was seeded with.
    EXPECT_EQ(h.transport->payload(1).completionLibrary.songCount, 2);
}

// MARK: construction

TEST(CaptureControllerConstruction, NewDirectoryStartsEmptyAndPersistsTheInstallIDAtOnce) {
    ControllerHarness h;
    h.start();
    // The file exists right after start, before any settle, so the install ID is persisted at
    // once.
    ASSERT_TRUE(fileio::exists(h.runtimeStore().fileURL()));
    const auto status = h.settle();
    // The new install ID is a lowercase version-4 UUID, the same on disk, in the status and from
    // installID().
    EXPECT_TRUE(isLowercaseUuid(status.installID)) << status.installID;
    EXPECT_EQ(h.runtimeFile().installID, status.installID);
    EXPECT_EQ(h.controller->installID(), status.installID);
    EXPECT_EQ(status.pending, 0);
    EXPECT_FALSE(status.lastScanAt);
    EXPECT_FALSE(status.lastUploadAt);
    EXPECT_FALSE(status.diagnostics);
    EXPECT_FALSE(status.ratings);
    EXPECT_FALSE(status.paused);
    EXPECT_FALSE(status.scanning);
    // A usable credential at start shows as connected.
    EXPECT_TRUE(status.connected);
    EXPECT_EQ(status.lastError, "");
    // Construction neither publishes nor scans nor uploads.
    EXPECT_TRUE(h.delivered().empty());
    EXPECT_TRUE(h.worker->triggers().empty());
    EXPECT_TRUE(h.log.events().empty());
}

TEST(CaptureControllerConstruction, ConnectedFollowsTheCredentialSeenAtStart) {
    // Neither a missing credential nor a plain-HTTP one counts as connected.
    for (const auto& credential :
         {std::optional<UploadCredential>{}, std::optional(plainHttpCredential())}) {
        ControllerHarness h;
        h.setCredential(credential);
        h.start();
        EXPECT_FALSE(h.settle().connected);
    }
}

TEST(CaptureControllerConstruction, LoadsAnExistingRuntimeStateWithoutNewID) {
    ControllerHarness h;
    // Seeded with a last scan time of 1234, which the status must show unchanged.
    h.seedRuntime({pendingPayload("a", 1), pendingPayload("b", 2)}, {}, 1234);
    h.start();
    const auto status = h.settle();
    EXPECT_EQ(status.installID, ControllerHarness::seededInstallID);
    EXPECT_EQ(status.pending, 2);
    EXPECT_EQ(status.lastScanAt, 1234);
}

TEST(CaptureControllerConstruction, DeletesTheLegacyStateFile) {
    ControllerHarness h;
    // A file under the legacy name is removed at start.
    writeFile(h.dir / "capture-state.json", "{}");
    h.start();
    EXPECT_FALSE(fileio::exists(h.dir / "capture-state.json"));
}

TEST(CaptureControllerConstruction, IgnoresALegacyPathThatCannotBeDeleted) {
    ControllerHarness h;
    // A directory with content in place of the legacy file cannot be removed as a file; start must
    // still succeed and show no error.
    std::filesystem::create_directories(h.dir / "capture-state.json" / "inside");
    h.start();
    EXPECT_EQ(h.settle().lastError, "");
}

TEST(CaptureControllerConstruction, UnreadableRuntimeStateIsReplacedByAFreshOneNamingTheReason) {
    ControllerHarness h;
    // Unparsable runtime state before start.
    writeFile(h.runtimeStore().fileURL(), "{not json");
    h.start();
    const auto status = h.settle();
    EXPECT_TRUE(startsWith(status.lastError, "Capture state unreadable: ")) << status.lastError;
    EXPECT_TRUE(isLowercaseUuid(status.installID)) << status.installID;
    // The replacement is on disk, reason included.
    const auto saved = h.runtimeFile();
    EXPECT_EQ(saved.installID, status.installID);
    EXPECT_EQ(saved.lastError, status.lastError);
}

TEST(CaptureControllerConstruction, UnsupportedSchemaIsTreatedAsUnreadable) {
    ControllerHarness h;
    Json json = CaptureRuntimeState::fresh(ControllerHarness::seededInstallID).toJson();
    // Only the schema version is changed; the queued payload is lost with the rest, since the
    // whole file counts as unreadable.
    json["schemaVersion"] = 2;
    json["pending"] = Json::array({pendingPayload("lost", 1).toJson()});
    writeFile(h.runtimeStore().fileURL(), json::dump(json));
    h.start();
    const auto status = h.settle();
    EXPECT_EQ(status.lastError, "Capture state unreadable: unsupported runtime schema");
    // A new identity replaces the seeded one.
    EXPECT_NE(status.installID, ControllerHarness::seededInstallID);
    EXPECT_EQ(status.pending, 0);
}

TEST(CaptureControllerConstruction, ReadsTheRatingsSummaryOnlyFromALoadableFile) {
    {
        // A loadable file yields its summary, while a garbage file below yields none.
        ControllerHarness h;
        RatingsSyncState ratings;
        ratings.pending = {ratingsPage("p1", "change"), ratingsPage("p2", "change")};
        ratings.userRated = 3;
        ratings.favourites = 1;
        ratings.lastSyncedAt = 77;
        ratings.serverBaselineSnapshotID = "S";
        h.seedRatings(ratings);
        h.start();
        EXPECT_EQ(h.settle().ratings, ratings.summary());
    }
    {
        ControllerHarness h;
        writeFile(h.ratingsStore().fileURL(), "garbage");
        h.start();
        EXPECT_FALSE(h.settle().ratings);
    }
}

// MARK: scan scheduling

class CaptureControllerScanTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // No credential: scans are not followed by uploads unless a test wants them.
        h.setCredential(std::nullopt);
        // Two tracks for the in-process worker to scan.
        h.library.setTracks({song("00000000000000A1", 3), song("00000000000000A2", 0)});
        h.useInProcessWorker();
        h.start();
    }
    // A first scan at the current time, so that the minimum interval applies.
    void scanOnce() {
        // The completion reported success and the scan time is now.
        ASSERT_EQ(requestScan(h, "launch", false), true);
        ASSERT_EQ(h.settle().lastScanAt, h.nowSeconds());
        // Takes the published statuses, so the tests that follow see only new ones.
        h.delivered();
    }
    ControllerHarness h;
};

TEST_F(CaptureControllerScanTest, FirstUnforcedScanRunsAtOnce) {
    EXPECT_EQ(requestScan(h, "launch", false), true);
    EXPECT_EQ(h.worker->triggers(), std::vector<std::string>{"launch"});
    const auto status = h.settle();
    EXPECT_EQ(status.lastScanAt, h.nowSeconds());
    ASSERT_TRUE(status.diagnostics);
    EXPECT_EQ(status.diagnostics->trigger, "launch");
    // The first scan is a baseline scan.
    EXPECT_TRUE(status.diagnostics->isBaseline);
    // The baseline report is queued and, with no credential, not sent.
    EXPECT_EQ(status.pending, 1); // the baseline report
    // A first unforced scan defers nothing.
    EXPECT_EQ(h.delayedCount(), 0u);
}

TEST_F(CaptureControllerScanTest, RequestWithinTheIntervalBecomesATrailingScan) {
    scanOnce();
    // Thirty seconds into the 60-second minimum interval.
    h.advance(30);
    EXPECT_EQ(requestScan(h, "periodic", false), true);
    EXPECT_EQ(h.worker->triggers().size(), 1u);
    EXPECT_TRUE(h.delivered().empty()); // a deferral publishes nothing
    ASSERT_EQ(h.delayedCount(), 1u);
    // The remainder 60 minus 30 is 30 seconds.
    EXPECT_EQ(h.delayedAt(0).seconds, 30);

    h.advance(30);
    h.fire(0);
    // The deferred scan runs under the trailing form of the first trigger, and the diagnostics
    // show it.
    EXPECT_EQ(h.worker->triggers().back(), "periodic_trailing");
    EXPECT_EQ(h.settle().diagnostics->trigger, "periodic_trailing");
}

TEST_F(CaptureControllerScanTest, ShortRemainderWaitsAtLeastFiveSeconds) {
    scanOnce();
    // 58 seconds in, only 2 remain, but the delay is raised to 5.
    h.advance(58);
    requestScan(h, "library_changed", false);
    ASSERT_EQ(h.delayedCount(), 1u);
    EXPECT_EQ(h.delayedAt(0).seconds, 5);
    h.advance(5);
    h.fire(0);
    EXPECT_EQ(h.worker->triggers(),
              (std::vector<std::string>{"launch", "library_changed_trailing"}));
}

TEST_F(CaptureControllerScanTest, ForceLiftsOnlyTheMinimumInterval) {
    scanOnce();
    // Ten seconds in, a forced request runs at once with no deferral.
    h.advance(10);
    EXPECT_EQ(requestScan(h, "manual", true), true);
    EXPECT_EQ(h.worker->triggers(), (std::vector<std::string>{"launch", "manual"}));
    EXPECT_EQ(h.delayedCount(), 0u);

    // Paused: a forced request neither runs nor defers, yet its completion still reports true.
    h.controller->setPaused(true);
    h.advance(120);
    EXPECT_EQ(requestScan(h, "manual", true), true);
    EXPECT_EQ(h.worker->triggers().size(), 2u);
    EXPECT_EQ(h.delayedCount(), 0u); // no trailing scan while paused
}

TEST_F(CaptureControllerScanTest, ForcedRequestDuringAnUploadTrailsItAndTheChainGoesOn) {
    h.setCredential(usableCredential());
    scanOnce(); // its baseline report is now in flight
    ASSERT_EQ(h.transport->count(), 1u);
    // The upload chain started at this time; lastUploadAt should show it, not the answer time.
    const int64_t drainStart = h.nowSeconds();
    // Outside the interval and forced, but an upload is in flight, so the scan waits 5 seconds as
    // a trailing scan.
    h.advance(120);
    EXPECT_EQ(requestScan(h, "manual", true), true);
    EXPECT_EQ(h.worker->triggers().size(), 1u);
    ASSERT_EQ(h.delayedCount(), 1u);
    EXPECT_EQ(h.delayedAt(0).seconds, 5);

    h.transport->answerLast(UploadResult::accepted());
    const auto status = h.settle();
    EXPECT_EQ(status.pending, 0);
    // lastUploadAt is the chain's start, 120 seconds before the answer.
    EXPECT_EQ(status.lastUploadAt, drainStart);

    h.fire(0);
    EXPECT_EQ(h.worker->triggers().back(), "manual_trailing");
}

TEST_F(CaptureControllerScanTest, RequestsMadeDuringAScanWaitForIt) {
    // Counts passes running at once; any overlap would mean a scan started inside another.
    std::atomic<int> running{0};
    std::atomic<int> overlaps{0};
    auto pass =
        std::make_shared<CaptureScanWorker>(h.library, CaptureBaselineStore(h.dir.path()),
                                            CaptureRuntimeStore(h.dir.path()), *h.stateLock);
    h.worker->setBody([&, pass](const std::string& trigger) {
        if (running++ > 0) ++overlaps;
        // A request made from inside the launch pass itself.
        if (trigger == "launch") h.controller->scan("library_changed", false);
        auto result = pass->run(trigger, h.nowSeconds());
        --running;
        return result;
    });
    requestScan(h, "launch", false);
    h.settle();
    EXPECT_EQ(overlaps, 0);
    // The request ran after the scan, inside the new interval.
    EXPECT_EQ(h.worker->triggers(), std::vector<std::string>{"launch"});
    ASSERT_EQ(h.delayedCount(), 1u);
    // It was deferred by a full 60 seconds, measured from the scan that had just run.
    EXPECT_EQ(h.delayedAt(0).seconds, 60);
}

TEST_F(CaptureControllerScanTest, DeferredRequestsShareOneTrailingScanWithTheFirstTrigger) {
    scanOnce();
    h.advance(30);
    // Three requests within the interval.
    for (const char* trigger : {"wake", "library_changed", "periodic"})
        EXPECT_EQ(requestScan(h, trigger, false), true);
    // One delayed call serves all three.
    ASSERT_EQ(h.delayedCount(), 1u);

    // Fired too early, it defers itself again under the same trigger.
    h.advance(10);
    h.fire(0);
    EXPECT_EQ(h.worker->triggers().size(), 1u);
    ASSERT_EQ(h.delayedCount(), 2u);
    // 30 plus 10 is 40 seconds in, leaving 20.
    EXPECT_EQ(h.delayedAt(1).seconds, 20);

    h.advance(20);
    h.fire(1);
    // The first deferred trigger, wake, names the trailing scan.
    EXPECT_EQ(h.worker->triggers(), (std::vector<std::string>{"launch", "wake_trailing"}));

    // Once it has fired, a new deferral schedules again.
    h.advance(1);
    requestScan(h, "periodic", false);
    // A new delayed call is added; the two fired ones stay in the list, making three.
    EXPECT_EQ(h.delayedCount(), 3u);
}

TEST_F(CaptureControllerScanTest, PauseDropsDeferredAndAlreadyScheduledTrailingScans) {
    scanOnce();
    h.advance(30);
    requestScan(h, "periodic", false);
    ASSERT_EQ(h.delayedCount(), 1u);
    // Pausing makes the scheduled scan do nothing when fired, without rescheduling.
    h.controller->setPaused(true);
    h.advance(60);
    h.fire(0);
    EXPECT_EQ(h.worker->triggers().size(), 1u);
    EXPECT_EQ(h.delayedCount(), 1u);

    requestScan(h, "wake", false);
    // A request while paused schedules nothing.
    EXPECT_EQ(h.delayedCount(), 1u);

    h.controller->setPaused(false);
    EXPECT_EQ(requestScan(h, "wake", false), true);
    // After unpausing, the request runs at once: 90 seconds have passed since the last scan.
    EXPECT_EQ(h.worker->triggers().back(), "wake");
}

TEST_F(CaptureControllerScanTest, ClockSetBackDefersByTheFullUnclampedRemainder) {
    scanOnce();
    // Clock moved 100 seconds back: the elapsed time is -100, so the remainder is 60 - (-100) =
    // 160, not clamped to the interval.
    h.advance(-100);
    requestScan(h, "periodic", false);
    ASSERT_EQ(h.delayedCount(), 1u);
    EXPECT_EQ(h.delayedAt(0).seconds, 160);
}

TEST_F(CaptureControllerScanTest, AbsurdLastScanTimeDoesNotOverflow) {
    // Last scan at the int64 minimum, so now minus it does not fit in int64; the request must
    // still run at once rather than defer.
    h.seedRuntime({}, {}, std::numeric_limits<int64_t>::min());
    // Drops the controller started by SetUp and starts a new one so it loads the seeded time.
    h.controller.reset();
    h.start();
    EXPECT_EQ(requestScan(h, "launch", false), true);
    EXPECT_EQ(h.worker->triggers(), std::vector<std::string>{"launch"});
}

TEST_F(CaptureControllerScanTest, ScanPublishesScanningBeforeTheReloadedState) {
    // The first status shows scanning without a scan time; the next shows the reloaded state with
    // the report queued.
    requestScan(h, "launch", false);
    const auto statuses = h.delivered();
    ASSERT_GE(statuses.size(), 2u);
    EXPECT_TRUE(statuses[0].scanning);
    EXPECT_FALSE(statuses[0].lastScanAt);
    EXPECT_FALSE(statuses[1].scanning);
    EXPECT_EQ(statuses[1].lastScanAt, h.nowSeconds());
    EXPECT_EQ(statuses[1].pending, 1);
    // The drain that follows has no credential and only refreshes `connected`.
    EXPECT_FALSE(statuses.back().connected);
    EXPECT_FALSE(statuses.back().scanning);
}

TEST_F(CaptureControllerScanTest, SnapshotsArriveInOrderToTheCallbackSetAtDelivery) {
    // Three pause changes queue three snapshots before any callback is set.
    h.controller->setPaused(true);
    h.controller->setPaused(false);
    h.controller->setPaused(true);
    h.settle();
    std::vector<bool> seen;
    // The callback is set only now, before the main thread runs the deliveries, and each snapshot
    // reaches it in order.
    h.controller->setOnStatusChange(
        [&](const CaptureServiceStatus& status) { seen.push_back(status.paused); });
    h.mainThread.runAll();
    EXPECT_EQ(seen, (std::vector<bool>{true, false, true}));
}

// MARK: worker results

TEST(CaptureControllerWorkerResult, FailureShowsTheWorkerErrorAndSkipsTheDrain) {
    ControllerHarness h;
    h.seedRuntime({pendingPayload("due", 1)});
    h.worker->setBody([&](const std::string&) {
        // The worker persisted its own view; the result's text wins.
        auto state = h.runtimeFile();
        state.lastError = "written by the worker";
        state.lastSuccessfulScanAt = 555;
        h.runtimeStore().save(state);
        return CaptureWorkerResult{false, "library exploded", std::nullopt};
    });
    h.start();
    // A failed scan reports false to its completion.
    EXPECT_EQ(requestScan(h, "launch", false), false);
    const auto status = h.settle();
    // The result's message replaces the worker's saved error, while the saved scan time 555 is
    // still loaded.
    EXPECT_EQ(status.lastError, "library exploded");
    EXPECT_EQ(status.lastScanAt, 555);
    // A failed scan starts no drain, though a due payload waits.
    EXPECT_EQ(h.transport->count(), 0u);
}

TEST(CaptureControllerWorkerResult, InProcessFailureOfTheLibraryReachesTheStatus) {
    ControllerHarness h;
    // The fake library reports itself unavailable, so the in-process worker fails.
    h.library.setUnavailable(true);
    h.useInProcessWorker();
    h.start();
    EXPECT_EQ(requestScan(h, "launch", false), false);
    const auto status = h.settle();
    EXPECT_EQ(status.lastError, "Music library unavailable: library gone");
    // No successful scan, so no scan time.
    EXPECT_FALSE(status.lastScanAt);
    EXPECT_EQ(h.transport->count(), 0u);
}

TEST(CaptureControllerWorkerResult, UnreadableStateAfterTheScanKeepsTheOldStateAndShowsWhy) {
    ControllerHarness h;
    h.seedRuntime({pendingPayload("due", 1)}, {}, 900);
    h.worker->setBody([&](const std::string&) {
        // The worker leaves the runtime file as a JSON array, which does not load as state.
        writeFile(h.runtimeStore().fileURL(), "[]");
        return CaptureWorkerResult{true, "", std::nullopt};
    });
    h.start();
    EXPECT_EQ(requestScan(h, "launch", false), true);
    const auto status = h.settle();
    EXPECT_TRUE(startsWith(status.lastError, "Capture state unreadable: ")) << status.lastError;
    // The old identity and scan time stay in memory.
    EXPECT_EQ(status.installID, ControllerHarness::seededInstallID);
    EXPECT_EQ(status.lastScanAt, 900);
    // The file may hold payloads the memory does not: nothing is sent or written from the
    // older state, or the next save would drop them.
    EXPECT_EQ(h.transport->count(), 0u);
    // Pause and drain change nothing on disk while the state cannot be read.
    h.controller->setPaused(true);
    h.controller->drain();
    h.settle();
    EXPECT_EQ(readFile(h.runtimeStore().fileURL()), "[]");
    EXPECT_EQ(h.transport->count(), 0u);

    // Once the file reads again, everything goes on from what it says.
    h.seedRuntime({pendingPayload("due", 1), pendingPayload("new", 2)}, {}, 960);
    h.controller->drain();
    EXPECT_EQ(h.settle().pending, 2);
    // One of the two payloads now goes out.
    EXPECT_EQ(h.transport->count(), 1u);
}

// MARK: pause, reset, player sessions

TEST(CaptureControllerPause, IsPersistedAndPublished) {
    ControllerHarness h;
    h.start();
    h.controller->setPaused(true);
    // The pause is shown, saved, and published exactly once.
    EXPECT_TRUE(h.settle().paused);
    EXPECT_TRUE(h.runtimeFile().paused);
    const auto statuses = h.delivered();
    ASSERT_EQ(statuses.size(), 1u);
    EXPECT_TRUE(statuses[0].paused);
}

TEST(CaptureControllerPause, FailedSaveKeepsTheOldValueAndShowsTheWriteError) {
    ControllerHarness h;
    h.start();
    // Writes fail while diskFull lives, so the save behind setPaused fails.
    FileSizeLimit diskFull(16);
    h.controller->setPaused(true);
    const auto status = h.settle();
    // paused stays false, and the single published snapshot equals the settled status.
    EXPECT_FALSE(status.paused);
    EXPECT_TRUE(startsWith(status.lastError, "Capture state write failed: runtime: "))
        << status.lastError;
    const auto statuses = h.delivered();
    ASSERT_EQ(statuses.size(), 1u);
    EXPECT_EQ(statuses[0], status);
}

TEST(CaptureControllerPause, UploadsGoOnWhilePaused) {
    ControllerHarness h;
    h.seedRuntime({pendingPayload("due", 1)});
    h.start();
    h.controller->setPaused(true);
    h.controller->drain();
    h.settle();
    // The drain sends while paused; pause only stops scans and journaling.
    EXPECT_EQ(h.transport->count(), 1u);
}

TEST(CaptureControllerReset, StartsOverWithANewIdentityAndNoFiles) {
    ControllerHarness h;
    h.library.setTracks({song("00000000000000A1", 3)});
    h.useInProcessWorker();
    // No credential during the scan, so its baseline report stays queued.
    h.setCredential(std::nullopt);
    RatingsSyncState ratings;
    ratings.pending = {ratingsPage("p1", "change")};
    h.seedRatings(ratings);
    h.start();
    h.controller->prepareNonLibrarySessions();
    requestScan(h, "launch", false);
    h.setCredential(usableCredential());
    // The new credential drains; the payload it sends stays in flight unanswered, so pending is
    // still 1.
    h.controller->noteCredentialChanged();
    const auto before = h.settle();
    ASSERT_TRUE(before.connected);
    ASSERT_EQ(before.pending, 1);
    ASSERT_TRUE(before.ratings);
    const CaptureBaselineStore baseline(h.dir.path());
    const NonLibrarySessionStore journal(h.dir.path());
    ASSERT_TRUE(fileio::exists(baseline.fileURL()));
    ASSERT_TRUE(journal.exists());
    h.delivered();

    h.controller->reset();
    const auto after = h.settle();
    EXPECT_NE(after.installID, before.installID);
    EXPECT_TRUE(isLowercaseUuid(after.installID)) << after.installID;
    EXPECT_EQ(h.controller->installID(), after.installID);
    EXPECT_EQ(after.pending, 0);
    EXPECT_FALSE(after.ratings);
    // After reset the status shows disconnected, and all scan and ratings state is gone.
    EXPECT_FALSE(after.connected);
    EXPECT_FALSE(after.lastScanAt);
    EXPECT_FALSE(fileio::exists(baseline.fileURL()));
    EXPECT_FALSE(journal.exists());
    EXPECT_FALSE(h.ratingsFileExists());
    const auto saved = h.runtimeFile();
    EXPECT_EQ(saved.installID, after.installID);
    EXPECT_TRUE(saved.pending.empty());
    const auto statuses = h.delivered();
    ASSERT_FALSE(statuses.empty());
    // The last published status equals the settled one.
    EXPECT_EQ(statuses.back(), after);
}

TEST(CaptureControllerReset, LeavesAScheduledTrailingScanToFire) {
    ControllerHarness h;
    h.setCredential(std::nullopt);
    h.useInProcessWorker();
    h.start();
    requestScan(h, "launch", false);
    h.advance(30);
    requestScan(h, "periodic", false);
    ASSERT_EQ(h.delayedCount(), 1u);
    h.controller->reset();
    h.fire(0);
    EXPECT_EQ(h.worker->triggers().back(), "periodic_trailing");
    // The trailing scan after reset is a baseline scan, since the baseline file is gone.
    EXPECT_TRUE(h.settle().diagnostics->isBaseline);
}

TEST(CaptureControllerReset, PassesTheFirstStoreFailureToTheCaller) {
    ControllerHarness h;
    h.seedRuntime({pendingPayload("kept", 1)});
    h.start();
    // A directory with content where the baseline file lives makes its removal fail, so reset
    // throws.
    std::filesystem::create_directories(CaptureBaselineStore(h.dir.path()).fileURL() / "x");
    EXPECT_ANY_THROW(h.controller->reset());
    // It stopped there: the identity in memory is untouched and nothing was published.
    EXPECT_EQ(h.settle().installID, ControllerHarness::seededInstallID);
    EXPECT_TRUE(h.delivered().empty());
}

TEST(CaptureControllerPlayerSessions, JournalGrowsOnlyWhileNotPaused) {
    ControllerHarness h;
    h.start();
    const NonLibrarySessionStore journal(h.dir.path());
    h.controller->recordPlayerSession(session("before-prepare"));
    h.settle();
    EXPECT_FALSE(journal.exists()); // without a journal, sessions are not captured

    h.controller->prepareNonLibrarySessions();
    h.controller->recordPlayerSession(session("s1"));
    h.settle();
    // After prepare, a session is recorded in the journal.
    ASSERT_EQ(journal.load().sessions.size(), 1u);
    EXPECT_EQ(journal.load().sessions[0].sessionID, "s1");

    // While paused, recording leaves the journal bytes unchanged.
    h.controller->setPaused(true);
    const std::string bytes = readFile(journal.fileURL());
    h.controller->recordPlayerSession(session("s2"));
    h.settle();
    EXPECT_EQ(readFile(journal.fileURL()), bytes);

    // Preparing again keeps what is there; discarding deletes it.
    h.controller->prepareNonLibrarySessions();
    h.settle();
    EXPECT_EQ(readFile(journal.fileURL()), bytes);
    h.controller->discardNonLibrarySessions();
    h.settle();
    EXPECT_FALSE(journal.exists());
}

// MARK: reconcile drain

class CaptureControllerDrainTest : public ::testing::Test {
  protected:
    void drainAndSettle() {
        h.controller->drain();
        h.settle();
    }
    // Finds a payload by ID in the saved runtime file; records a failure and returns an empty one
    // when it is missing.
    PendingPayload queued(const std::string& id) {
        for (const auto& entry : h.runtimeFile().pending)
            if (entry.id == id) return entry;
        ADD_FAILURE() << id << " is not queued";
        return {};
    }
    ControllerHarness h;
};

TEST_F(CaptureControllerDrainTest, APayloadNotYetDueDoesNotBlockTheNextOne) {
    // The first is due in 100 seconds; the second, due now, goes out.
    h.seedRuntime({pendingPayload("later", 1, h.nowSeconds() + 100), pendingPayload("due", 2)});
    h.start();
    drainAndSettle();
    ASSERT_EQ(h.transport->count(), 1u);
    // Payloads are told apart by songCount, which matches the number given to pendingPayload.
    EXPECT_EQ(h.transport->payload(0).completionLibrary.songCount, 2);
    EXPECT_EQ(h.transport->credential(0), usableCredential());
    h.transport->answerLast(UploadResult::accepted());
    h.settle();
    EXPECT_EQ(h.transport->count(), 1u); // the other is still not due
    EXPECT_EQ(h.settle().pending, 1);
}

TEST_F(CaptureControllerDrainTest, TransientFailuresBackOffFromTheStartOfEachPass) {
    h.seedRuntime({pendingPayload("p", 1), pendingPayload("other", 2)});
    h.start();
    // 2, 4 and 8 seconds after the first, second and third failures, counted from when the pass
    // started.
    const int64_t delays[] = {2, 4, 8};
    for (int pass = 0; pass < 3; ++pass) {
        const int64_t startedAt = h.nowSeconds();
        drainAndSettle();
        ASSERT_EQ(h.transport->count(), static_cast<size_t>(pass + 1));
        EXPECT_EQ(h.transport->payload(pass).completionLibrary.songCount, 1);
        h.advance(1); // the answer arrives later than the pass started
        h.transport->answerLast(UploadResult::transient("http_500"));
        h.settle();
        const auto entry = queued("p");
        EXPECT_EQ(entry.attempts, pass + 1);
        // With a pass starting at T, the first failure gives T + 2, though the answer came at T +
        // 1.
        EXPECT_EQ(entry.nextAttemptAt, startedAt + delays[pass]);
        EXPECT_EQ(entry.lastError, "http_500");
        // The chain stopped: the other due payload was not sent.
        EXPECT_EQ(h.transport->count(), static_cast<size_t>(pass + 1));
        // Jump to the exact due time so the next pass sends p again.
        h.setNow(static_cast<double>(entry.nextAttemptAt));
    }
    const auto status = h.settle();
    EXPECT_EQ(status.lastError, "http_500");
    EXPECT_EQ(status.pending, 2);
    EXPECT_EQ(h.runtimeFile().pending.front().id, "p"); // it keeps its place
}

TEST_F(CaptureControllerDrainTest, BackoffIsCappedAndNeverNegative) {
    constexpr int64_t most = std::numeric_limits<int64_t>::max();
    // Attempts before the failure, the delay after it, and the attempts then: a count that
    // cannot grow any more stays where it is.
    const std::tuple<int64_t, int64_t, int64_t> cases[] = {
        {9, 1024, 10}, {10, 2048, 11}, {40, 2048, 41}, {most, 2048, most}, {-3, 0, -2}};
    for (const auto& [attempts, delay, after] : cases) {
        ControllerHarness local;
        // The third argument, 0, makes the payload due at once; the fourth sets its earlier
        // attempts.
        local.seedRuntime({pendingPayload("p", 1, 0, attempts)});
        local.start();
        local.controller->drain();
        local.settle();
        local.transport->answerLast(UploadResult::transient("offline"));
        local.settle();
        const auto entry = local.runtimeFile().pending.at(0);
        EXPECT_EQ(entry.nextAttemptAt, local.nowSeconds() + delay) << attempts;
        EXPECT_EQ(entry.attempts, after);
    }
}

TEST_F(CaptureControllerDrainTest, PermanentRejectionDeadLettersThePayloadAndTheChainGoesOn) {
    h.seedRuntime({pendingPayload("bad", 1), pendingPayload("good", 2)});
    h.start();
    // The pass start, which the dead letter must record.
    const int64_t startedAt = h.nowSeconds();
    drainAndSettle();
    h.advance(3);
    h.transport->answerLast(UploadResult::permanentRejected(422));
    auto status = h.settle();
    EXPECT_EQ(status.lastError, "payload_rejected_422");
    EXPECT_EQ(status.pending, 1);
    const auto state = h.runtimeFile();
    ASSERT_EQ(state.deadLetters.size(), 1u);
    // The dead letter records the payload ID, the pass start and the HTTP code.
    EXPECT_EQ(state.deadLetters[0], (DeadLetter{"bad", startedAt, "http_422"}));
    ASSERT_EQ(h.transport->count(), 2u);
    EXPECT_EQ(h.transport->payload(1).completionLibrary.songCount, 2);

    // The second upload started at this time; lastUploadAt must show it after the later answer.
    const int64_t secondStart = h.nowSeconds();
    h.advance(3);
    h.transport->answerLast(UploadResult::accepted());
    status = h.settle();
    EXPECT_EQ(status.lastError, "");
    EXPECT_EQ(status.pending, 0);
    EXPECT_EQ(status.lastUploadAt, secondStart);
}

TEST_F(CaptureControllerDrainTest, OnlyTheNewestTwentyDeadLettersAreKept) {
    std::vector<DeadLetter> letters;
    for (int i = 0; i < 20; ++i)
        letters.push_back({"old-" + std::to_string(i), 100 + i, "http_400"});
    // 20 letters already kept; adding one more drops the oldest, old-0.
    h.seedRuntime({pendingPayload("bad", 1)}, letters);
    h.start();
    drainAndSettle();
    h.transport->answerLast(UploadResult::permanentRejected(400));
    h.settle();
    const auto kept = h.runtimeFile().deadLetters;
    ASSERT_EQ(kept.size(), 20u);
    EXPECT_EQ(kept.front().payloadID, "old-1");
    EXPECT_EQ(kept.back(), (DeadLetter{"bad", h.nowSeconds(), "http_400"}));
}

TEST_F(CaptureControllerDrainTest, RejectedCredentialKeepsThePayloadAndStopsTheChain) {
    // Both 401 and 403 count as credential rejections.
    for (const int64_t code : {401, 403}) {
        ControllerHarness local;
        local.seedRuntime({pendingPayload("p", 1, 0, 2), pendingPayload("q", 2)});
        local.start();
        local.controller->drain();
        local.settle();
        local.transport->answerLast(UploadResult::credentialRejected(code));
        const auto status = local.settle();
        const std::string text = "credential_rejected_" + std::to_string(code);
        EXPECT_EQ(status.lastError, text);
        EXPECT_FALSE(status.connected);
        EXPECT_EQ(status.pending, 2);
        const auto entry = local.runtimeFile().pending.at(0);
        EXPECT_EQ(entry.attempts, 2);
        // The attempts and due time stay as they were: a rejected credential does not count as a
        // failed attempt.
        EXPECT_EQ(entry.nextAttemptAt, 0);
        EXPECT_EQ(entry.lastError, text);
        // The rejection is reported to the harness exactly once.
        EXPECT_EQ(local.credentialRejections, 1);
        EXPECT_FALSE(local.rejectionOffQueue);
        EXPECT_EQ(local.transport->count(), 1u);
        EXPECT_FALSE(local.delivered().back().connected);
    }
}

TEST_F(CaptureControllerDrainTest, NewCredentialAfterARejectionSendsAgain) {
    h.seedRuntime({pendingPayload("p", 1)});
    h.start();
    drainAndSettle();
    h.transport->answerLast(UploadResult::credentialRejected(401));
    h.settle();
    UploadCredential fresh = usableCredential();
    fresh.token = "token-2";
    // A new token replaces the rejected credential, and the drain sends again with it.
    h.setCredential(fresh);
    h.controller->noteCredentialChanged();
    EXPECT_TRUE(h.settle().connected);
    ASSERT_EQ(h.transport->count(), 2u);
    EXPECT_EQ(h.transport->credential(1).token, "token-2");
}

TEST_F(CaptureControllerDrainTest, OneChainHandlesAtMostTwentyResults) {
    std::vector<PendingPayload> pending;
    // 25 payloads, of which a chain handles 20, leaving 5.
    for (int i = 0; i < 25; ++i)
        pending.push_back(pendingPayload("p" + std::to_string(i), i));
    h.seedRuntime(pending);
    h.start();
    drainAndSettle();
    for (int i = 0; i < 20; ++i) {
        ASSERT_EQ(h.transport->count(), static_cast<size_t>(i + 1));
        EXPECT_EQ(h.transport->payload(i).completionLibrary.songCount, i);
        h.transport->answerLast(UploadResult::accepted());
        h.settle();
    }
    EXPECT_EQ(h.transport->count(), 20u);
    const auto status = h.settle();
    EXPECT_EQ(status.pending, 5);
    EXPECT_TRUE(status.connected);
    // A new drain sends the 21st.
    drainAndSettle();
    EXPECT_EQ(h.transport->count(), 21u);
}

TEST_F(CaptureControllerDrainTest, UnusableCredentialSendsNothingAndOnlyRefreshesConnected) {
    h.seedRuntime({pendingPayload("p", 1)});
    h.start();
    // A plain-HTTP credential set after start is unusable.
    h.setCredential(plainHttpCredential());
    drainAndSettle();
    EXPECT_EQ(h.transport->count(), 0u);
    EXPECT_FALSE(h.settle().connected);
    const auto statuses = h.delivered();
    // Exactly one status is published, showing disconnected.
    ASSERT_EQ(statuses.size(), 1u);
    EXPECT_FALSE(statuses[0].connected);
}

TEST_F(CaptureControllerDrainTest, AnswerForAPayloadRemovedByResetContinuesTheChain) {
    h.seedRuntime({pendingPayload("p", 1)});
    h.start();
    drainAndSettle();
    // Reset removes p while its upload is in flight.
    h.controller->reset();
    ASSERT_FALSE(h.settle().connected);
    h.transport->answerLast(UploadResult::accepted());
    const auto status = h.settle();
    // The continued drain looked at the credential again; nothing of the answer was kept.
    EXPECT_TRUE(status.connected);
    EXPECT_FALSE(status.lastUploadAt);
    EXPECT_TRUE(h.runtimeFile().pending.empty());
}

TEST_F(CaptureControllerDrainTest, StaleAnswerAfterResetDoesNotStartASecondUpload) {
    h.seedRuntime({pendingPayload("p", 1)});
    h.useInProcessWorker();
    h.library.setTracks({song("00000000000000A1", 1)});
    h.start();
    drainAndSettle();
    h.controller->reset();
    requestScan(h, "manual", true); // its baseline report goes out at once
    ASSERT_EQ(h.transport->count(), 2u);
    // The answer to the upload from before the reset; the one after the reset is still out, so
    // nothing new may start.
    h.transport->answer(0, UploadResult::accepted());
    h.settle();
    EXPECT_EQ(h.transport->count(), 2u) << "a second upload went out while one was in flight";

    h.transport->answer(1, UploadResult::accepted());
    const auto status = h.settle();
    EXPECT_EQ(status.pending, 0);
    EXPECT_EQ(status.lastUploadAt, h.nowSeconds());
}

TEST_F(CaptureControllerDrainTest, FailedSaveAfterAnAnswerKeepsThePayloadQueued) {
    h.seedRuntime({pendingPayload("p", 1)});
    h.start();
    drainAndSettle();
    std::optional<FileSizeLimit> diskFull(16);
    h.transport->answerLast(UploadResult::accepted());
    auto status = h.settle();
    EXPECT_EQ(status.pending, 1);
    EXPECT_FALSE(status.lastUploadAt);
    EXPECT_TRUE(startsWith(status.lastError, "Capture state write failed: runtime: "))
        << status.lastError;
    // Still queued and due, but not sent again in the same chain: it would only be sent again
    // at once, and again, while the disk refuses.
    EXPECT_EQ(h.transport->count(), 1u);

    diskFull.reset();
    h.controller->drain();
    h.settle();
    ASSERT_EQ(h.transport->count(), 2u);
    // The same payload is sent again after the failed save.
    EXPECT_EQ(h.transport->payload(1), h.transport->payload(0));
    h.transport->answerLast(UploadResult::accepted());
    status = h.settle();
    EXPECT_EQ(status.pending, 0);
    EXPECT_EQ(status.lastError, "");
    EXPECT_TRUE(h.runtimeFile().pending.empty());
}

TEST_F(CaptureControllerDrainTest, SuccessfulScanDrainsWhatTheWorkerQueued) {
    h.useInProcessWorker();
    h.library.setTracks({song("00000000000000A1", 1)});
    h.start();
    requestScan(h, "launch", false);
    ASSERT_EQ(h.transport->count(), 1u);
    const auto body = h.transport->payload(0);
    // The first scan's upload is a baseline report carrying the install ID.
    EXPECT_TRUE(body.completionLibrary.isBaseline);
    EXPECT_EQ(body.installID, h.settle().installID);

    // The play count rises from 1 to 3.
    h.library.setTracks({song("00000000000000A1", 3)});
    h.transport->answerLast(UploadResult::accepted());
    // 61 seconds, just past the 60-second interval, so the request runs at once.
    h.advance(61);
    requestScan(h, "library_changed", false);
    ASSERT_EQ(h.transport->count(), 2u);
    const auto deltas = h.transport->payload(1).completionLibrary.deltas;
    ASSERT_EQ(deltas.size(), 1u);
    EXPECT_EQ(deltas[0].playCountBefore, 1);
    // The delta report carries the play count before and after the change.
    EXPECT_EQ(deltas[0].playCountAfter, 3);
}
