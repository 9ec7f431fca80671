/*
 * Defines the baseline snapshot: what is remembered of each song, keyed by its ID, along with when
 * it was captured and its schema version. Both records list their JSON keys in jsonFields, which
 * the generic encoder and decoder read.
 */
#pragma once

#include "core/common/JsonRecord.hpp"

#include <map>

namespace qb {

// The file stores accept only a record whose schemaVersion equals this value exactly.
inline constexpr int64_t captureStateSchemaVersion = 1;

// What the baseline remembers of one song.
struct SnapshotEntry {
    int64_t playCount = 0;
    std::optional<int64_t> lastPlayedAt;
    int64_t lastSeenAt = 0;

    static constexpr auto jsonFields() {
        return json::record("snapshot entry", json::field("playCount", &SnapshotEntry::playCount),
                            json::field("lastPlayedAt", &SnapshotEntry::lastPlayedAt),
                            json::field("lastSeenAt", &SnapshotEntry::lastSeenAt));
    }

    bool operator==(const SnapshotEntry&) const = default;
};

// Keyed by the 16-digit persistent ID; std::map keeps the keys sorted on disk.
using Snapshot = std::map<std::string, SnapshotEntry>;

// The content of "capture-baseline.json".
struct CaptureBaseline {
    // A default-built baseline carries the current version, so an empty baseline passes the
    // store's supported check.
    int64_t schemaVersion = captureStateSchemaVersion;
    std::optional<int64_t> capturedAt;
    Snapshot snapshot;

    static constexpr auto jsonFields() {
        return json::record("baseline",
                            json::field("schemaVersion", &CaptureBaseline::schemaVersion),
                            json::field("capturedAt", &CaptureBaseline::capturedAt),
                            json::field("snapshot", &CaptureBaseline::snapshot));
    }

    bool operator==(const CaptureBaseline&) const = default;
    Json toJson() const;
    static CaptureBaseline fromJson(const Json& json);
};

} // namespace qb
