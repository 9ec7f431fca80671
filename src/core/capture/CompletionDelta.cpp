/*
 * Converts a delta to and from JSON through its declared field list.
 */
#include "core/capture/CompletionDelta.hpp"

namespace qb {

Json CompletionDelta::toJson() const {
    return json::toJson(*this);
}

CompletionDelta CompletionDelta::fromJson(const Json& j) {
    return json::fromJson<CompletionDelta>(j);
}

} // namespace qb
