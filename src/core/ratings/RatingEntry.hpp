/*
 * Declares one song's entry in a ratings page, with the snake-case keys its field table gives each
 * member and member-wise equality. The write and read pair streams the entry through the shared
 * record helpers, so a change to the keys changes both directions at once.
 */
#pragma once

#include "core/common/JsonRecordStream.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace qb {

// One song in a ratings page; snake-case keys on the wire.
struct RatingEntry {
    std::string persistentID;
    std::string artist;
    std::string albumArtist;
    std::string album;
    std::string title;
    int64_t rating = 0;
    bool ratingComputed = false;
    bool favourite = false;
    // The only optional member, so an entry may carry no play count while every other member
    // always has a value.
    std::optional<int64_t> playCount;

    static constexpr auto jsonFields() {
        using E = RatingEntry;
        return json::record(
            "rating entry", json::field("persistent_id", &E::persistentID),
            json::field("artist", &E::artist), json::field("album_artist", &E::albumArtist),
            json::field("album", &E::album), json::field("title", &E::title),
            json::field("rating", &E::rating), json::field("rating_computed", &E::ratingComputed),
            json::field("favourite", &E::favourite), json::field("play_count", &E::playCount));
    }

    bool operator==(const RatingEntry&) const = default;
    void write(JsonWriter& out) const;
    static RatingEntry read(jsonread::Value json);
};

} // namespace qb
