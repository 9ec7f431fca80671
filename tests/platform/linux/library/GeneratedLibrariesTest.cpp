// The benchmark's generators write every player's library of the same songs, each as the player
// writes it. Read together from one home, as a listener's machine has them, each library gives
// every song, and no two libraries ever give a song the same ID.

#include "PlayerLibraryFiles.hpp"
#include "core/library/LibraryScan.hpp"
#include "platform/linux/library/LibraryScannerFactory.hpp"

#include <gtest/gtest.h>

#include <set>

namespace qb {
namespace {

TEST(GeneratedLibraries, EveryPlayersSampleGivesEverySongUnderIDsOfItsOwn) {
    test::TemporaryHome home;
    const std::vector<std::pair<std::string, std::filesystem::path>> players = {
        {"--rhythmdb", home / ".local/share/rhythmbox/rhythmdb.xml"},
        {"--strawberry", home / ".local/share/strawberry/strawberry/strawberry.db"},
        {"--clementine", home / ".config/Clementine/clementine.db"},
        {"--elisa", home / ".local/share/elisa/elisaDatabase.db"},
        {"--lollypop", home / ".local/share/lollypop/lollypop.db"}};
    std::vector<std::string> arguments = {
        (test::sourceDir() / "bench/generate_player_libraries.py").string(), "--songs", "300"};
    for (const auto& [option, file] : players) {
        std::filesystem::create_directories(file.parent_path());
        arguments.insert(arguments.end(), {option, file.string()});
    }
    const test::ProcessResult generated = test::runProcess("python3", arguments);
    ASSERT_EQ(generated.status, 0) << generated.err;
    std::filesystem::create_directories(home / "Music");
    const test::ProcessResult exported = test::runProcess(
        "python3", {(test::sourceDir() / "bench/generate_library.py").string(), "--songs", "300",
                    "--xml", (home / "Music/Library.xml").string()});
    ASSERT_EQ(exported.status, 0) << exported.err;

    // Of the 300 songs one has neither artist nor album artist, which a scan leaves out; Lollypop
    // alone writes "Unknown" for it, so it keeps that song.
    const LibraryScan scan = makeLibraryScanner()->scan();
    const std::vector<LibraryReadout> expected = {
        {"Rhythmbox library", players[0].second.string(), 299, std::nullopt},
        {"Strawberry library", players[1].second.string(), 299, std::nullopt},
        {"Clementine library", players[2].second.string(), 299, std::nullopt},
        {"Elisa library", players[3].second.string(), 299, std::nullopt},
        {"Lollypop library", players[4].second.string(), 300, std::nullopt},
        {"Library.xml export", (home / "Music/Library.xml").string(), 299, std::nullopt}};
    EXPECT_EQ(scan.libraries, expected);
    std::set<std::string> ids;
    for (const LibraryTrack& track : scan.tracks)
        ids.insert(track.persistentID);
    EXPECT_EQ(ids.size(), 1795u);
}

} // namespace
} // namespace qb
