/*
 * Streams one rating entry out and back in through its field table.
 */
#include "core/ratings/RatingEntry.hpp"

namespace qb {

void RatingEntry::write(JsonWriter& out) const {
    json::write(out, *this);
}

RatingEntry RatingEntry::read(jsonread::Value json) {
    return json::read<RatingEntry>(json);
}

} // namespace qb
