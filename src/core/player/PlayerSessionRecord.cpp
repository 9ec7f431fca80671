/*
 * Converts a session's end reason to and from its stored text, and sends the record's JSON
 * conversion through the field table declared with the record.
 */
#include "core/player/PlayerSessionRecord.hpp"

namespace qb {

const char* playerSessionEndText(PlayerSessionEnd end) {
    // The enum has two values, so any value other than trackChanged is written as
    // "player_stopped".
    return end == PlayerSessionEnd::trackChanged ? "track_changed" : "player_stopped";
}

std::optional<PlayerSessionEnd> parsePlayerSessionEnd(const std::string& text) {
    if (text == "track_changed") return PlayerSessionEnd::trackChanged;
    if (text == "player_stopped") return PlayerSessionEnd::playerStopped;
    return std::nullopt;
}

Json PlayerSessionRecord::toJson() const {
    return json::toJson(*this);
}

PlayerSessionRecord PlayerSessionRecord::fromJson(const Json& j) {
    return json::fromJson<PlayerSessionRecord>(j);
}

} // namespace qb
