/*
 * Builds a song's rating evidence from a library track and compares two sets of evidence by what
 * the user set, ignoring computed ratings and play counts.
 */
#include "core/ratings/RatingState.hpp"

#include <algorithm>

namespace qb {

RatingState RatingState::fromTrack(const LibraryTrack& track) {
    RatingState state;
    state.rating = track.rating;
    state.computed = track.ratingComputed;
    state.favourite = track.favourite;
    // Negative counts are raised to zero, so -3 is stored as 0 and 12 stays 12.
    state.playCount = std::max<int64_t>(track.playCount, 0);
    return state;
}

int64_t RatingState::userRating() const {
    // A computed rating of 80 gives 0, a rating of -1 gives 0, and a rating of 60 that is not
    // computed gives 60.
    return computed || rating < 0 ? 0 : rating;
}

bool RatingState::sameEvidence(const RatingState& other) const {
    return userRating() == other.userRating() && favourite == other.favourite;
}

void RatingState::write(JsonWriter& out) const {
    json::write(out, *this);
}

RatingState RatingState::read(jsonread::Value json) {
    return json::read<RatingState>(json);
}

} // namespace qb
