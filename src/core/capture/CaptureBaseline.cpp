/*
 * Converts a baseline to and from JSON through its declared field list.
 */
#include "core/capture/CaptureBaseline.hpp"

namespace qb {

Json CaptureBaseline::toJson() const {
    return json::toJson(*this);
}

CaptureBaseline CaptureBaseline::fromJson(const Json& j) {
    return json::fromJson<CaptureBaseline>(j);
}

} // namespace qb
