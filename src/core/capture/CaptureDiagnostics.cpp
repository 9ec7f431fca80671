/*
 * Converts diagnostics to and from JSON through its declared field list.
 */
#include "core/capture/CaptureDiagnostics.hpp"

namespace qb {

Json CaptureDiagnostics::toJson() const {
    return json::toJson(*this);
}

CaptureDiagnostics CaptureDiagnostics::fromJson(const Json& j) {
    return json::fromJson<CaptureDiagnostics>(j);
}

} // namespace qb
