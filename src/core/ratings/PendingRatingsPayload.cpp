/*
 * Writes and reads a queued ratings page through the field table declared with the type.
 */
#include "core/ratings/PendingRatingsPayload.hpp"

namespace qb {

void PendingRatingsPayload::write(JsonWriter& out) const {
    json::write(out, *this);
}

PendingRatingsPayload PendingRatingsPayload::read(jsonread::Value json) {
    return json::read<PendingRatingsPayload>(json);
}

} // namespace qb
