#pragma once

#include "core/capture/CaptureDiagnostics.hpp"

namespace qb {

// What one capture pass reports: the worker process prints it on standard output.
struct CaptureWorkerResult {
    bool ok = false;
    std::string error;
    std::optional<CaptureDiagnostics> diagnostics;

    static constexpr auto jsonFields() {
        using R = CaptureWorkerResult;
        return json::record("worker result", json::field("ok", &R::ok),
                            json::field("error", &R::error),
                            json::field("diagnostics", &R::diagnostics));
    }

    bool operator==(const CaptureWorkerResult&) const = default;
    Json toJson() const { return json::toJson(*this); }
    static CaptureWorkerResult fromJson(const Json& j) {
        return json::fromJson<CaptureWorkerResult>(j);
    }
};

} // namespace qb
