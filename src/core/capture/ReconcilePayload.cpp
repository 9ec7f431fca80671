/*
 * Answers whether a payload carries any completions, and converts payloads to and from JSON
 * through the header's field list.
 */
#include "core/capture/ReconcilePayload.hpp"

#include <algorithm>

namespace qb {

bool ReconcilePayload::containsCompletions() const {
    const auto& deltas = completionLibrary.deltas;
    // An empty delta list, or one whose deltas all count zero occurrences, carries no completions.
    return std::any_of(deltas.begin(), deltas.end(),
                       [](const CompletionDelta& d) { return d.occurrenceCount() > 0; });
}

Json ReconcilePayload::toJson() const {
    return json::toJson(*this);
}

ReconcilePayload ReconcilePayload::fromJson(const Json& j) {
    return json::fromJson<ReconcilePayload>(j);
}

} // namespace qb
