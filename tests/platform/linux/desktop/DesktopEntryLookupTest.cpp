/*
 * Tests DesktopEntryLookup and the function that builds its folder list from the XDG variables.
 * The lookup finds a desktop entry by name in a list of application folders and returns its
 * Categories. Each table row writes an optional user copy and an optional system copy of
 * player.desktop into two temporary folders, searched in that order. Each row then asks for the
 * categories twice, the second time from the lookup's cache. The rows cover the key-file parsing
 * the lookup must do. They also cover the cases where it must report no entry: no Desktop Entry
 * group, Hidden=true, a missing file, or a name that leaves its folder.
 */
#include "platform/linux/desktop/DesktopEntryLookup.hpp"

#include "ScopedEnvironment.hpp"
#include "TestSupport.hpp"

#include <gtest/gtest.h>

using namespace qb;

namespace {

struct Entry {
    const char* what;
    std::optional<std::string> user;   // applications/player.desktop in the user's folder
    std::optional<std::string> system; // and in a system folder after it
    // No value means no usable entry was found. An entry without a Categories key still gives an
    // empty list, not an absent one.
    std::optional<DesktopEntryCategories> expected;
    std::string name = "player"; // as a player's DesktopEntry names it
};

std::ostream& operator<<(std::ostream& out, const Entry& entry) {
    return out << entry.what;
}

class DesktopEntries : public ::testing::TestWithParam<Entry> {};

// The first folder holding the file decides, even when that entry is hidden and a later folder has
// a usable one.
TEST_P(DesktopEntries, CategoriesOfTheFirstEntryFound) {
    const Entry& entry = GetParam();
    test::TempDir dir;
    // The user's folder comes first, the same order applicationDirectories produces with
    // XDG_DATA_HOME ahead of XDG_DATA_DIRS.
    const std::vector<std::filesystem::path> folders = {dir / "user/applications",
                                                        dir / "system/applications"};
    for (const auto& folder : folders)
        std::filesystem::create_directories(folder);
    if (entry.user) test::writeFile(folders[0] / "player.desktop", *entry.user);
    if (entry.system) test::writeFile(folders[1] / "player.desktop", *entry.system);
    // The folders are fixed when the lookup is built, so each row gets a fresh lookup and a fresh
    // cache.
    DesktopEntryLookup lookup(folders);
    EXPECT_EQ(lookup.categories(entry.name), entry.expected);
    // Asked again, from the cache.
    EXPECT_EQ(lookup.categories(entry.name), entry.expected);
}

// A complete audio player entry whose Categories end in a semicolon, which must not add an empty
// item. Later rows reuse it as the system copy.
const std::string player = "[Desktop Entry]\nType=Application\nName=Tunes\nExec=tunes %U\n"
                           "Categories=AudioVideo;Audio;Player;\n";
// The categories parsed from the player entry above, in file order.
const DesktopEntryCategories audioPlayer{{"AudioVideo", "Audio", "Player"}};

INSTANTIATE_TEST_SUITE_P(
    Entries, DesktopEntries,
    ::testing::Values(
        Entry{"an audio player", player, std::nullopt, audioPlayer},
        Entry{"spaces around the equals sign, no last semicolon",
              "[Desktop Entry]\nCategories = GTK;Music\n", std::nullopt,
              DesktopEntryCategories{{"GTK", "Music"}}},
        Entry{"a browser", "[Desktop Entry]\nName=Browser\nCategories=Network;WebBrowser;\n",
              std::nullopt, DesktopEntryCategories{{"Network", "WebBrowser"}}},
        Entry{"no Categories key", "[Desktop Entry]\nName=Tool\n", std::nullopt,
              DesktopEntryCategories{}},
        Entry{"localized keys are other keys",
              "[Desktop Entry]\nCategories[de]=Audio;\nCategories=Network;\n"
              "Categories[sr@latin]=Music;\n",
              std::nullopt, DesktopEntryCategories{{"Network"}}},
        Entry{"other groups have keys of their own",
              "[X-Vendor]\nCategories=Audio;\n[Desktop Entry]\nCategories=Video;\n"
              "[Desktop Action play]\nCategories=Music;\n",
              std::nullopt, DesktopEntryCategories{{"Video"}}},
        Entry{"comments, blank lines and CRLF",
              "# Categories=Audio;\r\n\r\n[Desktop Entry]\r\n  # Categories=Music;\r\n"
              "Categories=Utility;\r\n",
              std::nullopt, DesktopEntryCategories{{"Utility"}}},
        Entry{"an escaped semicolon", "[Desktop Entry]\nCategories=X-A\\;B;Audio;\n", std::nullopt,
              DesktopEntryCategories{{"X-A;B", "Audio"}}},
        Entry{"no Desktop Entry group", "Categories=Audio;\n", std::nullopt, std::nullopt},
        Entry{"hidden: deleted", player + "Hidden=true\n", std::nullopt, std::nullopt},
        Entry{"missing file", std::nullopt, std::nullopt, std::nullopt},
        Entry{"the user's entry comes first", "[Desktop Entry]\nCategories=WebBrowser;\n", player,
              DesktopEntryCategories{{"WebBrowser"}}},
        Entry{"the user hid the system's entry", "[Desktop Entry]\nHidden=true\n", player,
              std::nullopt},
        Entry{"a system entry", std::nullopt, player, audioPlayer},
        Entry{"named with its suffix", player, std::nullopt, audioPlayer, "player.desktop"},
        // Without the check it would reach the user's entry.
        Entry{"a name that leaves the folder", player, std::nullopt, std::nullopt,
              "../applications/player"}));

// The folders in XDG order, whatever the variables hold: relative entries are invalid, and
// Flatpak's exports come once.
TEST(DesktopEntryFolders, FollowTheXdgVariables) {
    // XDG_DATA_HOME is fixed and XDG_DATA_DIRS is removed, so the first check sees the default
    // system folders /usr/local/share and /usr/share. The Flatpak export folders follow them.
    test::ScopedEnvironment environment(
        {{"XDG_DATA_HOME", "/home/u/data"}, {"XDG_DATA_DIRS", std::nullopt}});
    using Folders = std::vector<std::filesystem::path>;
    EXPECT_EQ(DesktopEntryLookup::applicationDirectories(),
              (Folders{"/home/u/data/applications", "/usr/local/share/applications",
                       "/usr/share/applications", "/home/u/data/flatpak/exports/share/applications",
                       "/var/lib/flatpak/exports/share/applications"}));
    // The system Flatpak exports are already listed here, so only the user's exports are added at
    // the end. "relative" and the empty item between the two colons are dropped, and /usr/share/
    // yields /usr/share/applications without a doubled slash.
    environment.set("XDG_DATA_DIRS",
                    "/var/lib/flatpak/exports/share:relative:/usr/share/::/opt/share");
    EXPECT_EQ(DesktopEntryLookup::applicationDirectories(),
              (Folders{"/home/u/data/applications", "/var/lib/flatpak/exports/share/applications",
                       "/usr/share/applications", "/opt/share/applications",
                       "/home/u/data/flatpak/exports/share/applications"}));
}

} // namespace
