/*
 * Describes the ratings sync file to the generic JSON file store. It gives the file name and
 * label, whether the directory is created, what a missing file loads as, which schema versions are
 * accepted, and how the state converts to and from text.
 */
#pragma once

#include "core/common/JsonFileStore.hpp"
#include "core/ratings/RatingsSyncState.hpp"

namespace qb {

// "ratings-sync.json", through the state's one-pass reader and writer.
struct RatingsSyncFile {
    using Record = RatingsSyncState;
    static constexpr const char* fileName = "ratings-sync.json";
    static constexpr const char* label = "ratings";
    static constexpr bool createsDirectory = true;
    static constexpr bool missingLoadsInitial = true;
    static RatingsSyncState initial() { return RatingsSyncState::fresh(); }
    // Only the current schema version passes. A file with any other version decodes, but the store
    // then refuses it.
    static bool supported(const RatingsSyncState& state) {
        return state.schemaVersion == ratingsSyncSchemaVersion;
    }
    static std::string encode(const RatingsSyncState& state) { return state.encode(); }
    static RatingsSyncState decode(const std::string& text) {
        return RatingsSyncState::decode(text);
    }
};

using RatingsSyncStore = JsonFileStore<RatingsSyncFile>;
extern template class JsonFileStore<RatingsSyncFile>;

} // namespace qb
