/*
 * Runs PassCommit::settle on directories left as if a capture pass had been killed at different
 * moments, and checks what the next reader finds. Each KillPoint writes its left files into a
 * fresh TempDir, settles, compares every file in the directory, then settles again to show a
 * second call changes nothing. In these cases a staged capture-runtime.json.next marks a committed
 * pass. Without it the staged .next files are dropped, with it they replace their files, and
 * leftover .tmp files are removed.
 */
#include "core/capture/PassCommit.hpp"
#include "TestSupport.hpp"
#include "core/common/CaptureError.hpp"
#include "core/common/FileIO.hpp"

#include <gtest/gtest.h>

#include <map>

using namespace qb;
using namespace qb::test;

namespace {

using Files = std::map<std::string, std::string>;

// Reads every entry of the directory into a name-to-content map, so a leftover .next or .tmp file
// fails the comparison just as a wrong content does.
Files contents(const std::filesystem::path& directory) {
    Files files;
    for (const auto& entry : std::filesystem::directory_iterator(directory))
        files[entry.path().filename().string()] = readFile(entry.path());
    return files;
}

// The files a pass leaves when it is killed at each point, and what the next reader finds.
struct KillPoint {
    const char* name;
    Files left;
    Files settled;
};

class PassCommitSettle : public ::testing::TestWithParam<KillPoint> {};

// The files a finished earlier pass leaves; most cases start from them and expect them back when
// the pass they model never committed.
const Files before = {{"capture-runtime.json", "queue 1"},
                      {"capture-baseline.json", "baseline 1"},
                      {"nonlibrary-player-sessions.json", "journal 1"},
                      {"ratings-sync.json", "ratings"}};

// Takes the files by value so each case builds its own copy; a change whose name already exists
// replaces that file's content.
Files with(Files files, const Files& changes) {
    for (const auto& [name, content] : changes)
        files[name] = content;
    return files;
}

} // namespace

TEST_P(PassCommitSettle, CompletesACommittedPassAndDropsAnUncommittedOne) {
    TempDir dir;
    for (const auto& [name, content] : GetParam().left)
        writeFile(dir / name, content);
    PassCommit::settle(dir.path());
    EXPECT_EQ(contents(dir.path()), GetParam().settled);
    PassCommit::settle(dir.path()); // settling again changes nothing
    EXPECT_EQ(contents(dir.path()), GetParam().settled);
}

// BaselineMovedRuntimeNot models a kill between renames, after the baseline replaced its file but
// before the runtime file did. FirstPassCommitted shows a commit with no earlier files at all.
INSTANTIATE_TEST_SUITE_P(
    KillPoints, PassCommitSettle,
    ::testing::Values(
        KillPoint{"NothingStaged", before, before},
        KillPoint{"BaselineStaged", with(before, {{"capture-baseline.json.next", "baseline 2"}}),
                  before},
        KillPoint{"BaselineAndJournalStaged",
                  with(before, {{"capture-baseline.json.next", "baseline 2"},
                                {"nonlibrary-player-sessions.json.next", "journal 2"}}),
                  before},
        KillPoint{"Committed",
                  with(before, {{"capture-baseline.json.next", "baseline 2"},
                                {"nonlibrary-player-sessions.json.next", "journal 2"},
                                {"capture-runtime.json.next", "queue 2"}}),
                  with(before, {{"capture-baseline.json", "baseline 2"},
                                {"nonlibrary-player-sessions.json", "journal 2"},
                                {"capture-runtime.json", "queue 2"}})},
        KillPoint{"BaselineMovedRuntimeNot",
                  with(before, {{"capture-baseline.json", "baseline 2"},
                                {"capture-runtime.json.next", "queue 2"}}),
                  with(before, {{"capture-baseline.json", "baseline 2"},
                                {"capture-runtime.json", "queue 2"}})},
        KillPoint{"WritesCutShort",
                  with(before, {{"capture-runtime.json.0123456789abcdef.tmp", "queue"},
                                {"ratings-sync.json.fedcba9876543210.tmp", "rat"}}),
                  before},
        KillPoint{"FirstPassCommitted",
                  {{"capture-baseline.json.next", "baseline 1"},
                   {"capture-runtime.json.next", "queue 1"}},
                  {{"capture-baseline.json", "baseline 1"}, {"capture-runtime.json", "queue 1"}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PassCommit, AFileThatCannotBeMovedStopsTheReaders) {
    TempDir dir;
    writeFile(dir / "capture-runtime.json.next", "queue 2");
    // A non-empty directory at the target name blocks the rename of the staged runtime file.
    std::filesystem::create_directories(dir / "capture-runtime.json" / "in-the-way");
    EXPECT_THROW(PassCommit::settle(dir.path()), CaptureError);
    EXPECT_EQ(readFile(dir / "capture-runtime.json.next"), "queue 2"); // kept for the next try
}

TEST(PassCommit, AFlushThatFailsIsAFailedWrite) {
    TempDir dir;
    EXPECT_THROW(fileio::syncDirectory(dir / "missing"), FileError);
}
