/*
 * Builds one CaptureController in a temporary state directory and surrounds it with fakes that
 * record each request and keep each transport completion until the test answers it, so the test
 * decides when and how every reconcile post, availability check and ratings page ends. Time comes
 * from a settable clock. Delayed work is stored until fire() submits it. Main-thread deliveries
 * wait in a ManualExecutor until delivered() runs them. The worker returns a scripted or default
 * result, or after useInProcessWorker() runs a CaptureScanWorker over FakeLibrary stamped with the
 * test clock. Both transports write to one EventLog, so a test can check the order of requests
 * across them.
 */
#pragma once

// Test doubles around one CaptureController: a hand-driven clock, main thread, delay
// scheduler and transports, and a worker that is either the in-process capture pass or a
// script. Shared by the controller's test files.

#include "TestStateLock.hpp"
#include "TestSupport.hpp"
#include "core/common/CaptureError.hpp"
#include "core/common/ManualExecutor.hpp"
#include "core/service/CaptureController.hpp"
#include "core/worker/CaptureScanWorker.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <mutex>

namespace qb::test {

// Every request the fakes saw, in order, e.g. "post:3", "availability", "page:sync-a".
class EventLog {
  public:
    // Fakes are called from whatever thread the controller uses while the test reads from its own,
    // hence the lock; events() hands back a copy that later additions do not change.
    void add(std::string event) {
        std::lock_guard lock(mutex_);
        events_.push_back(std::move(event));
    }
    std::vector<std::string> events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<std::string> events_;
};

// A library whose songs the test edits between scans.
class FakeLibrary : public MusicLibraryScanning {
  public:
    LibraryScan scan() override {
        std::lock_guard lock(mutex_);
        // Throws before reading any tracks; setUnavailable(false) lets the next scan succeed again
        // with whatever tracks were set.
        if (unavailable_) throw CaptureError::libraryUnavailable("library gone");
        LibraryScan result;
        result.tracks = tracks_;
        // Derived from the list, e.g. three songs set gives a trackCount of 3.
        result.metrics.trackCount = static_cast<int64_t>(tracks_.size());
        result.libraries = libraries_;
        return result;
    }
    void setTracks(std::vector<LibraryTrack> tracks) {
        std::lock_guard lock(mutex_);
        tracks_ = std::move(tracks);
    }
    // What the scan says of each library it read, or could not read.
    void setLibraries(std::vector<LibraryReadout> libraries) {
        std::lock_guard lock(mutex_);
        libraries_ = std::move(libraries);
    }
    void setUnavailable(bool value) {
        std::lock_guard lock(mutex_);
        unavailable_ = value;
    }

  private:
    std::mutex mutex_;
    std::vector<LibraryTrack> tracks_;
    std::vector<LibraryReadout> libraries_;
    bool unavailable_ = false;
};

// Artist and title come from the ID, so song("a", 3) is "Artist a" / "Title a" with 3 plays,
// rating 0 and a fixed 200000 ms duration.
inline LibraryTrack song(const std::string& persistentID, int64_t playCount, int64_t rating = 0) {
    LibraryTrack track;
    track.persistentID = persistentID;
    track.artist = "Artist " + persistentID;
    track.album = "Album";
    track.title = "Title " + persistentID;
    track.durationMS = 200000;
    track.playCount = playCount;
    track.rating = rating;
    return track;
}

// Records each trigger and runs `body` for it (by default a successful pass that writes nothing).
class TestWorker : public CaptureWorkerRunning {
  public:
    using Body = std::function<CaptureWorkerResult(const std::string& trigger)>;

    CaptureWorkerResult run(const std::string& trigger) override {
        // The body is copied under the lock and called outside it, so a body can run long or call
        // setBody without blocking triggers() or deadlocking.
        Body current;
        {
            std::lock_guard lock(mutex_);
            triggers_.push_back(trigger);
            current = body_;
        }
        // With no body set, every trigger gets this default result.
        if (!current) return {true, "", std::nullopt};
        return current(trigger);
    }
    void setBody(Body body) {
        std::lock_guard lock(mutex_);
        body_ = std::move(body);
    }
    std::vector<std::string> triggers() const {
        std::lock_guard lock(mutex_);
        return triggers_;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<std::string> triggers_;
    Body body_;
};

// Keeps every reconcile post; the test answers it later from its own thread.
class FakeReconcileTransport : public ReconcileTransport {
  public:
    explicit FakeReconcileTransport(EventLog& log) : log_(log) {}

    void post(const ReconcilePayload& payload, const UploadCredential& credential,
              std::function<void(UploadResult)> completion) override {
        std::lock_guard lock(mutex_);
        posts_.push_back({payload, credential, std::move(completion)});
        // The song count is the marker pendingPayload sets, so seeded payloads 3 and 5 appear as
        // "post:3" and "post:5".
        log_.add("post:" + std::to_string(payload.completionLibrary.songCount));
    }
    size_t count() const {
        std::lock_guard lock(mutex_);
        return posts_.size();
    }
    ReconcilePayload payload(size_t index) const {
        std::lock_guard lock(mutex_);
        return posts_.at(index).payload;
    }
    UploadCredential credential(size_t index) const {
        std::lock_guard lock(mutex_);
        return posts_.at(index).credential;
    }
    void answer(size_t index, UploadResult result) {
        std::function<void(UploadResult)> completion;
        {
            std::lock_guard lock(mutex_);
            // Taken out under the lock and called outside it, so a completion that makes the
            // controller post again can re-enter post() without deadlocking on this mutex.
            completion = std::move(posts_.at(index).completion);
        }
        // ASSERT_TRUE returns from this void method on failure, so an empty completion is never
        // called.
        ASSERT_TRUE(completion) << "post " << index << " answered twice";
        completion(std::move(result));
    }
    // With no posts, count() - 1 wraps to the largest size_t and at() throws std::out_of_range.
    void answerLast(UploadResult result) { answer(count() - 1, std::move(result)); }

  private:
    struct Post {
        ReconcilePayload payload;
        UploadCredential credential;
        std::function<void(UploadResult)> completion;
    };
    EventLog& log_;
    mutable std::mutex mutex_;
    std::vector<Post> posts_;
};

// Keeps every availability check and ratings page post until the test answers it.
class FakeRatingsTransport : public RatingsTransport {
  public:
    explicit FakeRatingsTransport(EventLog& log) : log_(log) {}

    // The credential is not kept here, unlike the reconcile fake, so tests can check only how many
    // checks were made and answer them.
    void availability(const UploadCredential&,
                      std::function<void(RatingsAvailabilityAnswer)> completion) override {
        std::lock_guard lock(mutex_);
        checks_.push_back(std::move(completion));
        log_.add("availability");
    }
    void post(const RatingsPayload& payload, const UploadCredential&,
              std::function<void(RatingsUploadResult)> completion) override {
        std::lock_guard lock(mutex_);
        posts_.push_back({payload, std::move(completion)});
        log_.add("page:" + payload.syncID);
    }
    size_t checkCount() const {
        std::lock_guard lock(mutex_);
        return checks_.size();
    }
    size_t postCount() const {
        std::lock_guard lock(mutex_);
        return posts_.size();
    }
    RatingsPayload payload(size_t index) const {
        std::lock_guard lock(mutex_);
        return posts_.at(index).first;
    }
    void answerCheck(size_t index, RatingsAvailabilityAnswer answer) {
        std::function<void(RatingsAvailabilityAnswer)> completion;
        {
            std::lock_guard lock(mutex_);
            // Same pattern as FakeReconcileTransport::answer: take out under the lock, call
            // outside it.
            completion = std::move(checks_.at(index));
        }
        ASSERT_TRUE(completion) << "check " << index << " answered twice";
        completion(std::move(answer));
    }
    void answerLastCheck(RatingsAvailabilityAnswer answer) {
        answerCheck(checkCount() - 1, std::move(answer));
    }
    void answerPost(size_t index, RatingsUploadResult result) {
        std::function<void(RatingsUploadResult)> completion;
        {
            std::lock_guard lock(mutex_);
            completion = std::move(posts_.at(index).second);
        }
        ASSERT_TRUE(completion) << "page " << index << " answered twice";
        completion(std::move(result));
    }
    void answerLastPost(RatingsUploadResult result) {
        answerPost(postCount() - 1, std::move(result));
    }

  private:
    EventLog& log_;
    mutable std::mutex mutex_;
    std::vector<std::function<void(RatingsAvailabilityAnswer)>> checks_;
    std::vector<std::pair<RatingsPayload, std::function<void(RatingsUploadResult)>>> posts_;
};

inline UploadCredential usableCredential() {
    // Differs from plainHttpCredential only in the https scheme of the service address.
    return {"token-1", "https://svc.example", 1, "acct", "a@example.com"};
}

inline UploadCredential plainHttpCredential() {
    return {"token-1", "http://svc.example", 1, "acct", "a@example.com"};
}

// A queued reconcile payload; `marker` is its song count, which names it in the event log.
inline PendingPayload pendingPayload(const std::string& id, int64_t marker,
                                     int64_t nextAttemptAt = 0, int64_t attempts = 0) {
    PendingPayload entry;
    entry.id = id;
    entry.payload.installID = "seeded-install";
    entry.payload.completionLibrary.observedAt = 1000;
    // The marker is the song count, so pendingPayload("p1", 7) is logged as "post:7" when the
    // controller sends it.
    entry.payload.completionLibrary.songCount = marker;
    entry.queuedAt = 1000;
    entry.attempts = attempts;
    entry.nextAttemptAt = nextAttemptAt;
    return entry;
}

inline PendingRatingsPayload ratingsPage(const std::string& syncID, const std::string& kind,
                                         int64_t nextAttemptAt = 0, int64_t attempts = 0) {
    PendingRatingsPayload page;
    page.payload.installID = "seeded-install";
    page.payload.syncID = syncID;
    page.payload.kind = kind;
    // ratingsPage("sync-a", k) gets snapshot "snap-sync-a" and is logged as "page:sync-a" when
    // posted.
    page.payload.snapshotID = "snap-" + syncID;
    page.payload.observedAt = 1000;
    page.attempts = attempts;
    page.nextAttemptAt = nextAttemptAt;
    return page;
}

// One call to the controller's delay scheduler: the delay it asked for and the work to submit when
// the test fires it.
struct DelayedSubmission {
    double seconds = 0;
    std::function<void()> submit;
};

class ControllerHarness {
  public:
    // The clock starts here; setNow and advance move it, and nothing else does.
    static constexpr double startTime = 1'700'000'000.0;
    // seedRuntime writes this as the install ID of every seeded runtime state.
    static constexpr const char* seededInstallID = "0f1e2d3c-4b5a-4697-8877-665544332211";

    TempDir dir;
    EventLog log;
    FakeLibrary library;
    std::shared_ptr<TestWorker> worker = std::make_shared<TestWorker>();
    std::shared_ptr<TestStateLock> stateLock = std::make_shared<TestStateLock>();
    std::shared_ptr<FakeReconcileTransport> transport =
        std::make_shared<FakeReconcileTransport>(log);
    std::shared_ptr<FakeRatingsTransport> ratings = std::make_shared<FakeRatingsTransport>(log);
    ManualExecutor mainThread;
    // Counts calls to the credential-rejected callback.
    std::atomic<int> credentialRejections{0};
    // Set once any rejection callback runs off the controller's work queue.
    std::atomic<bool> rejectionOffQueue{false};
    std::shared_ptr<CaptureController> controller;

    // Builds the controller; call after seeding any state files.
    void start(bool withRatings = true) {
        CaptureController::Options options;
        options.stateDirectory = dir.path();
        options.worker = worker;
        options.stateLock = stateLock;
        options.transport = transport;
        // Without ratings the option stays unset, so `ratings` receives nothing from this
        // controller.
        if (withRatings) options.ratingsTransport = ratings;
        // Read under a lock because the controller may ask from its own thread while the test
        // calls setCredential.
        options.credentialProvider = [this] {
            std::lock_guard lock(credentialMutex_);
            return credential_;
        };
        options.mainExecutor = mainThread.executor();
        // Every time the controller reads comes from clock_, so time moves only when the test
        // moves it.
        options.clock = [this] { return clock_.load(); };
        // Only records the request; nothing runs until the test calls fire() with its index,
        // whatever the delay in seconds.
        options.delayScheduler = [this](double seconds, std::function<void()> submit) {
            std::lock_guard lock(delayMutex_);
            delayed_.push_back({seconds, std::move(submit)});
        };
        controller = CaptureController::make(std::move(options));
        controller->setOnStatusChange(
            [this](const CaptureServiceStatus& status) { published_.push_back(status); });
        controller->setOnCredentialRejected([this] {
            // Checked inside the callback, since only there is it known which thread the
            // controller used.
            if (!controller->workQueue().isCurrent()) rejectionOffQueue = true;
            ++credentialRejections;
        });
    }

    // The worker becomes the real capture pass over `library`, stamped with the test clock.
    void useInProcessWorker() {
        // The pass shares the harness's state directory and state lock, so its stores read and
        // write the same files as the controller and the seed helpers.
        auto pass = std::make_shared<CaptureScanWorker>(
            library, CaptureBaselineStore(dir.path()), CaptureRuntimeStore(dir.path()), *stateLock);
        // `pass` is captured by shared_ptr, so it lives as long as the body that uses it.
        worker->setBody(
            [this, pass](const std::string& trigger) { return pass->run(trigger, nowSeconds()); });
    }

    void setCredential(std::optional<UploadCredential> credential) {
        std::lock_guard lock(credentialMutex_);
        credential_ = std::move(credential);
    }

    void setNow(double seconds) { clock_ = seconds; }
    // A separate load and store, so e.g. advance(60) from startTime sets startTime + 60.
    void advance(double seconds) { clock_ = clock_.load() + seconds; }
    int64_t nowSeconds() const { return wholeSeconds(clock_.load()); }

    // Waits until everything submitted so far has run on the work queue.
    CaptureServiceStatus settle() { return controller->status(); }

    // Runs the main thread's pending deliveries and hands over what reached onStatusChange.
    std::vector<CaptureServiceStatus> delivered() {
        // Runs pending main-thread work first, so statuses posted through it reach published_
        // before the exchange empties it.
        mainThread.runAll();
        return std::exchange(published_, {});
    }

    size_t delayedCount() const {
        std::lock_guard lock(delayMutex_);
        return delayed_.size();
    }
    DelayedSubmission delayedAt(size_t index) const {
        std::lock_guard lock(delayMutex_);
        return delayed_.at(index);
    }
    // Fires a scheduled delayed submission and waits until it has run.
    void fire(size_t index) {
        // Copies the entry before calling it, so the lock is not held while the controller handles
        // the submission; the entry stays listed, and firing it again submits again.
        delayedAt(index).submit();
        settle();
    }

    CaptureRuntimeStore runtimeStore() const { return CaptureRuntimeStore(dir.path()); }
    CaptureRuntimeState runtimeFile() const { return runtimeStore().load(); }
    void seedRuntime(std::vector<PendingPayload> pending, std::vector<DeadLetter> deadLetters = {},
                     std::optional<int64_t> lastScanAt = std::nullopt) {
        // Starts from a fresh state under seededInstallID, then replaces the queue, dead letters
        // and last scan time; call before start().
        CaptureRuntimeState state = CaptureRuntimeState::fresh(seededInstallID);
        state.pending = std::move(pending);
        state.deadLetters = std::move(deadLetters);
        state.lastSuccessfulScanAt = lastScanAt;
        runtimeStore().save(state);
    }

    RatingsSyncStore ratingsStore() const { return RatingsSyncStore(dir.path()); }
    RatingsSyncState ratingsFile() const { return ratingsStore().load(); }
    bool ratingsFileExists() const { return ratingsStore().exists(); }
    void seedRatings(const RatingsSyncState& state) { ratingsStore().save(state); }

  private:
    // Atomic because the controller's threads read it through options.clock while the test sets
    // it.
    std::atomic<double> clock_{startTime};
    std::mutex credentialMutex_;
    // Starts usable, so a test that never calls setCredential has an https credential ready.
    std::optional<UploadCredential> credential_ = usableCredential();
    mutable std::mutex delayMutex_;
    std::vector<DelayedSubmission> delayed_;
    std::vector<CaptureServiceStatus> published_;

  public:
    // Last, so the controller goes before the fakes its tasks and callbacks use.
    ~ControllerHarness() { controller.reset(); }
};

} // namespace qb::test
