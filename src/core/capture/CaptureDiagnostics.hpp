#pragma once

#include "core/library/LibraryScan.hpp"

namespace qb {

// The figures of one completed scan.
struct CaptureDiagnostics {
    std::string trigger;
    int64_t scannedAt = 0;
    bool isBaseline = false;
    int64_t newTracks = 0;
    int64_t resetTracks = 0;
    int64_t positiveDeltas = 0;
    int64_t emittedCompletions = 0;
    ScanMetrics metrics;
    // Every library the pass read or could not read; absent in files from before it was kept.
    std::optional<std::vector<LibraryReadout>> libraries;

    static constexpr auto jsonFields() {
        using D = CaptureDiagnostics;
        return json::record(
            "diagnostics", json::field("trigger", &D::trigger),
            json::field("scannedAt", &D::scannedAt), json::field("isBaseline", &D::isBaseline),
            json::field("newTracks", &D::newTracks), json::field("resetTracks", &D::resetTracks),
            json::field("positiveDeltas", &D::positiveDeltas),
            json::field("emittedCompletions", &D::emittedCompletions),
            json::field("metrics", &D::metrics), json::field("libraries", &D::libraries));
    }

    bool operator==(const CaptureDiagnostics&) const = default;
    Json toJson() const;
    static CaptureDiagnostics fromJson(const Json& json);
};

} // namespace qb
