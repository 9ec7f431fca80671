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

// One library a pass read, or could not read: its kind and path in words, its songs, and why it
// failed. Kept in the diagnostics so the user can see which library is read and which is not.
struct LibraryReadout {
    std::string kind; // "Rhythmbox library", "Library.xml export"
    std::string path;
    int64_t songCount = 0;
    std::optional<std::string> error; // the reason, when it could not be read this pass

    static constexpr auto jsonFields() {
        using L = LibraryReadout;
        return json::record("library", json::field("kind", &L::kind), json::field("path", &L::path),
                            json::field("songCount", &L::songCount),
                            json::field("error", &L::error));
    }

    bool operator==(const LibraryReadout&) const = default;
    // "Rhythmbox library /home/u/.local/share/rhythmbox/rhythmdb.xml"
    std::string name() const { return kind + " " + path; }
};

struct LibraryScan {
    std::vector<LibraryTrack> tracks; // the songs of every library read, library by library
    ScanMetrics metrics;
    // Every library of the pass, in the order read. Not part of the scan's JSON form.
    std::vector<LibraryReadout> libraries;

    // Libraries that could not be read: their songs are missing from `tracks`, not removed.
    // "Elisa library /home/u/.local/share/elisa/elisaDatabase.db: <why>; …" for each library
    // that could not be read; empty when every one was.
    std::string unreadLibraries() const;

    static constexpr auto jsonFields() {
        return json::record("scan", json::field("tracks", &LibraryScan::tracks),
                            json::field("metrics", &LibraryScan::metrics));
    }

    bool operator==(const LibraryScan&) const = default;
    Json toJson() const;
    static LibraryScan fromJson(const Json& json);
};

} // namespace qb
