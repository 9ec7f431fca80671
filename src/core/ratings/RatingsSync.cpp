#include "core/ratings/RatingsSync.hpp"

#include "core/common/Saturating.hpp"
#include "core/ratings/RatingsConstants.hpp"

#include <algorithm>
#include <limits>

namespace qb {

RatingsSync::RatingsSync(const std::filesystem::path& stateDirectory,
                         std::shared_ptr<RatingsTransport> transport, UploadSlot& uploads,
                         Host& host, Executor queue, WallClock clock)
    : store_(stateDirectory), transport_(std::move(transport)), uploads_(uploads), host_(host),
      queue_(std::move(queue)), clock_(std::move(clock)) {}

void RatingsSync::reloadSummaryLocked() {
    summary_.reset();
    if (!store_.exists()) return;
    try {
        summary_ = store_.load().summary();
    } catch (const std::exception&) {
        // No summary: the menu leaves the ratings line out until the file reads again.
    }
}

void RatingsSync::resetLocked() {
    store_.reset();
    summary_.reset();
}

void RatingsSync::dropLocked() {
    const std::shared_ptr<StateLock> held = host_.lockState();
    if (!held) return; // dropped at the service's next answer
    try {
        store_.reset();
    } catch (const std::exception&) {
        // A file left behind is dropped at the service's next "off".
    }
    summary_.reset();
    host_.publish();
}

void RatingsSync::checkAvailabilityLocked(bool force, const UploadCredential& credential) {
    if (!transport_) return;
    const int64_t startedAt = now();
    if (!force && store_.exists()) {
        try {
            const RatingsSyncState stored = store_.load();
            if (stored.lastAvailabilityCheckAt &&
                saturatingSub(startedAt, *stored.lastAvailabilityCheckAt) <
                    ratingsAvailabilityInterval)
                return;
        } catch (const std::exception&) {
            // An unreadable file never holds the check back.
        }
    }
    // The answer comes on the network's thread; the queue runs it only while the service lives.
    transport_->availability(credential,
                             [queue = queue_, this, startedAt](RatingsAvailabilityAnswer answer) {
                                 queue([this, answer = std::move(answer), startedAt] {
                                     handleAvailabilityLocked(answer, startedAt);
                                 });
                             });
}

void RatingsSync::handleAvailabilityLocked(const RatingsAvailabilityAnswer& answer,
                                           int64_t startedAt) {
    const auto* availability = std::get_if<RatingsAvailability>(&answer);
    if (!availability) return; // a failed check changes nothing; the next one asks again
    if (!availability->enabled) {
        dropLocked();
        return;
    }
    const std::optional<bool> needsBaseline = recordAvailabilityLocked(*availability, startedAt);
    if (!needsBaseline) return;
    if (*needsBaseline)
        host_.scanForBaseline();
    else
        host_.continueDrain(0);
}

std::optional<bool> RatingsSync::recordAvailabilityLocked(const RatingsAvailability& availability,
                                                          int64_t startedAt) {
    // Another process's pass: the next check asks again. The lock is let go before a scan.
    const std::shared_ptr<StateLock> held = host_.lockState();
    if (!held) return std::nullopt;
    RatingsSyncState copy = RatingsSyncState::fresh();
    try {
        if (store_.exists()) copy = store_.load();
    } catch (const std::exception&) {
        return std::nullopt; // an unreadable file is left to the worker, which reports it
    }
    copy.lastAvailabilityCheckAt = startedAt;
    copy.serverBaselineSnapshotID = availability.baselineSnapshot;
    bool needsBaseline = !copy.baseline.has_value();
    const bool baselineQueued =
        std::any_of(copy.pending.begin(), copy.pending.end(),
                    [](const PendingRatingsPayload& p) { return p.payload.isBaseline(); });
    if (!baselineQueued && copy.baseline &&
        copy.baselineSnapshotID != availability.baselineSnapshot) {
        // The service lost the baseline it acknowledged: send a complete one again.
        copy.baseline.reset();
        copy.baselineSnapshotID.clear();
        copy.pending.clear();
        needsBaseline = true;
    }
    // Unsaved, it is asked again at the next check; until then the old file stands.
    if (!saveLocked(copy)) return std::nullopt;
    return needsBaseline;
}

bool RatingsSync::saveLocked(const RatingsSyncState& state) {
    try {
        store_.save(state);
        summary_ = state.summary();
    } catch (const std::exception& error) {
        // The summary stays that of the file.
        host_.noteWriteFailure(error.what());
        host_.publish();
        return false;
    }
    host_.publish();
    return true;
}

bool RatingsSync::drainLocked(const UploadCredential& credential, int64_t processed) {
    if (!transport_ || !store_.exists()) return false;
    RatingsSyncState stored;
    try {
        stored = store_.load();
    } catch (const std::exception&) {
        return false; // nothing can be sent from an unreadable file; the worker reports it
    }
    const int64_t startedAt = now();
    auto due =
        std::find_if(stored.pending.begin(), stored.pending.end(),
                     [&](const PendingRatingsPayload& p) { return p.nextAttemptAt <= startedAt; });
    if (due == stored.pending.end()) return false;
    const uint64_t serial = uploads_.begin();
    const std::string syncID = due->payload.syncID;
    transport_->post(
        due->payload, credential,
        [queue = queue_, this, syncID, processed, startedAt, serial](RatingsUploadResult result) {
            queue([this, result = std::move(result), syncID, processed, startedAt, serial] {
                handleUploadLocked(result, syncID, processed, startedAt, serial);
            });
        });
    return true;
}

void RatingsSync::handleUploadLocked(const RatingsUploadResult& result, const std::string& syncID,
                                     int64_t processed, int64_t startedAt, uint64_t serial) {
    if (!uploads_.finish(serial)) return;
    using Kind = RatingsUploadResult::Kind;
    if (result.kind == Kind::unavailable) {
        dropLocked();
        return;
    }
    const std::shared_ptr<StateLock> held = host_.lockState();
    if (!held) {
        host_.publish(); // the page stays in the file and goes out again, same identifier
        return;
    }
    RatingsSyncState copy;
    bool loaded = false;
    if (store_.exists()) {
        try {
            copy = store_.load();
            loaded = true;
        } catch (const std::exception&) {
            // Unreadable: treated as a page no longer queued; the worker reports the file.
        }
    }
    auto page = loaded ? std::find_if(copy.pending.begin(), copy.pending.end(),
                                      [&](const PendingRatingsPayload& p) {
                                          return p.payload.syncID == syncID;
                                      })
                       : copy.pending.end();
    if (page == copy.pending.end()) {
        reloadSummaryLocked();
        host_.continueDrain(processed + 1);
        return;
    }
    switch (result.kind) {
    case Kind::accepted:
        copy.pending.erase(page);
        copy.lastSyncedAt = startedAt;
        copy.lastError.clear();
        if (!result.baselineSnapshot.empty())
            copy.serverBaselineSnapshotID = result.baselineSnapshot;
        break;
    case Kind::permanentRejected:
        copy.pending.erase(page);
        copy.lastError = "ratings_rejected_" + std::to_string(result.status);
        break;
    case Kind::transient:
        UploadSlot::backOff(*page, startedAt);
        copy.lastError = result.message;
        break;
    case Kind::credentialRejected:
        copy.lastError = "ratings_credential_" + std::to_string(result.status);
        break;
    case Kind::unavailable:
        break;
    }
    // Unsaved, the page stays queued and goes out again with the same identifier, but not in
    // this chain: it would only be sent again at once, up to the chain's end.
    if (!saveLocked(copy)) return;
    if (result.kind == Kind::accepted || result.kind == Kind::permanentRejected)
        host_.continueDrain(processed + 1);
}

} // namespace qb
