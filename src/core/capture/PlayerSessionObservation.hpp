/*
 * Declares one player-session observation and the snake_case JSON key each field is read and
 * written under, shared by the upload body and the saved queue.
 */
#pragma once

#include "core/common/JsonRecord.hpp"

namespace qb {

// One qualifying player session as the service receives it; same form on the wire and on disk.
struct PlayerSessionObservation {
    std::string observationID;
    std::string playerEvidenceID;
    std::string installID;
    std::string captureLane;
    std::string source;
    std::string deviceContext;
    std::string trackTitle;
    std::string artistName;
    std::string albumTitle;
    int64_t durationMS = 0;
    int64_t firstObservedAt = 0;
    int64_t lastObservedAt = 0;
    int64_t observedAt = 0;
    int64_t observedProgressMS = 0;
    int64_t wallObservedMS = 0;
    int64_t pausedMS = 0;
    std::string finaliseReason;
    std::string lifecycleContext;
    // A record built without setting it carries version 1.
    int64_t evidenceVersion = 1;
    int64_t capturedAt = 0;

    // Keys differ from member names, e.g. observationID is written as "observation_id"; renaming a
    // member leaves the format unchanged, renaming a key does not.
    static constexpr auto jsonFields() {
        using O = PlayerSessionObservation;
        return json::record(
            "observation", json::field("observation_id", &O::observationID),
            json::field("player_evidence_id", &O::playerEvidenceID),
            json::field("install_id", &O::installID), json::field("capture_lane", &O::captureLane),
            json::field("source", &O::source), json::field("device_context", &O::deviceContext),
            json::field("track_title", &O::trackTitle), json::field("artist_name", &O::artistName),
            json::field("album_title", &O::albumTitle), json::field("duration_ms", &O::durationMS),
            json::field("first_observed_at", &O::firstObservedAt),
            json::field("last_observed_at", &O::lastObservedAt),
            json::field("observed_at", &O::observedAt),
            json::field("observed_progress_ms", &O::observedProgressMS),
            json::field("wall_observed_ms", &O::wallObservedMS),
            json::field("paused_ms", &O::pausedMS),
            json::field("finalise_reason", &O::finaliseReason),
            json::field("lifecycle_context", &O::lifecycleContext),
            json::field("evidence_version", &O::evidenceVersion),
            json::field("captured_at", &O::capturedAt));
    }

    // Defaulted equality compares all twenty fields in declaration order.
    bool operator==(const PlayerSessionObservation&) const = default;
    Json toJson() const;
    static PlayerSessionObservation fromJson(const Json& json);
};

} // namespace qb
