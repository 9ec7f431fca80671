#pragma once

#include "platform/linux/dbus/MprisRootProperties.hpp"
#include "platform/linux/desktop/DesktopEntryCategories.hpp"

#include <optional>
#include <string>

namespace qb {

// Whether a player on the bus is a music player, and why, in words for the diagnostics.
struct PlayerVerdict {
    bool music = false;
    std::string reason;

    bool operator==(const PlayerVerdict&) const = default;
};

// A browser plays videos under MPRIS names as readily as a music player plays songs; what tells
// them apart is what the player's desktop entry says it is, and, without one, its name.
namespace MusicPlayerRule {

// `entry`: the categories of the player's desktop entry, when its DesktopEntry named one that
// was found. An entry decides: Audio or Music, and not WebBrowser. Without one, the player's
// Identity or the first part of its bus name after "org.mpris.MediaPlayer2." must be a known
// music player.
PlayerVerdict judge(const std::string& busName, const MprisRootProperties& root,
                    const std::optional<DesktopEntryCategories>& entry);

bool isKnownMusicPlayer(const std::string& identity, const std::string& busName);

} // namespace MusicPlayerRule
} // namespace qb
