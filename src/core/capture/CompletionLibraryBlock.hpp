/*
 * Holds the library part of one upload: the scan's figures and times, together with the deltas
 * this payload carries. All keys are written in snake_case for the wire.
 */
#pragma once

#include "core/capture/CompletionDelta.hpp"

#include <vector>

namespace qb {

// The library part of one upload: scan figures and the deltas this payload carries.
struct CompletionLibraryBlock {
    int64_t observedAt = 0;
    // Optional, since a block may carry no baseline capture time.
    std::optional<int64_t> baselineCapturedAt;
    bool isBaseline = false;
    int64_t songCount = 0;
    int64_t scanMS = 0;
    int64_t newLibraryTracks = 0;
    int64_t resetTracks = 0;
    int64_t positiveDeltas = 0;
    int64_t deltasTruncated = 0;
    std::vector<CompletionDelta> deltas;

    static constexpr auto jsonFields() {
        using B = CompletionLibraryBlock;
        // The record label and the key strings are wire names; renaming a member leaves them
        // unchanged, but editing a string changes what the service receives.
        return json::record("completion_library", json::field("observed_at", &B::observedAt),
                            json::field("baseline_captured_at", &B::baselineCapturedAt),
                            json::field("is_baseline", &B::isBaseline),
                            json::field("song_count", &B::songCount),
                            json::field("scan_ms", &B::scanMS),
                            json::field("new_library_tracks", &B::newLibraryTracks),
                            json::field("reset_tracks", &B::resetTracks),
                            json::field("positive_deltas", &B::positiveDeltas),
                            json::field("deltas_truncated", &B::deltasTruncated),
                            json::field("deltas", &B::deltas));
    }

    bool operator==(const CompletionLibraryBlock&) const = default;
    Json toJson() const;
    static CompletionLibraryBlock fromJson(const Json& json);
};

} // namespace qb
