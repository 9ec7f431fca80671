/*
 * Derives a payload carrying player-session observations, and converts payloads to and from JSON
 * through the header's field list.
 */
#include "core/capture/PendingPayload.hpp"

#include "core/common/StableIdentifier.hpp"

namespace qb {

PendingPayload
PendingPayload::attaching(const std::vector<PlayerSessionObservation>& observations) const {
    // No observations: an unchanged copy with the same identifier.
    if (observations.empty()) return *this;
    std::vector<std::string> parts{id, "observations"};
    for (const auto& o : observations)
        parts.push_back(o.observationID);
    PendingPayload copy = *this;
    // The parts are the old id, a fixed word and each observation ID in order.
    copy.id = stableIdentifier(parts);
    copy.payload.observations = observations;
    // Retry state is cleared so the derived payload starts a fresh schedule.
    copy.attempts = 0;
    copy.nextAttemptAt = 0;
    copy.lastError.clear();
    return copy;
}

Json PendingPayload::toJson() const {
    return json::toJson(*this);
}

PendingPayload PendingPayload::fromJson(const Json& j) {
    return json::fromJson<PendingPayload>(j);
}

} // namespace qb
