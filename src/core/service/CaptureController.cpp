/*
 * Runs the capture service on one serial work queue. Public calls submit tasks to that queue, or
 * wait on it for status, the install ID and reset, so every member is touched only from the queue.
 * A scan hands the state directory's lock to a worker that writes the files, and afterwards the
 * controller reloads the files from disk. stateCurrent_ and the file stamp track whether the
 * in-memory state matches the file, and nothing is written while it does not. Uploads share one
 * slot and chain up to maxUploadsPerDrain answers, falling through to the ratings sync when no
 * capture payload is due.
 */
#include "core/service/CaptureController.hpp"

#include "core/capture/PassCommit.hpp"
#include "core/common/CaptureError.hpp"
#include "core/common/FileIO.hpp"
#include "core/common/Saturating.hpp"
#include "core/common/Uuid.hpp"

#include <algorithm>
#include <cassert>
#include <limits>

namespace qb {

namespace {
// Returns the first item whose given string member equals id, searching in order, or end() when
// none does.
template <typename T>
auto findByID(std::vector<T>& list, const std::string& id, std::string T::*field) {
    return std::find_if(list.begin(), list.end(), [&](const T& item) { return item.*field == id; });
}
} // namespace

// Construction takes two steps because construct() uses weak_from_this(), which gives an empty
// weak pointer until a shared_ptr owns the object.
std::shared_ptr<CaptureController> CaptureController::make(Options options) {
    std::shared_ptr<CaptureController> controller(new CaptureController(std::move(options)));
    controller->construct();
    return controller;
}

CaptureController::CaptureController(Options options)
    : worker_(std::move(options.worker)), stateLock_(std::move(options.stateLock)),
      runtimeStore_(options.stateDirectory), baselineStore_(options.stateDirectory),
      nonLibraryStore_(options.stateDirectory), transport_(std::move(options.transport)),
      ratingsTransport_(std::move(options.ratingsTransport)),
      credentialProvider_(std::move(options.credentialProvider)),
      mainExecutor_(std::move(options.mainExecutor)), clock_(std::move(options.clock)),
      delayScheduler_(std::move(options.delayScheduler)), work_(queueLabel) {
    // Without a main executor, status callbacks run inline on the work queue.
    if (!mainExecutor_) mainExecutor_ = [](std::function<void()> task) { task(); };
    if (!clock_) clock_ = systemWallTime;
}

CaptureController::~CaptureController() = default;

void CaptureController::construct() {
    // A worker whose application died may still be in its pass; until it ends this controller
    // reads but does not write, and its first scan waits.
    const std::unique_ptr<StateLock> held = stateLock_->acquire({});
    // The controller starts current only when it got the lock, so one that started without it
    // reloads the files before it writes anything.
    stateCurrent_ = held != nullptr;
    // A worker killed with the application may have left its pass half done.
    std::string unsettled;
    try {
        // Settling a half-finished pass is a write, so it happens only with the lock held.
        if (held) PassCommit::settle(runtimeStore_.fileURL().parent_path());
    } catch (const std::exception& error) {
        stateCurrent_ = false;
        // A failed settle marks the files as not current. The error is shown after the load below,
        // and writes wait until a later reload succeeds.
        unsettled = error.what();
    }
    try {
        state_ = runtimeStore_.load();
        // The load succeeded without a file, so the state it gave is written once to create the
        // file.
        if (stateCurrent_ && !runtimeStore_.exists()) runtimeStore_.save(state_);
    } catch (const std::exception& error) {
        // An unreadable file is replaced by fresh state with a new install ID, and the read error
        // is kept for the status.
        state_ = CaptureRuntimeState::fresh(makeUuidV4());
        state_.lastError = error.what();
        try {
            if (stateCurrent_) runtimeStore_.save(state_);
        } catch (const std::exception&) {
            // Runs on the in-memory state; the next successful save persists it.
        }
    }
    // lockLocked later compares the file against this stamp to see whether another process wrote
    // it meanwhile.
    runtimeStamp_ = fileio::stamp(runtimeStore_.fileURL());
    // Set after the load, so the state read from the file cannot overwrite the settle error.
    if (!unsettled.empty()) state_.lastError = unsettled;
    connected_ = credentialUsable();
    // Deleting the old file is a write, so it happens only with the lock held.
    if (held) removeStaleLegacyStateFile(runtimeStore_.fileURL().parent_path());
    // Its answers come back on other threads; they reach the queue only while this lives.
    ratings_ = std::make_unique<RatingsSync>(
        runtimeStore_.fileURL().parent_path(), std::move(ratingsTransport_), uploads_,
        static_cast<RatingsSync::Host&>(*this),
        [weak = weak_from_this()](std::function<void()> task) {
            // A late answer from the network is dropped once the controller has been destroyed.
            if (auto self = weak.lock()) self->work_.async(std::move(task));
        },
        clock_);
    // Fills the ratings summary from the file before the first status goes out.
    ratings_->reloadSummaryLocked();
}

void CaptureController::removeStaleLegacyStateFile(const std::filesystem::path& directory) {
    try {
        fileio::removeIfExists(directory / "capture-state.json");
    } catch (const std::exception&) {
        // Nothing reads it any more; it is tried again at the next start.
    }
}

// Reports whether a credential exists and is usable. When given an out-pointer, it also hands back
// the loaded credential, usable or not. A missing provider counts as no credential.
bool CaptureController::credentialUsable(std::optional<UploadCredential>* credential) const {
    auto loaded = credentialProvider_ ? credentialProvider_() : std::nullopt;
    bool usable = loaded && loaded->isUsable();
    if (credential) *credential = std::move(loaded);
    return usable;
}

void CaptureController::submit(std::function<void(CaptureController&)> task) {
    // Every public operation that changes state runs its body through here, on the serial work
    // queue.
    work_.async([this, task = std::move(task)] { task(*this); });
}

// MARK: public operations

void CaptureController::scan(std::string trigger, bool force,
                             std::function<void(bool)> completion) {
    // The strings and completion are moved into the task, so the caller's copies are not touched
    // from the queue.
    submit([trigger = std::move(trigger), force, completion = std::move(completion)](
               CaptureController& c) { c.scanLocked(trigger, force, completion); });
}

void CaptureController::drain() {
    // A chain starts at processed 0, and each handled answer passes on processed + 1.
    submit([](CaptureController& c) { c.drainLocked(0); });
}

CaptureServiceStatus CaptureController::status() {
    CaptureServiceStatus result;
    // Blocks the caller until the queue has built the snapshot.
    work_.sync([&] { result = statusLocked(); });
    return result;
}

std::string CaptureController::installID() {
    std::string result;
    work_.sync([&] { result = state_.installID; });
    return result;
}

void CaptureController::setPaused(bool value) {
    submit([value](CaptureController& c) {
        // The wish is recorded first. lockLocked writes it now if it gets the lock; otherwise a
        // later lock writes it.
        c.deferredPaused_ = value;
        c.lockLocked();
        c.publishLocked();
    });
}

void CaptureController::noteCredentialChanged() {
    submit([](CaptureController& c) {
        c.connected_ = c.credentialUsable();
        c.publishLocked();
        // A credential that has just become usable can send at once.
        c.drainLocked(0);
    });
    // Queued behind the drain and forced, so the check ignores the time since the last one.
    refreshRatingsAvailability(true);
}

void CaptureController::reset() {
    std::exception_ptr failure;
    // Runs synchronously so the caller sees the outcome. The exception is caught inside the queue
    // task and rethrown on the caller's thread.
    work_.sync([&] {
        try {
            deferredJournalKept_.reset();
            deferredSessions_.clear();
            // The deferred changes are cleared before lockLocked, whose deferred write would
            // otherwise put them into the files about to be deleted.
            deferredPaused_.reset();
            // Waits up to resetLockWait for another process's pass to end before giving up.
            const std::shared_ptr<StateLock> held = lockLocked(resetLockWait);
            if (!held)
                throw CaptureError::stateWriteFailed(
                    "another capture pass is running; try again in a moment");
            runtimeStore_.reset();
            baselineStore_.reset();
            nonLibraryStore_.reset();
            ratings_->resetLocked();
            // Marked current so the fresh state, with its new install ID, becomes both the file
            // and the in-memory state.
            stateCurrent_ = true;
            saveStateLocked(CaptureRuntimeState::fresh(makeUuidV4()));
            connected_ = scanning_ = false;
            // Forgets any upload in flight. Its answer then fails uploads_.finish and is ignored.
            uploads_.release();
            publishLocked();
        } catch (...) {
            failure = std::current_exception();
        }
    });
    if (failure) std::rethrow_exception(failure);
}

void CaptureController::prepareNonLibrarySessions() {
    submit([](CaptureController& c) {
        // Creating the journal is a write, so it is deferred to the next lock, which may be the
        // one taken just below.
        c.deferredJournalKept_ = true;
        c.lockLocked();
    });
}

void CaptureController::discardNonLibrarySessions() {
    submit([](CaptureController& c) {
        c.deferredJournalKept_ = false;
        // Sessions not yet written are dropped together with the journal.
        c.deferredSessions_.clear();
        c.lockLocked();
    });
}

void CaptureController::recordPlayerSession(PlayerSessionRecord record) {
    submit([record = std::move(record)](CaptureController& c) {
        // Sessions that end while paused are not kept at all.
        if (c.pausedLocked()) return;
        c.deferredSessions_.push_back(std::move(record));
        c.lockLocked();
    });
}

void CaptureController::refreshRatingsAvailability(bool force) {
    submit([force](CaptureController& c) {
        std::optional<UploadCredential> credential;
        // Without a usable credential, no check is made.
        if (c.credentialUsable(&credential))
            c.ratings_->checkAvailabilityLocked(force, *credential);
    });
}

void CaptureController::setOnStatusChange(
    std::function<void(const CaptureServiceStatus&)> callback) {
    // Callbacks may be set from any thread and are read inside main-executor tasks, so the mutex
    // guards both sides.
    std::lock_guard lock(callbackLock_);
    onStatusChange_ = std::move(callback);
}

void CaptureController::setOnCredentialRejected(std::function<void()> callback) {
    std::lock_guard lock(callbackLock_);
    onCredentialRejected_ = std::move(callback);
}

// MARK: scanning

void CaptureController::scanLocked(const std::string& trigger, bool force,
                                   const std::function<void(bool)>& completion) {
    // A failed lock has already scheduled a lock retry. The scan gets its own trailing retry,
    // unless paused, and the completion reports true because the scan was postponed rather than
    // failed.
    if (!lockLocked()) {
        // Another process's pass: this one starts once it has ended.
        if (!pausedLocked()) scheduleTrailingScanLocked(trigger, lockRetrySeconds);
        if (completion) completion(true);
        return;
    }
    const int64_t current = now();
    // The wait still owed since the last success, using saturating subtraction. If the interval
    // were 600 and the last success 450 s ago, 150 would remain. Once the interval has passed, the
    // value drops to zero or below.
    const int64_t remaining =
        state_.lastSuccessfulScanAt
            ? saturatingSub(minimumScanInterval,
                            saturatingSub(current, *state_.lastSuccessfulScanAt))
            : 0;
    // A forced scan skips only the interval. A scan or upload in progress, or a pause, still
    // defers it.
    const bool deferred =
        scanning_ || uploads_.busy() || pausedLocked() || (!force && remaining >= 1);
    if (deferred) {
        // Waits for the remaining time but at least 5 s: a remaining 150 waits 150, and a busy
        // upload with 0 remaining waits 5.
        if (!pausedLocked()) scheduleTrailingScanLocked(trigger, remaining > 5 ? remaining : 5);
        if (completion) completion(true);
        return;
    }

    // The worker takes the lock itself: nothing on this queue may hold it now.
    assert(held_.expired());
    // The pointer lockLocked returned above was a temporary, so the lock is already released again
    // for the worker to take.
    scanning_ = true;
    publishLocked();
    // Runs synchronously, so nothing else on the queue runs until the worker returns.
    const CaptureWorkerResult result = worker_->run(trigger);
    // The worker wrote the files, even when it failed or was killed on the way: only what is
    // on disk now may be written back.
    stateCurrent_ = false;
    // The worker's error is recorded only when the reload succeeded and the pass failed.
    if (lockLocked() && stateCurrent_ && !result.ok) state_.lastError = result.error;
    scanning_ = false;
    ratings_->reloadSummaryLocked();
    publishLocked();
    if (completion) completion(result.ok);
    // A successful pass starts an upload chain for whatever it queued.
    if (result.ok) drainLocked(0);
}

void CaptureController::scheduleTrailingScanLocked(const std::string& trigger, int64_t after) {
    // Only one trailing scan is pending at a time, and later requests fold into it.
    if (trailingScanPending_) return;
    trailingScanPending_ = true;
    static const std::string suffix = "_trailing";
    const bool alreadyTrailing =
        trigger.size() >= suffix.size() &&
        trigger.compare(trigger.size() - suffix.size(), suffix.size(), suffix) == 0;
    // The suffix is added only once: "timer" becomes "timer_trailing", and "timer_trailing" stays
    // as it is.
    std::string next = alreadyTrailing ? trigger : trigger + suffix;
    scheduleLocked(static_cast<double>(std::max<int64_t>(after, 1)), [next](CaptureController& c) {
        c.trailingScanPending_ = false;
        // Not forced, so it may be deferred again and schedule another trailing scan.
        c.scanLocked(next, false, {});
    });
}

void CaptureController::scheduleLocked(double seconds,
                                       std::function<void(CaptureController&)> task) {
    if (delayScheduler_) {
        std::weak_ptr<CaptureController> weak = weak_from_this();
        // The external scheduler holds only a weak pointer and re-enters through submit, so a
        // destroyed controller drops the task.
        delayScheduler_(seconds, [weak, task = std::move(task)] {
            if (auto self = weak.lock()) self->submit(task);
        });
    } else {
        // Without an external scheduler, the work queue delays the task itself.
        work_.asyncAfter(seconds, [this, task = std::move(task)] { task(*this); });
    }
}

// MARK: the state directory's lock

std::shared_ptr<StateLock> CaptureController::lockLocked(std::chrono::milliseconds wait) {
    // A lock already held on this queue is reused rather than taken twice. This path skips the
    // stamp check and the deferred writes.
    if (std::shared_ptr<StateLock> held = held_.lock()) return held;
    std::shared_ptr<StateLock> held = stateLock_->acquire(wait);
    if (!held) {
        // Only one retry is ever pending. It drains once it gets the lock.
        scheduleLockRetryLocked();
        return nullptr;
    }
    // Only a weak reference is kept, so the lock is released as soon as the last caller drops the
    // returned pointer.
    held_ = held;
    if (stateCurrent_ && fileio::stamp(runtimeStore_.fileURL()) != runtimeStamp_)
        stateCurrent_ = false; // another process wrote it meanwhile
    // Deferred changes are written only when the in-memory state matches the file.
    if (reloadStateLocked()) writeDeferredLocked();
    return held;
}

void CaptureController::scheduleLockRetryLocked() {
    if (lockRetryPending_) return;
    lockRetryPending_ = true;
    scheduleLocked(static_cast<double>(lockRetrySeconds), [](CaptureController& c) {
        c.lockRetryPending_ = false;
        if (!c.lockLocked()) return;
        c.publishLocked();
        c.drainLocked(0);
    });
}

void CaptureController::writeDeferredLocked() {
    // Unset means no change was asked for; true creates the journal and false deletes it.
    if (deferredJournalKept_) {
        try {
            if (*deferredJournalKept_)
                nonLibraryStore_.createIfMissing();
            else
                nonLibraryStore_.reset(); // a disabled feature leaves no journal behind
        } catch (const std::exception&) {
            // A journal that cannot be made drops sessions; the next start tries again.
        }
        deferredJournalKept_.reset();
    }
    // The list is emptied before the loop, so each session is tried once even when appending
    // fails.
    for (const PlayerSessionRecord& record : std::exchange(deferredSessions_, {})) {
        // A paused state drops the rest of the sessions instead of deferring them.
        if (state_.paused) break;
        try {
            nonLibraryStore_.append(record);
        } catch (const std::exception&) {
            // An unreadable journal drops sessions until it is reset.
        }
    }
    if (const std::optional<bool> paused = std::exchange(deferredPaused_, std::nullopt)) {
        // The pause is saved through a copy, so state_ changes only if the save succeeds.
        CaptureRuntimeState copy = state_;
        copy.paused = *paused;
        try {
            saveStateLocked(copy);
        } catch (const std::exception& error) {
            state_.lastError = error.what();
        }
    }
}

// When it throws, the file may have been replaced even so (only its directory failed to flush);
// the stamp then differs from the one kept, and the next lock reads it back.
void CaptureController::saveStateLocked(const CaptureRuntimeState& state) {
    runtimeStore_.save(state);
    // state_ and the stamp are updated only after the save returns, so a failed save leaves both
    // as they were.
    state_ = state;
    runtimeStamp_ = fileio::stamp(runtimeStore_.fileURL());
}

// MARK: status

CaptureServiceStatus CaptureController::statusLocked() const {
    return {state_.installID,
            pausedLocked(),
            scanning_,
            connected_,
            state_.lastSuccessfulScanAt,
            state_.lastSuccessfulUploadAt,
            static_cast<int64_t>(state_.pending.size()),
            state_.lastError,
            state_.diagnostics,
            ratings_->summary()};
}

void CaptureController::publishLocked() {
    // The snapshot is taken on the work queue and delivered on the main executor.
    auto snapshot = statusLocked();
    std::weak_ptr<CaptureController> weak = weak_from_this();
    mainExecutor_([weak, snapshot = std::move(snapshot)] {
        auto self = weak.lock();
        if (!self) return;
        std::function<void(const CaptureServiceStatus&)> callback;
        {
            std::lock_guard lock(self->callbackLock_);
            // The callback is copied under the mutex and called outside it, so a callback may
            // replace itself without blocking on the lock.
            callback = self->onStatusChange_;
        }
        if (callback) callback(snapshot);
    });
}

// MARK: reconcile drain

bool CaptureController::reloadStateLocked() {
    // Nothing to do when the memory already matches the file.
    if (stateCurrent_) return true;
    try {
        // A half-finished pass is settled before the files are read, so what is loaded is
        // complete.
        PassCommit::settle(runtimeStore_.fileURL().parent_path());
        state_ = runtimeStore_.load();
        runtimeStamp_ = fileio::stamp(runtimeStore_.fileURL());
        stateCurrent_ = true;
    } catch (const std::exception& error) {
        // On failure stateCurrent_ stays false, so writes stay off and the next lock tries again.
        state_.lastError = error.what();
    }
    return stateCurrent_;
}

void CaptureController::drainLocked(int64_t processed) {
    std::optional<UploadCredential> credential;
    // Each answer handled in this chain raises processed. The chain stops at maxUploadsPerDrain,
    // or as soon as the files cannot be written or no credential is usable.
    if (scanning_ || uploads_.busy() || processed >= maxUploadsPerDrain || !lockLocked() ||
        !stateCurrent_ || !credentialUsable(&credential)) {
        // Uses the credential already loaded when the checks reached credentialUsable; otherwise
        // it loads it here.
        connected_ = credential ? credential->isUsable() : credentialUsable();
        publishLocked();
        return;
    }
    connected_ = true;
    const int64_t startedAt = now();
    // Takes the first payload in queue order whose back-off time has passed.
    auto due = std::find_if(state_.pending.begin(), state_.pending.end(),
                            [&](const PendingPayload& p) { return p.nextAttemptAt <= startedAt; });
    if (due == state_.pending.end()) {
        // Ratings pages go out only when no capture payload is due. If the ratings sync sent
        // nothing either, the status still goes out once.
        if (!ratings_->drainLocked(*credential, processed)) publishLocked();
        return;
    }
    // The serial ties the answer to this request, so an answer that arrives after a reset or a
    // newer upload is ignored.
    const uint64_t serial = uploads_.begin();
    std::weak_ptr<CaptureController> weak = weak_from_this();
    const std::string id = due->id;
    transport_->post(due->payload, *credential,
                     [weak, id, processed, startedAt, serial](UploadResult result) {
                         // The answer arrives on the network's thread and is moved onto the work
                         // queue. A destroyed controller drops it.
                         if (auto self = weak.lock())
                             self->submit([id, processed, startedAt, serial,
                                           result = std::move(result)](CaptureController& c) {
                                 c.handleUploadLocked(id, result, processed, startedAt, serial);
                             });
                     });
}

void CaptureController::handleUploadLocked(const std::string& payloadID, const UploadResult& result,
                                           int64_t processed, int64_t startedAt, uint64_t serial) {
    // A reset forgets the upload out; once a newer one has started, this answer must not end
    // it, or two requests would be in flight.
    if (!uploads_.finish(serial)) return;
    const std::shared_ptr<StateLock> held = lockLocked();
    // Without the lock or a current state nothing is written, and the payload keeps its place in
    // the queue.
    if (!held || !stateCurrent_) {
        publishLocked(); // the payload stays in the file and goes out again, same identifier
        return;
    }
    CaptureRuntimeState copy = state_;
    auto entry = findByID(copy.pending, payloadID, &PendingPayload::id);
    // The payload is no longer queued, for example because a pass removed it. The answer counts as
    // handled and the chain goes on.
    if (entry == copy.pending.end()) {
        drainLocked(processed + 1);
        return;
    }
    switch (result.kind) {
    case UploadResult::Kind::accepted:
        copy.pending.erase(entry);
        copy.lastSuccessfulUploadAt = startedAt;
        copy.lastError.clear();
        break;
    case UploadResult::Kind::permanentRejected:
        copy.pending.erase(entry);
        copy.deadLetters.push_back({payloadID, startedAt, "http_" + std::to_string(result.status)});
        // Keeps only the newest maxDeadLetters. With a limit of 50 and 51 entries, the oldest one
        // is erased.
        if (copy.deadLetters.size() > maxDeadLetters)
            copy.deadLetters.erase(copy.deadLetters.begin(),
                                   copy.deadLetters.end() -
                                       static_cast<std::ptrdiff_t>(maxDeadLetters));
        copy.lastError = "payload_rejected_" + std::to_string(result.status);
        break;
    case UploadResult::Kind::transient:
        // The payload stays queued with a later due time, and the chain ends here.
        UploadSlot::backOff(*entry, startedAt);
        entry->lastError = result.message;
        copy.lastError = result.message;
        break;
    case UploadResult::Kind::credentialRejected:
        entry->lastError = "credential_rejected_" + std::to_string(result.status);
        copy.lastError = entry->lastError;
        // The status shows the service as disconnected until a later drain finds the credential
        // usable again.
        connected_ = false;
        break;
    }
    bool saved = false;
    try {
        saveStateLocked(copy);
        saved = true;
    } catch (const std::exception& error) {
        // The payload stays queued and goes out again with the same identifier, but not in
        // this chain: it would only be sent again at once, up to the chain's end.
        state_.lastError = error.what();
    }
    publishLocked();
    switch (result.kind) {
    case UploadResult::Kind::accepted:
    case UploadResult::Kind::permanentRejected:
        // Only a payload that was settled and saved moves the chain on. A transient or credential
        // failure ends the chain until a later drain.
        if (saved) drainLocked(processed + 1);
        break;
    case UploadResult::Kind::transient:
        break;
    case UploadResult::Kind::credentialRejected: {
        std::function<void()> callback;
        {
            std::lock_guard lock(callbackLock_);
            // Copied under the mutex and called outside it, as in publishLocked.
            callback = onCredentialRejected_;
        }
        if (callback) callback();
        break;
    }
    }
}

// MARK: what the ratings sync asks of the service

std::shared_ptr<StateLock> CaptureController::lockState() {
    // The ratings sync calls these on the work queue, so each one maps straight onto the queue's
    // own method.
    return lockLocked();
}

void CaptureController::publish() {
    publishLocked();
}

void CaptureController::continueDrain(int64_t processed) {
    drainLocked(processed);
}

void CaptureController::scanForBaseline() {
    // Forced, so the interval is skipped, though a scan or upload in progress, or a pause, still
    // defers it.
    scanLocked("ratings_baseline", true, {});
}

void CaptureController::noteWriteFailure(const std::string& description) {
    // Set only in memory. It shows in the status and reaches the file with the next save built
    // from state_.
    state_.lastError = description;
}

} // namespace qb
