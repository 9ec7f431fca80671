/*
 * Declares the record kept for one finished player session and the reason the session ended. The
 * record's jsonFields table pairs each member with its JSON key under the name "player session",
 * and toJson and fromJson both work from that one table. The end reason goes through a text codec
 * built from the two free functions, so the JSON holds "track_changed" or "player_stopped" rather
 * than a number, and any other text fails to decode.
 */
#pragma once

#include "core/common/JsonRecord.hpp"

namespace qb {

enum class PlayerSessionEnd { trackChanged, playerStopped };

// "track_changed" / "player_stopped"; anything else fails to parse.
const char* playerSessionEndText(PlayerSessionEnd end);
std::optional<PlayerSessionEnd> parsePlayerSessionEnd(const std::string& text);

// One finished player session.
struct PlayerSessionRecord {
    std::string sessionID;
    std::string artist;
    std::string track;
    std::string album;
    std::optional<int64_t> durationMS;
    std::string libraryPersistentID;
    int64_t firstObservedAt = 0;
    int64_t lastObservedAt = 0;
    int64_t playingMS = 0;
    int64_t pausedMS = 0;
    int64_t wallObservedMS = 0;
    int64_t unobservedMS = 0;
    // A default-built record ends with trackChanged. Decoding sets this member from the text, and
    // unknown text makes parsePlayerSessionEnd return nullopt.
    PlayerSessionEnd finaliseReason = PlayerSessionEnd::trackChanged;
    bool boundaryObserved = false;

    static constexpr auto jsonFields() {
        using R = PlayerSessionRecord;
        return json::record(
            "player session", json::field("sessionID", &R::sessionID),
            json::field("artist", &R::artist), json::field("track", &R::track),
            json::field("album", &R::album), json::field("durationMS", &R::durationMS),
            json::field("libraryPersistentID", &R::libraryPersistentID),
            json::field("firstObservedAt", &R::firstObservedAt),
            json::field("lastObservedAt", &R::lastObservedAt),
            json::field("playingMS", &R::playingMS), json::field("pausedMS", &R::pausedMS),
            json::field("wallObservedMS", &R::wallObservedMS),
            json::field("unobservedMS", &R::unobservedMS),
            json::field(
                "finaliseReason", &R::finaliseReason,
                json::TextCodec<PlayerSessionEnd>{playerSessionEndText, parsePlayerSessionEnd}),
            json::field("boundaryObserved", &R::boundaryObserved));
    }

    // Compares member by member, so two records are equal only when all fourteen members match.
    bool operator==(const PlayerSessionRecord&) const = default;
    Json toJson() const;
    static PlayerSessionRecord fromJson(const Json& json);
};

} // namespace qb
