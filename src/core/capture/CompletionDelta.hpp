/*
 * Describes one song whose play count rose between two scans, with its counts and last-played
 * times before and after. It lists the song's snake_case wire keys for the upload.
 */
#pragma once

#include "core/common/JsonRecord.hpp"

namespace qb {

// One song whose play count rose between two scans (wire keys are snake_case).
struct CompletionDelta {
    std::string track;
    std::string artist;
    std::string album;
    // Optional, because a song may have no known duration.
    std::optional<int64_t> durationMS;
    std::string persistentID;
    std::string playbackStoreID;
    int64_t playCountBefore = 0;
    int64_t playCountAfter = 0;
    std::optional<int64_t> lastPlayedBefore;
    std::optional<int64_t> lastPlayedAfter;
    int64_t snapshotBeforeAt = 0;

    // Gives the number of plays the rise stands for and is never negative: before 3 and after 5
    // gives 2, and a drop from 5 to 2 gives 0 rather than -3.
    int64_t occurrenceCount() const {
        return playCountAfter > playCountBefore ? playCountAfter - playCountBefore : 0;
    }

    static constexpr auto jsonFields() {
        using D = CompletionDelta;
        // The key strings, not the member names, fix the wire format, so renaming a member leaves
        // the upload unchanged while editing a string changes it.
        return json::record("delta", json::field("track", &D::track),
                            json::field("artist", &D::artist), json::field("album", &D::album),
                            json::field("duration_ms", &D::durationMS),
                            json::field("persistent_id", &D::persistentID),
                            json::field("playback_store_id", &D::playbackStoreID),
                            json::field("play_count_before", &D::playCountBefore),
                            json::field("play_count_after", &D::playCountAfter),
                            json::field("last_played_before", &D::lastPlayedBefore),
                            json::field("last_played_after", &D::lastPlayedAfter),
                            json::field("snapshot_before_at", &D::snapshotBeforeAt));
    }

    bool operator==(const CompletionDelta&) const = default;
    Json toJson() const;
    static CompletionDelta fromJson(const Json& json);
};

} // namespace qb
