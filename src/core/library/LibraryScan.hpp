#pragma once

#include "core/common/JsonRecord.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qb {

// One song of a library scan.
struct LibraryTrack {
    std::string persistentID; // 16 upper-case hex digits
    std::string artist;
    std::string album;
    std::string title;
    std::optional<int64_t> durationMS;
    std::string catalogID;
    int64_t playCount = 0;
    std::optional<int64_t> lastPlayedAt;
    std::string albumArtist;
    int64_t rating = 0;
    bool ratingComputed = false;
    bool favourite = false;

    static constexpr auto jsonFields() {
        using T = LibraryTrack;
        return json::record(
            "track", json::field("persistentID", &T::persistentID),
            json::field("artist", &T::artist), json::field("album", &T::album),
            json::field("title", &T::title), json::field("durationMS", &T::durationMS),
            json::field("catalogID", &T::catalogID), json::field("playCount", &T::playCount),
            json::field("lastPlayedAt", &T::lastPlayedAt),
            json::field("albumArtist", &T::albumArtist), json::field("rating", &T::rating),
            json::field("ratingComputed", &T::ratingComputed),
            json::field("favourite", &T::favourite));
    }

    bool operator==(const LibraryTrack&) const = default;
    Json toJson() const;
    static LibraryTrack fromJson(const Json& json);
};

struct ScanMetrics {
    int64_t trackCount = 0;
    int64_t loadMS = 0;
    int64_t scanMS = 0;
    int64_t totalMS = 0;
    uint64_t residentBeforeBytes = 0;
    uint64_t residentLoadedBytes = 0;
    uint64_t residentAfterReleaseBytes = 0;

    static constexpr auto jsonFields() {
        using M = ScanMetrics;
        return json::record(
            "metrics", json::field("trackCount", &M::trackCount), json::field("loadMS", &M::loadMS),
            json::field("scanMS", &M::scanMS), json::field("totalMS", &M::totalMS),
            json::field("residentBeforeBytes", &M::residentBeforeBytes),
            json::field("residentLoadedBytes", &M::residentLoadedBytes),
            json::field("residentAfterReleaseBytes", &M::residentAfterReleaseBytes));
    }

    bool operator==(const ScanMetrics&) const = default;
    Json toJson() const;
    static ScanMetrics fromJson(const Json& json);
};

struct LibraryScan {
    std::vector<LibraryTrack> tracks; // in library order
    ScanMetrics metrics;

    static constexpr auto jsonFields() {
        return json::record("scan", json::field("tracks", &LibraryScan::tracks),
                            json::field("metrics", &LibraryScan::metrics));
    }

    bool operator==(const LibraryScan&) const = default;
    Json toJson() const;
    static LibraryScan fromJson(const Json& json);
};

} // namespace qb
