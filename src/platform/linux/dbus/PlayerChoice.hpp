#pragma once

#include <string>
#include <vector>

namespace qb {

// Where one MPRIS player stands with the bridge, for the diagnostics: whether it is followed,
// could be, or is left out, and why.
struct PlayerChoice {
    enum class Standing {
        followed,    // its state is what now playing reports
        notFollowed, // may be followed (when it plays, or once its answer is in)
        leftOut,     // never followed unless QUILLABRENTA_PLAYER names it
    };

    std::string busName;
    std::string identity;     // its Identity, empty when it gave none
    std::string desktopEntry; // its DesktopEntry, empty when it gave none
    Standing standing = Standing::notFollowed;
    std::string reason;

    bool followed() const { return standing == Standing::followed; }
    bool operator==(const PlayerChoice&) const = default;

    // "org.mpris.MediaPlayer2.firefox.instance_1_23 (Firefox): left out, its desktop entry
    // firefox is a web browser". Control characters a player put in its names become spaces.
    std::string line() const;
    // One line a player; one line saying so when there is none.
    static std::vector<std::string> lines(const std::vector<PlayerChoice>& choices);
};

} // namespace qb
