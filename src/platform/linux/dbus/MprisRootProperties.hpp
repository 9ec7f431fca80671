#pragma once

#include <optional>
#include <string>

namespace qb {

// What an MPRIS player says of itself on org.mpris.MediaPlayer2. Absent when left out or sent
// with a type other than a string.
struct MprisRootProperties {
    std::optional<std::string> identity;     // Identity: its name for people ("Rhythmbox")
    std::optional<std::string> desktopEntry; // DesktopEntry: its desktop entry, without ".desktop"

    bool operator==(const MprisRootProperties&) const = default;
};

} // namespace qb
