/*
 * Pins down how the capture controller handles ratings sync, driven through a ControllerHarness:
 * availability answers create, keep, reset or delete the ratings file; answers to uploaded ratings
 * pages update the queue and the stored snapshot; and ratings pages share one upload chain with
 * reconcile payloads. Each test seeds state files, starts the controller, triggers work, then
 * calls settle to run the queued work and read the published status. The fake transport and
 * ratings clients hold each request until the test answers it, so the order of answer and settle
 * calls decides what the controller sees. The helpers below build seeded states and repeat the
 * common request, settle and answer rhythm.
 */
#include "CaptureControllerHarness.hpp"
#include "FileSizeLimit.hpp"

#include "core/common/FileIO.hpp"

#include <limits>

using namespace qb;
using namespace qb::test;

namespace {

// Seconds in an hour, used to express the six-hour gap that unforced availability checks must
// respect.
constexpr int64_t hour = 3600;

// Builds a ratings state that holds only the given queued pages, with every other field at its
// default, so a test can seed a queue without a baseline.
RatingsSyncState withPages(std::vector<PendingRatingsPayload> pages) {
    RatingsSyncState state;
    state.pending = std::move(pages);
    return state;
}

// A ratings state whose baseline the service acknowledged as `snapshot`.
RatingsSyncState acknowledged(const std::string& snapshot,
                              std::vector<PendingRatingsPayload> pages = {}) {
    RatingsSyncState state = withPages(std::move(pages));
    // One baseline entry plus equal local and server snapshot IDs make the state look already
    // acknowledged by the service; tests then answer a check with the same or another snapshot to
    // see whether the baseline survives.
    state.baseline = RatingBaseline{{"00000000000000A1", RatingState{80, false, true, 4}}};
    state.baselineSnapshotID = snapshot;
    state.serverBaselineSnapshotID = snapshot;
    state.userRated = 1;
    state.favourites = 1;
    return state;
}

// The scan triggers the fake worker recorded, in request order; a deferred scan shows up with a
// _trailing suffix on its trigger.
std::vector<std::string> triggersOf(const ControllerHarness& h) {
    return h.worker->triggers();
}

} // namespace

// Each test gets a fresh harness h, so state files, fakes and published statuses never carry over
// between tests.
class CaptureControllerRatingsTest : public ::testing::Test {
  protected:
    // Requests an availability check, settles so it reaches the fake ratings client, answers the
    // latest check, then settles again so the controller acts on the answer before the test
    // inspects anything.
    void checkAvailability(bool force, RatingsAvailabilityAnswer answer) {
        h.controller->refreshRatingsAvailability(force);
        h.settle();
        // Fails at once when no check went out, since answering a missing request would hide that;
        // being an ASSERT inside a helper, it only leaves this helper, not the calling test.
        ASSERT_GT(h.ratings->checkCount(), 0u);
        h.ratings->answerLastCheck(std::move(answer));
        h.settle();
    }
    // Starts an upload chain and lets its first request reach the fakes; the answer is left to the
    // test.
    void drainAndSettle() {
        h.controller->drain();
        h.settle();
    }
    // Accepts `count` uploads one at a time, a payload or a page, whichever was sent last; each
    // answer must be followed by exactly one new upload until the count is reached.
    void acceptInOrder(int count) {
        for (int i = 0; i < count; ++i) {
            // The harness log gets one entry per upload, so after i answers exactly i + 1 uploads
            // must have gone out: more would mean two requests in flight at once, fewer that the
            // chain stopped early.
            const auto events = h.log.events();
            ASSERT_EQ(events.size(), static_cast<size_t>(i + 1));
            // A reconcile payload logs with a post: prefix and is answered through the transport;
            // anything else is a ratings page, answered through the ratings client with an empty
            // snapshot.
            if (events.back().rfind("post:", 0) == 0)
                h.transport->answerLast(UploadResult::accepted());
            else
                h.ratings->answerLastPost(RatingsUploadResult::accepted(""));
            h.settle();
        }
    }
    ControllerHarness h;
};

// MARK: availability

TEST_F(CaptureControllerRatingsTest, SwitchedOffDeletesTheFileAndTheSummary) {
    // Two queued pages, so the deletion has real pending work to throw away.
    h.seedRatings(withPages({ratingsPage("p1", "change"), ratingsPage("p2", "change")}));
    h.useInProcessWorker();
    h.library.setTracks({song("00000000000000A1", 1, 60)});
    h.start();
    // The summary is present at first because the seeded file loads.
    ASSERT_TRUE(h.settle().ratings);

    // A negative forced answer must delete the file and publish exactly one status, and that
    // status carries no ratings summary.
    checkAvailability(true, RatingsAvailability{false, ""});
    EXPECT_FALSE(h.ratingsFileExists());
    EXPECT_FALSE(h.settle().ratings);
    const auto statuses = h.delivered();
    ASSERT_EQ(statuses.size(), 1u);
    EXPECT_FALSE(statuses[0].ratings);

    // Scans record nothing while ratings sync is off.
    h.controller->scan("launch", false);
    // Only the launch scan ran, and it did not recreate the file: scans record no ratings while
    // sync is off.
    h.settle();
    ASSERT_EQ(triggersOf(h).size(), 1u);
    EXPECT_FALSE(h.ratingsFileExists());
}

TEST_F(CaptureControllerRatingsTest, FirstPositiveAnswerCreatesTheFileAndForcesABaselineScan) {
    // The last scan is set five seconds before start, well inside the minimum scan interval, so
    // the baseline scan below can only run because it is forced.
    h.seedRuntime({}, {}, wholeSeconds(ControllerHarness::startTime) - 5);
    h.start();
    // Taken before the answer arrives: the file must store when the check started, not the later
    // time it was answered.
    const int64_t checkStart = h.nowSeconds();
    h.controller->refreshRatingsAvailability(true);
    h.settle();
    h.advance(7); // the answer comes later than the check started
    h.ratings->answerLastCheck(RatingsAvailability{true, ""});
    h.settle();

    ASSERT_TRUE(h.ratingsFileExists());
    const auto file = h.ratingsFile();
    EXPECT_EQ(file.lastAvailabilityCheckAt, checkStart);
    EXPECT_EQ(file.serverBaselineSnapshotID, "");
    EXPECT_TRUE(file.pending.empty());
    // An all-zero, all-empty summary: a newly created file has nothing queued and nothing synced
    // yet.
    const RatingsSyncSummary fresh{0, std::nullopt, 0, 0, false, ""};
    EXPECT_EQ(h.settle().ratings, fresh);
    // Published with the summary first, then the baseline scan, though the last scan was
    // only seconds ago.
    const auto statuses = h.delivered();
    ASSERT_GE(statuses.size(), 2u);
    EXPECT_EQ(statuses[0].ratings, fresh);
    EXPECT_FALSE(statuses[0].scanning);
    EXPECT_TRUE(statuses[1].scanning);
    // The forced scan carries the ratings_baseline trigger and is the only scan that ran.
    EXPECT_EQ(triggersOf(h), std::vector<std::string>{"ratings_baseline"});
}

TEST_F(CaptureControllerRatingsTest, BaselineScanQueuesPagesThatFollowTheReconcileUpload) {
    // A real scan runs in process, so the launch scan produces a reconcile report and the baseline
    // scan reads both library tracks.
    h.useInProcessWorker();
    h.library.setTracks({song("00000000000000A1", 2, 80), song("00000000000000A2", 0, 20)});
    h.start();
    h.controller->scan("launch", false);
    h.settle();
    // The launch report is the single upload; answering it empties the reconcile queue before
    // ratings sync is turned on.
    ASSERT_EQ(h.transport->count(), 1u);
    h.transport->answerLast(UploadResult::accepted());
    h.settle();

    // Only three seconds after the launch scan, yet the baseline scan below still runs because it
    // is forced past the minimum interval.
    h.advance(3);
    checkAvailability(true, RatingsAvailability{true, ""});
    EXPECT_EQ(triggersOf(h), (std::vector<std::string>{"launch", "ratings_baseline"}));
    // The scan's report goes first; the baseline page follows in the same chain.
    ASSERT_EQ(h.transport->count(), 2u);
    EXPECT_EQ(h.ratings->postCount(), 0u);
    h.transport->answerLast(UploadResult::accepted());
    h.settle();
    // The page is posted only after the report was accepted, keeping a single request in flight
    // per chain.
    ASSERT_EQ(h.ratings->postCount(), 1u);
    const auto page = h.ratings->payload(0);
    EXPECT_TRUE(page.isBaseline());
    // One entry per library track: two tracks give two entries.
    EXPECT_EQ(page.entries.size(), 2u);
    EXPECT_EQ(page.installID, h.settle().installID);

    // Accepting with snapshot S marks the baseline as sent and leaves the ratings queue empty.
    h.ratings->answerLastPost(RatingsUploadResult::accepted("S1"));
    const auto status = h.settle();
    ASSERT_TRUE(status.ratings);
    EXPECT_TRUE(status.ratings->baselineSent);
    EXPECT_EQ(status.ratings->pending, 0);
}

TEST_F(CaptureControllerRatingsTest, LostBaselineIsDiscardedAndSentAgain) {
    // The service acknowledged Y earlier, and a change page built on that baseline waits in the
    // queue.
    h.seedRatings(acknowledged("Y", {ratingsPage("c1", "change")}));
    h.start();
    // The service now reports X, which differs from Y, and no queued baseline page explains the
    // difference.
    checkAvailability(true, RatingsAvailability{true, "X"});
    const auto file = h.ratingsFile();
    // The local baseline, its snapshot and the change pages built on it are all dropped; only the
    // server's ID X is kept for the next comparison.
    EXPECT_FALSE(file.baseline);
    EXPECT_EQ(file.baselineSnapshotID, "");
    EXPECT_TRUE(file.pending.empty());
    EXPECT_EQ(file.serverBaselineSnapshotID, "X");
    // A successful check stamps its time even when it discards state.
    EXPECT_EQ(file.lastAvailabilityCheckAt, h.nowSeconds());
    // A forced baseline scan rebuilds the baseline instead of sending the dropped change page, so
    // no page was posted.
    EXPECT_EQ(triggersOf(h), std::vector<std::string>{"ratings_baseline"});
    EXPECT_EQ(h.ratings->postCount(), 0u);
}

TEST_F(CaptureControllerRatingsTest, QueuedBaselinePageExplainsAMismatch) {
    // The waiting page is a baseline page, which accounts for the service reporting a snapshot
    // other than Y.
    h.seedRatings(acknowledged("Y", {ratingsPage("b1", "baseline")}));
    h.start();
    checkAvailability(true, RatingsAvailability{true, "X"});
    const auto file = h.ratingsFile();
    // Nothing is discarded: the baseline, its ID Y and the page all stay, and only the server ID
    // is updated.
    EXPECT_TRUE(file.baseline);
    EXPECT_EQ(file.baselineSnapshotID, "Y");
    EXPECT_EQ(file.pending.size(), 1u);
    EXPECT_EQ(file.serverBaselineSnapshotID, "X");
    EXPECT_TRUE(triggersOf(h).empty());
    // Instead of a scan, the drain starts with the waiting page.
    ASSERT_EQ(h.ratings->postCount(), 1u);
    EXPECT_EQ(h.ratings->payload(0).syncID, "b1");
}

TEST_F(CaptureControllerRatingsTest, MatchingSnapshotKeepsTheBaselineAndDrains) {
    // The service reports the same Y, so the baseline is kept and the queued change page goes out.
    h.seedRatings(acknowledged("Y", {ratingsPage("c1", "change")}));
    h.start();
    checkAvailability(true, RatingsAvailability{true, "Y"});
    EXPECT_TRUE(h.ratingsFile().baseline);
    EXPECT_TRUE(triggersOf(h).empty());
    ASSERT_EQ(h.ratings->postCount(), 1u);
    EXPECT_EQ(h.ratings->payload(0).syncID, "c1");
}

TEST_F(CaptureControllerRatingsTest, BaselineScanWhilePausedIsDropped) {
    h.start();
    // Paused before the answer: the file is still created, but the baseline scan is neither run
    // nor deferred as a delayed call.
    h.controller->setPaused(true);
    checkAvailability(true, RatingsAvailability{true, ""});
    EXPECT_TRUE(h.ratingsFileExists());
    EXPECT_TRUE(triggersOf(h).empty());
    EXPECT_EQ(h.delayedCount(), 0u);
}

TEST_F(CaptureControllerRatingsTest, BaselineScanDuringAnUploadBecomesATrailingScan) {
    // One due reconcile payload; its upload is in flight when the availability answer arrives.
    h.seedRuntime({pendingPayload("p", 1)});
    h.start();
    drainAndSettle();
    checkAvailability(true, RatingsAvailability{true, ""});
    EXPECT_TRUE(triggersOf(h).empty());
    // The baseline scan is deferred by a single delayed call instead of running during the upload.
    ASSERT_EQ(h.delayedCount(), 1u);
    h.transport->answerLast(UploadResult::accepted());
    // Firing the delayed call after the upload was answered runs the scan under the trailing form
    // of its trigger.
    h.fire(0);
    EXPECT_EQ(triggersOf(h), std::vector<std::string>{"ratings_baseline_trailing"});
}

TEST_F(CaptureControllerRatingsTest, UnforcedChecksWaitSixHoursAfterASuccessfulOne) {
    // Age of the last successful check paired with how many unforced checks go out: 6 hours minus
    // one second is the oldest age that still suppresses, and exactly 6 hours lets the check
    // through.
    const std::pair<int64_t, size_t> cases[] = {
        {3 * hour, 0}, {6 * hour - 1, 0}, {6 * hour, 1}, {7 * hour, 1}};
    for (const auto& [age, checks] : cases) {
        // A fresh harness per case, so check counts start at zero each time.
        ControllerHarness local;
        RatingsSyncState state;
        state.lastAvailabilityCheckAt = local.nowSeconds() - age;
        local.seedRatings(state);
        local.start();
        local.controller->refreshRatingsAvailability(false);
        local.settle();
        EXPECT_EQ(local.ratings->checkCount(), checks) << age;
        // A forced check goes out at every age, adding one to the count.
        local.controller->refreshRatingsAvailability(true);
        local.settle();
        EXPECT_EQ(local.ratings->checkCount(), checks + 1) << "forced, " << age;
    }
}

TEST_F(CaptureControllerRatingsTest, WithoutAReadableFileEveryCheckGoesOut) {
    h.start();
    // No ratings file yet: both unforced checks go out, since the six-hour gap needs a stored
    // check time.
    h.controller->refreshRatingsAvailability(false);
    h.controller->refreshRatingsAvailability(false);
    h.settle();
    EXPECT_EQ(h.ratings->checkCount(), 2u);

    // A file that does not parse counts as having no check time, so the third unforced check goes
    // out too.
    writeFile(h.ratingsStore().fileURL(), "{");
    h.controller->refreshRatingsAvailability(false);
    h.settle();
    EXPECT_EQ(h.ratings->checkCount(), 3u);

    // A check time at the int64 minimum, so its difference from now does not fit in int64; the
    // unforced check must still go out.
    RatingsSyncState absurd;
    absurd.lastAvailabilityCheckAt = std::numeric_limits<int64_t>::min();
    h.seedRatings(absurd);
    h.controller->refreshRatingsAvailability(false);
    h.settle();
    EXPECT_EQ(h.ratings->checkCount(), 4u);
}

TEST_F(CaptureControllerRatingsTest, FailedCheckChangesNothingAndDoesNotCount) {
    RatingsSyncState state = acknowledged("Y");
    // Seven hours old, so the unforced check below is due.
    state.lastAvailabilityCheckAt = h.nowSeconds() - 7 * hour;
    h.seedRatings(state);
    h.start();
    // File bytes before the failed answer, compared byte for byte afterwards.
    const std::string before = readFile(h.ratingsStore().fileURL());
    // An unforced check answered with an error.
    checkAvailability(false, RatingsAvailabilityError{"http_500"});
    EXPECT_EQ(readFile(h.ratingsStore().fileURL()), before);
    // A failed check publishes nothing.
    EXPECT_TRUE(h.delivered().empty());
    // The failed check stamped no time, so another unforced check still goes out, making two in
    // total.
    h.controller->refreshRatingsAvailability(false);
    h.settle();
    EXPECT_EQ(h.ratings->checkCount(), 2u);
}

TEST_F(CaptureControllerRatingsTest, NoCheckWithoutTransportOrUsableCredential) {
    // A plain-HTTP credential counts as unusable, so even a forced check is not sent.
    h.setCredential(plainHttpCredential());
    h.start();
    h.controller->refreshRatingsAvailability(true);
    h.settle();
    EXPECT_EQ(h.ratings->checkCount(), 0u);

    ControllerHarness off;
    // The second harness is started with start(false); there neither a forced check nor a drain
    // produces an availability check.
    off.start(false);
    off.controller->refreshRatingsAvailability(true);
    off.controller->drain();
    off.settle();
    EXPECT_EQ(off.ratings->checkCount(), 0u);
}

TEST_F(CaptureControllerRatingsTest, UnreadableFileStopsAPositiveAnswer) {
    // An unparsable ratings file is in place before start.
    writeFile(h.ratingsStore().fileURL(), "not json");
    h.start();
    checkAvailability(true, RatingsAvailability{true, ""});
    // A positive answer leaves the bad file untouched, runs no scan and publishes nothing.
    EXPECT_EQ(readFile(h.ratingsStore().fileURL()), "not json");
    EXPECT_TRUE(triggersOf(h).empty());
    EXPECT_TRUE(h.delivered().empty());
}

TEST_F(CaptureControllerRatingsTest, CredentialChangeDrainsBeforeTheForcedCheck) {
    // One due payload, a fresh check time and no credential at start.
    h.seedRuntime({pendingPayload("p", 1)});
    RatingsSyncState state;
    state.lastAvailabilityCheckAt = h.nowSeconds(); // a forced check ignores it
    h.seedRatings(state);
    h.setCredential(std::nullopt);
    h.start();
    // Without a credential the status shows disconnected and nothing was sent.
    EXPECT_FALSE(h.settle().connected);
    h.setCredential(usableCredential());
    // The new credential first drains the queued payload and only then sends a forced availability
    // check, despite the fresh check time; the log shows that order.
    h.controller->noteCredentialChanged();
    EXPECT_TRUE(h.settle().connected);
    EXPECT_EQ(h.log.events(), (std::vector<std::string>{"post:1", "availability"}));
}

// MARK: page answers

TEST_F(CaptureControllerRatingsTest, AcceptedPageStoresTheServiceSnapshotAndTheChainGoesOn) {
    // Two baseline pages plus a stale error, to see the error cleared by a successful answer.
    RatingsSyncState state =
        withPages({ratingsPage("p1", "baseline"), ratingsPage("p2", "baseline")});
    state.lastError = "old";
    h.seedRatings(state);
    h.start();
    // Time the chain started; lastSyncedAt must hold this, not the later answer time.
    const int64_t startedAt = h.nowSeconds();
    drainAndSettle();
    ASSERT_EQ(h.ratings->postCount(), 1u);
    EXPECT_EQ(h.ratings->payload(0).syncID, "p1");
    // The answer arrives four seconds after the page went out.
    h.advance(4);
    h.ratings->answerLastPost(RatingsUploadResult::accepted("S"));
    h.settle();

    auto file = h.ratingsFile();
    EXPECT_EQ(file.serverBaselineSnapshotID, "S");
    EXPECT_EQ(file.lastSyncedAt, startedAt);
    EXPECT_EQ(file.lastError, "");
    ASSERT_EQ(file.pending.size(), 1u);
    // Settling again shows the second page already in flight as part of the same chain.
    auto status = h.settle();
    EXPECT_TRUE(status.ratings->baselineSent);
    EXPECT_EQ(status.ratings->pending, 1);
    ASSERT_EQ(h.ratings->postCount(), 2u);
    EXPECT_EQ(h.ratings->payload(1).syncID, "p2");

    // An answer without a snapshot leaves the stored one.
    h.ratings->answerLastPost(RatingsUploadResult::accepted(""));
    h.settle();
    file = h.ratingsFile();
    EXPECT_EQ(file.serverBaselineSnapshotID, "S");
    EXPECT_TRUE(file.pending.empty());
    // No time passed since the second page went out, so its send time and now agree.
    EXPECT_EQ(file.lastSyncedAt, h.nowSeconds());
}

TEST_F(CaptureControllerRatingsTest, FailedSaveAfterAnAnswerKeepsThePageQueued) {
    // Two pages, so the test can see whether the chain moves past the first.
    h.seedRatings(withPages({ratingsPage("p1", "change"), ratingsPage("p2", "change")}));
    h.start();
    drainAndSettle();
    // Makes the save that follows the answer fail until the object is reset below.
    std::optional<FileSizeLimit> diskFull(16);
    h.ratings->answerLastPost(RatingsUploadResult::accepted("S"));
    auto status = h.settle();
    // The write error is reported with a ratings prefix on the general status.
    EXPECT_TRUE(status.lastError.rfind("Capture state write failed: ratings: ", 0) == 0)
        << status.lastError;
    // What the menu shows is what the file says, not the copy that could not be saved.
    EXPECT_EQ(status.ratings->pending, 2);
    // Not sent again in the same chain, and the chain does not go on to the next page.
    EXPECT_EQ(h.ratings->postCount(), 1u);

    diskFull.reset();
    // With writes working again, the next drain sends p1 again, since the file still holds it.
    drainAndSettle();
    ASSERT_EQ(h.ratings->postCount(), 2u);
    EXPECT_EQ(h.ratings->payload(1).syncID, "p1");
}

TEST_F(CaptureControllerRatingsTest, RejectedPageIsDroppedAndTheNextFollows) {
    h.seedRatings(withPages({ratingsPage("p1", "change"), ratingsPage("p2", "change")}));
    h.start();
    drainAndSettle();
    // A 413 is a permanent rejection: the page is dropped, the error names the code, and the chain
    // moves on to p2.
    h.ratings->answerLastPost(RatingsUploadResult::permanentRejected(413));
    const auto status = h.settle();
    EXPECT_EQ(status.ratings->lastError, "ratings_rejected_413");
    EXPECT_EQ(status.ratings->pending, 1);
    EXPECT_EQ(h.ratingsFile().pending.at(0).payload.syncID, "p2");
    ASSERT_EQ(h.ratings->postCount(), 2u);
    EXPECT_EQ(h.ratings->payload(1).syncID, "p2");
}

TEST_F(CaptureControllerRatingsTest, TransientFailuresBackOffPerPage) {
    // A reconcile payload due ten hours from now stays out of every pass, so only the ratings page
    // is ever sent.
    h.seedRatings(withPages({ratingsPage("p1", "change")}));
    h.seedRuntime({pendingPayload("later", 1, h.nowSeconds() + 10 * hour)});
    h.start();
    // Backoff after the first, second and third transient failures, counted from when each pass
    // started.
    const int64_t delays[] = {2, 4, 8};
    for (int pass = 0; pass < 3; ++pass) {
        const int64_t startedAt = h.nowSeconds();
        drainAndSettle();
        ASSERT_EQ(h.ratings->postCount(), static_cast<size_t>(pass + 1));
        // The answer comes one second after the pass started; the backoff still counts from the
        // start.
        h.advance(1);
        h.ratings->answerLastPost(RatingsUploadResult::transient("http_503"));
        h.settle();
        const auto page = h.ratingsFile().pending.at(0);
        EXPECT_EQ(page.attempts, pass + 1);
        EXPECT_EQ(page.nextAttemptAt, startedAt + delays[pass]);
        // Not due: a drain before its time sends nothing.
        drainAndSettle();
        EXPECT_EQ(h.ratings->postCount(), static_cast<size_t>(pass + 1));
        // Jump to the exact due time so the next pass sends again.
        h.setNow(static_cast<double>(page.nextAttemptAt));
    }
    EXPECT_EQ(h.settle().ratings->lastError, "http_503");
    // No reconcile upload ever happened, since the other payload never became due.
    EXPECT_EQ(h.transport->count(), 0u);
}

TEST_F(CaptureControllerRatingsTest, RejectedCredentialKeepsThePageAndStopsTheChain) {
    // p1 gets extra arguments 0 and 2, so the later equality check would see any change made to
    // it.
    h.seedRatings(withPages({ratingsPage("p1", "change", 0, 2), ratingsPage("p2", "change")}));
    h.start();
    drainAndSettle();
    // A 401 on a ratings page, unlike on a reconcile payload, keeps the status connected and
    // leaves the harness's rejection counter at zero.
    h.ratings->answerLastPost(RatingsUploadResult::credentialRejected(401));
    const auto status = h.settle();
    EXPECT_EQ(status.ratings->lastError, "ratings_credential_401");
    EXPECT_TRUE(status.connected);
    EXPECT_EQ(h.credentialRejections, 0);
    const auto file = h.ratingsFile();
    ASSERT_EQ(file.pending.size(), 2u);
    EXPECT_EQ(file.pending[0], ratingsPage("p1", "change", 0, 2));
    EXPECT_EQ(h.ratings->postCount(), 1u);
}

TEST_F(CaptureControllerRatingsTest, UnavailableAnswerDeletesTheFileAndEndsTheChain) {
    h.seedRatings(withPages({ratingsPage("p1", "change"), ratingsPage("p2", "change")}));
    // A reconcile payload due five seconds from now.
    h.seedRuntime({pendingPayload("soon", 1, h.nowSeconds() + 5)});
    h.start();
    drainAndSettle();
    ASSERT_EQ(h.ratings->postCount(), 1u);
    h.advance(10); // the reconcile payload is due now, but the chain is over
    h.ratings->answerLastPost(RatingsUploadResult::unavailable());
    const auto status = h.settle();
    // The unavailable answer deletes the file, clears the summary and ends the chain: neither the
    // now-due payload nor p2 is sent.
    EXPECT_FALSE(h.ratingsFileExists());
    EXPECT_FALSE(status.ratings);
    EXPECT_EQ(h.transport->count(), 0u);
    EXPECT_EQ(h.ratings->postCount(), 1u);
}

TEST_F(CaptureControllerRatingsTest, AnswerForAPageNoLongerQueuedWritesNothing) {
    h.seedRatings(withPages({ratingsPage("p1", "change")}));
    h.start();
    drainAndSettle();
    ASSERT_EQ(h.ratings->postCount(), 1u);
    // Meanwhile the queue was replaced (as a lost-baseline answer or a new worker would).
    RatingsSyncState replaced = acknowledged("Z", {ratingsPage("q1", "change")});
    // Overwrites the file while p1 is still in flight.
    h.seedRatings(replaced);
    // Bytes of the replaced file, which must survive the stale answer.
    const std::string bytes = readFile(h.ratingsStore().fileURL());
    // The answer is for p1, which the current queue no longer holds.
    h.ratings->answerLastPost(RatingsUploadResult::accepted("S"));
    const auto status = h.settle();
    // The file is untouched, and the status shows the replacement's summary.
    EXPECT_EQ(readFile(h.ratingsStore().fileURL()), bytes);
    EXPECT_EQ(status.ratings, replaced.summary());
    // The chain went on to the page that is queued now.
    ASSERT_EQ(h.ratings->postCount(), 2u);
    EXPECT_EQ(h.ratings->payload(1).syncID, "q1");
}

TEST_F(CaptureControllerRatingsTest, AnswerAfterTheFileTurnedUnreadableOnlyClearsTheSummary) {
    h.seedRatings(withPages({ratingsPage("p1", "change")}));
    h.start();
    drainAndSettle();
    // The file is corrupted while p1 is in flight.
    writeFile(h.ratingsStore().fileURL(), "broken");
    h.ratings->answerLastPost(RatingsUploadResult::accepted(""));
    // The answer only drops the summary; the broken bytes stay as they are.
    EXPECT_FALSE(h.settle().ratings);
    EXPECT_EQ(readFile(h.ratingsStore().fileURL()), "broken");
}

// MARK: one chain for both queues

TEST_F(CaptureControllerRatingsTest, PagesFollowDueReconcilePayloadsInTheSameChain) {
    // Two due reconcile payloads plus two ratings pages, all served by one chain.
    h.seedRuntime({pendingPayload("r1", 1), pendingPayload("r2", 2)});
    h.seedRatings(withPages({ratingsPage("p1", "change"), ratingsPage("p2", "change")}));
    h.start();
    drainAndSettle();
    // All four are answered one at a time; the log shows the reconcile payloads before the pages.
    ASSERT_NO_FATAL_FAILURE(acceptInOrder(4));
    EXPECT_EQ(h.log.events(), (std::vector<std::string>{"post:1", "post:2", "page:p1", "page:p2"}));
    const auto status = h.settle();
    EXPECT_EQ(status.pending, 0);
    EXPECT_EQ(status.ratings->pending, 0);
}

TEST_F(CaptureControllerRatingsTest, PagesCountTowardsTheTwentyResultsOfAChain) {
    // 19 reconcile payloads plus 3 pages: a chain takes 20 results, so after the 19 payloads only
    // p1 goes out and two pages remain queued.
    std::vector<PendingPayload> payloads;
    for (int i = 0; i < 19; ++i)
        payloads.push_back(pendingPayload("r" + std::to_string(i), i));
    h.seedRuntime(payloads);
    h.seedRatings(withPages(
        {ratingsPage("p1", "change"), ratingsPage("p2", "change"), ratingsPage("p3", "change")}));
    h.start();
    drainAndSettle();
    ASSERT_NO_FATAL_FAILURE(acceptInOrder(20));
    EXPECT_EQ(h.transport->count(), 19u);
    EXPECT_EQ(h.ratings->postCount(), 1u);
    EXPECT_EQ(h.settle().ratings->pending, 2);
}

TEST_F(CaptureControllerRatingsTest, StaleRatingsAnswerAfterResetDoesNotEndANewerUpload) {
    h.seedRatings(withPages({ratingsPage("p1", "change")}));
    // An empty reconcile queue, so only the ratings page is in flight.
    h.seedRuntime({});
    h.start();
    drainAndSettle();
    ASSERT_EQ(h.ratings->postCount(), 1u);
    // Reset while p1 is still in flight.
    h.controller->reset();
    // The fake worker now writes a fresh due payload into the runtime file, as a scan would.
    h.worker->setBody([&](const std::string&) {
        auto state = h.runtimeFile();
        state.pending = {pendingPayload("fresh", 7)};
        state.lastSuccessfulScanAt = h.nowSeconds();
        h.runtimeStore().save(state);
        return CaptureWorkerResult{true, "", std::nullopt};
    });
    // A forced scan whose payload upload starts while p1's answer is still outstanding.
    h.controller->scan("manual", true);
    h.settle();
    ASSERT_EQ(h.transport->count(), 1u);
    // A late answer for p1 from before the reset.
    h.ratings->answerLastPost(RatingsUploadResult::accepted(""));
    h.settle();
    // Had the stale answer ended the upload, the same payload would have gone out again.
    EXPECT_EQ(h.transport->count(), 1u);
    h.transport->answerLast(UploadResult::accepted());
    EXPECT_EQ(h.settle().pending, 0);
}

TEST_F(CaptureControllerRatingsTest, ScanEndReloadsTheSummaryTheWorkerLeft) {
    h.start();
    // The worker writes a ratings file during the scan; with no credential the following drain
    // sends nothing, so the summary can only come from reloading state after the scan.
    RatingsSyncState written = withPages({ratingsPage("w1", "baseline")});
    h.worker->setBody([&](const std::string&) {
        h.seedRatings(written);
        return CaptureWorkerResult{true, "", std::nullopt};
    });
    h.setCredential(std::nullopt);
    h.controller->scan("launch", false);
    EXPECT_EQ(h.settle().ratings, written.summary());
}
