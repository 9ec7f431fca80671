/*
 * Checks MusicPlayerRule::judge against a table of MPRIS players. Each row gives a bus name, its
 * root properties and the categories of the desktop entry found for it, if any. One parameterised
 * test runs every row and compares the whole verdict, both the flag and its reason text. The rows
 * show the rule's order: a found entry decides, and a browser category outranks an audio one. Only
 * when no entry is found does the bus name count, and it must match a known music player as a
 * whole word.
 */
#include "platform/linux/dbus/MusicPlayerRule.hpp"

#include <gtest/gtest.h>

using namespace qb;

namespace {

struct Player {
    const char* busName;
    MprisRootProperties root;
    std::optional<DesktopEntryCategories> entry; // found for root.desktopEntry
    // The verdict the rule must return: the flag first, then the reason text, compared as one
    // value.
    PlayerVerdict expected;
};

// Lets GoogleTest show a row by its bus name when an expectation fails.
std::ostream& operator<<(std::ostream& out, const Player& player) {
    return out << player.busName;
}

class MusicPlayers : public ::testing::TestWithParam<Player> {};

TEST_P(MusicPlayers, EntryDecidesElseTheName) {
    const Player& p = GetParam();
    EXPECT_EQ(MusicPlayerRule::judge(p.busName, p.root, p.entry), p.expected);
}

// Categories of a typical audio player's entry, used by the first row.
const DesktopEntryCategories audio{{"AudioVideo", "Audio", "Player"}};

// The reason names a desktop entry only when root carries one. Spotify's root names "spotify" but
// no entry was found, so the reason reads "no desktop entry spotify found". Mpd's root names none,
// so its reason reads plain "no desktop entry". DeaDBeeF still counts as known despite its
// ".instance7" suffix and an identity of just "Player". Cmus passes empty root properties, so its
// bus name alone decides.
INSTANTIATE_TEST_SUITE_P(
    Players, MusicPlayers,
    ::testing::Values(Player{"org.mpris.MediaPlayer2.rhythmbox",
                             {"Rhythmbox", "org.gnome.Rhythmbox3"},
                             audio,
                             {true, "its desktop entry org.gnome.Rhythmbox3 is an audio player"}},
                      Player{"org.mpris.MediaPlayer2.tunes",
                             {"Tunes", "tunes"},
                             DesktopEntryCategories{{"Music"}},
                             {true, "its desktop entry tunes is an audio player"}},
                      // A browser is one even when it says Audio too.
                      Player{"org.mpris.MediaPlayer2.firefox.instance_1_23",
                             {"Firefox", "firefox"},
                             DesktopEntryCategories{{"Network", "WebBrowser", "Audio"}},
                             {false, "its desktop entry firefox is a web browser"}},
                      // The entry decides over a known name: VLC's says AudioVideo, not Audio.
                      Player{"org.mpris.MediaPlayer2.vlc",
                             {"Spotify", "vlc"},
                             DesktopEntryCategories{{"AudioVideo", "Player", "Recorder"}},
                             {false, "its desktop entry vlc is not an audio player"}},
                      // A snap's entry is "spotify_spotify": the name is known.
                      Player{"org.mpris.MediaPlayer2.spotify",
                             {"Spotify", "spotify"},
                             std::nullopt,
                             {true, "no desktop entry spotify found, a known music player"}},
                      Player{"org.mpris.MediaPlayer2.mpd",
                             {"Music Player Daemon", std::nullopt},
                             std::nullopt,
                             {true, "no desktop entry, a known music player"}},
                      Player{"org.mpris.MediaPlayer2.cmus",
                             {},
                             std::nullopt,
                             {true, "no desktop entry, a known music player"}},
                      Player{"org.mpris.MediaPlayer2.DeaDBeeF.instance7",
                             {"Player", std::nullopt},
                             std::nullopt,
                             {true, "no desktop entry, a known music player"}},
                      Player{"org.mpris.MediaPlayer2.chromium.instance4242",
                             {"Chromium", std::nullopt},
                             std::nullopt,
                             {false, "no desktop entry and not a known music player"}},
                      Player{"org.mpris.MediaPlayer2.mpv",
                             {"mpv Media Player", "mpv"},
                             std::nullopt,
                             {false, "no desktop entry mpv found and not a known music player"}},
                      // A word containing a known name is not that name.
                      Player{"org.mpris.MediaPlayer2.spotifyish",
                             {"Not Spotify", std::nullopt},
                             std::nullopt,
                             {false, "no desktop entry and not a known music player"}}));

} // namespace
