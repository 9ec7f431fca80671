/*
 * Turns one companion view state into the popover's texts and colours, and names the chip and
 * ranks for a screen reader. present picks the chip, fills the hero from the state's variant, adds
 * a rank for each one the personal context holds, and copies the receipt and account, so the
 * widget draws without deciding.
 */
#include "app/CompanionPresenter.hpp"

#include <cctype>

namespace qb::app::CompanionPresenter {

namespace {
using Kind = CaptureDisplayState::Kind;
using Colour = CompanionPresentation::ChipColour;

std::pair<std::string, Colour> chip(const CompanionViewState& state) {
    // A pause wins over any health kind, so a paused, offline capture shows "Capture paused" in
    // dim white.
    if (state.capturePaused) return {"Capture paused", Colour::dimWhite};
    switch (state.captureHealth.kind()) {
    case Kind::capturing:
    case Kind::waitingForListening:
        return {"Capturing", Colour::cyan};
    case Kind::offlineRetrying:
        return {"Offline — retrying", Colour::magenta};
    case Kind::signInRequired:
        return {"Sign-in required", Colour::magenta};
    case Kind::attentionNeeded:
        return {"Needs attention", Colour::magenta};
    }
    // Reached only for a kind outside the listed cases; it falls back to the magenta sign-in chip.
    return {"Sign-in required", Colour::magenta};
}
} // namespace

CompanionPresentation present(const CompanionViewState& state) {
    CompanionPresentation p;
    std::tie(p.chipLabel, p.chipColour) = chip(state);
    if (const auto* playing = std::get_if<CompanionViewState::NowPlaying>(&state.hero)) {
        p.hero = CompanionPresentation::Hero::playing;
        p.title = playing->track;
        // Artist "A" with an empty album gives "A"; with album "B" it gives "A · B".
        p.subtitle = playing->album.empty() ? playing->artist
                                            : playing->artist + " \u00B7 " + playing->album;
        p.paused = playing->paused;
    } else if (std::holds_alternative<CompanionViewState::Idle>(state.hero)) {
        // A hero that is neither playing nor idle keeps the default signedOut, with title and
        // subtitle empty.
        p.hero = CompanionPresentation::Hero::idle;
    }
    // Ranks keep the order track, artist, album and skip a missing one: only an artist rank of 3
    // gives the single rank "ARTIST", "#3".
    if (state.personalContext && !state.personalContext->isEmpty()) {
        const auto add = [&](const char* label, const std::optional<int64_t>& rank) {
            if (rank) p.ranks.push_back({label, std::string("#").append(std::to_string(*rank))});
        };
        add("TRACK", state.personalContext->trackRank);
        add("ARTIST", state.personalContext->artistRank);
        add("ALBUM", state.personalContext->albumRank);
    }
    if (state.receipt) p.receipt = state.receipt->track + " \u2014 Added to your Archive";
    p.accountEmail = state.accountEmail;
    return p;
}

std::string chipAccessibleName(const CompanionPresentation& presentation) {
    return "Listening capture: " + presentation.chipLabel;
}

std::string rankAccessibleName(const CompanionPresentation::Rank& rank) {
    // "TRACK" is drawn in capitals; it is read as a word.
    std::string word = rank.label;
    // Starting at index 1 keeps the first letter: "TRACK" becomes "Track", read as "Track rank
    // #12".
    for (size_t i = 1; i < word.size(); ++i)
        word[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(word[i])));
    return word + " rank " + rank.value;
}

} // namespace qb::app::CompanionPresenter
