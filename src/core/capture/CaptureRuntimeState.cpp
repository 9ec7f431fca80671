/*
 * Converts runtime state to and from JSON through its declared field list.
 */
#include "core/capture/CaptureRuntimeState.hpp"

namespace qb {

Json CaptureRuntimeState::toJson() const {
    return json::toJson(*this);
}

CaptureRuntimeState CaptureRuntimeState::fromJson(const Json& j) {
    return json::fromJson<CaptureRuntimeState>(j);
}

} // namespace qb
