/*
 * Turns each player's standing into one diagnostics line (bus name, Identity in parentheses when
 * given, standing, reason); an empty list gives one line saying so.
 */
#include "platform/linux/dbus/PlayerChoice.hpp"

namespace qb {

std::string PlayerChoice::line() const {
    std::string text = busName;
    if (!identity.empty()) text += " (" + identity + ")";
    switch (standing) {
    case Standing::followed:
        text += ": followed, ";
        break;
    case Standing::notFollowed:
        text += ": not followed now, ";
        break;
    case Standing::leftOut:
        text += ": left out, ";
        break;
    }
    text += reason;
    // Bytes below 0x20 and DEL become spaces, so a newline in a name cannot split one player's
    // line in two.
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
    return text;
}

std::vector<std::string> PlayerChoice::lines(const std::vector<PlayerChoice>& choices) {
    if (choices.empty()) return {"no MPRIS player on the session bus"};
    std::vector<std::string> result;
    result.reserve(choices.size());
    for (const PlayerChoice& choice : choices)
        result.push_back(choice.line());
    return result;
}

} // namespace qb
