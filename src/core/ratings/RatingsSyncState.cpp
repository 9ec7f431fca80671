/*
 * Reduces the ratings file's state to the summary the status shows, and converts the state to and
 * from the file's JSON text.
 */
#include "core/ratings/RatingsSyncState.hpp"

namespace qb {

RatingsSyncSummary RatingsSyncState::summary() const {
    RatingsSyncSummary s;
    s.pending = static_cast<int64_t>(pending.size());
    s.lastSyncedAt = lastSyncedAt;
    s.userRated = userRated;
    s.favourites = favourites;
    // A baseline counts as sent once the service has reported a snapshot ID, whatever the local
    // baseline holds.
    s.baselineSent = !serverBaselineSnapshotID.empty();
    s.lastError = lastError;
    return s;
}

std::string RatingsSyncState::encode() const {
    JsonWriter out;
    json::write(out, *this);
    return out.take();
}

RatingsSyncState RatingsSyncState::decode(const std::string& text) {
    return jsonread::parse(text,
                           [](jsonread::Value root) { return json::read<RatingsSyncState>(root); });
}

} // namespace qb
