/*
 * Converts an observation to and from JSON through its jsonFields table.
 */
#include "core/capture/PlayerSessionObservation.hpp"

namespace qb {

Json PlayerSessionObservation::toJson() const {
    return json::toJson(*this);
}

PlayerSessionObservation PlayerSessionObservation::fromJson(const Json& j) {
    return json::fromJson<PlayerSessionObservation>(j);
}

} // namespace qb
