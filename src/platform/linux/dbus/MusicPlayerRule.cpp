#include "platform/linux/dbus/MusicPlayerRule.hpp"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <string_view>

namespace qb::MusicPlayerRule {
namespace {

// Players that play music only, by their Identity or bus name, lower-cased; they matter where
// no desktop entry is found: a snap's entry is named "<snap>_<app>", a player run from its
// build folder or a terminal player (cmus, MPD through mpDris2, whose bus name is "mpd") has
// none. Media players that also play films (VLC, mpv, Celluloid, SMPlayer) are not here: their
// entry decides, and mpv's says Audio while VLC's does not. "Music", GNOME Music's Identity, is
// too common a word: its bus name "GnomeMusic" stands for it.
// clang-format off
constexpr std::string_view knownMusicPlayers[] = {
    "amarok", "amberol", "audacious", "cantata", "clementine", "cmus", "deadbeef", "elisa",
    "exaile", "gmusicbrowser", "gnomemusic", "lollypop", "mpd", "music player daemon", "museeks",
    "ncspot", "quod libet", "quodlibet", "rhythmbox", "sayonara", "sayonara player", "spotify",
    "strawberry", "tauon", "tauon music box"};
// clang-format on

std::string lowered(std::string_view text) {
    std::string result(text);
    for (char& c : result)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return result;
}

bool isKnown(std::string_view name) {
    const std::string key = lowered(name);
    return std::find(std::begin(knownMusicPlayers), std::end(knownMusicPlayers), key) !=
           std::end(knownMusicPlayers);
}

// "org.mpris.MediaPlayer2.firefox.instance_1_23" → "firefox".
std::string_view playerPart(std::string_view busName) {
    constexpr std::string_view prefix = "org.mpris.MediaPlayer2.";
    if (busName.substr(0, prefix.size()) != prefix) return {};
    busName.remove_prefix(prefix.size());
    return busName.substr(0, busName.find('.'));
}

} // namespace

bool isKnownMusicPlayer(const std::string& identity, const std::string& busName) {
    const std::string_view part = playerPart(busName);
    return (!identity.empty() && isKnown(identity)) || (!part.empty() && isKnown(part));
}

PlayerVerdict judge(const std::string& busName, const MprisRootProperties& root,
                    const std::optional<DesktopEntryCategories>& entry) {
    const std::string name = root.desktopEntry.value_or("");
    if (entry) {
        if (entry->has("WebBrowser"))
            return {false, "its desktop entry " + name + " is a web browser"};
        if (entry->has("Audio") || entry->has("Music"))
            return {true, "its desktop entry " + name + " is an audio player"};
        return {false, "its desktop entry " + name + " is not an audio player"};
    }
    const std::string missing =
        name.empty() ? "no desktop entry" : "no desktop entry " + name + " found";
    if (isKnownMusicPlayer(root.identity.value_or(""), busName))
        return {true, missing + ", a known music player"};
    return {false, missing + " and not a known music player"};
}

} // namespace qb::MusicPlayerRule
