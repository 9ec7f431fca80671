#include "platform/linux/library/ElisaLibrarySource.hpp"

#include "PlayerLibraryFiles.hpp"

#include <gtest/gtest.h>

namespace qb {
namespace {

using test::PlayerDatabase;
using test::TempDir;
using test::tracksOf;

// Rows as Elisa writes them: FileName is QUrl::toString(), so spaces and letters stay decoded
// and only '%' is escaped; times are milliseconds; absent tags are NULL.
constexpr const char* library = R"(
INSERT INTO TracksData VALUES
  ('file:///home/u/Music/Björk/Homogenic/01 Jóga.flac', '2024-04-25T21:13:04.118',
   1714072384118, 1714080000000, 1733700000123, 12),
  ('file:///home/u/Music/New/song.opus', '2024-04-25T21:13:04.200', 1714072384200, NULL, NULL, 0),
  ('file:///home/u/Music/Band/Live 100%25.mp3', '2024-04-25T21:13:04.300', 1714072384300, NULL,
   1733600000999, 0),
  ('file:///home/u/Music/Björk/Homogenic/01 Jóga (1).flac', '2024-04-25T21:13:04.400',
   1714072384400, 1733000000000, 1733000000000, 1),
  ('file:///home/u/Music/broken.mp3', '2024-04-25T21:13:05.000', 1714072385000, NULL, NULL, 0);
INSERT INTO Tracks VALUES
  (1, 'file:///home/u/Music/Björk/Homogenic/01 Jóga.flac', 1, 'Jóga', 'Björk', 'Homogenic',
   'Björk', '/home/u/Music/Björk/Homogenic/', 1, 1, 305493, 8, 'Electronic', NULL, NULL, NULL, 1997,
   2, 1000, 44100, 0),
  (2, 'file:///home/u/Music/New/song.opus', 1, 'New', NULL, 'Sampler', 'Various Artists',
   '/home/u/Music/New/', NULL, NULL, 201000, 0, NULL, NULL, NULL, NULL, NULL, 2, 128, 48000, 0),
  (3, 'file:///home/u/Music/Band/Live 100%25.mp3', 1, 'Live', 'Band', NULL, NULL,
   '/home/u/Music/Band/', NULL, NULL, 183000, 5, NULL, NULL, NULL, NULL, NULL, 2, 320, 44100, 0),
  (4, 'file:///home/u/Music/Björk/Homogenic/01 Jóga (1).flac', 2, 'Jóga', 'Björk', 'Homogenic',
   'Björk', '/home/u/Music/Björk/Homogenic/', 1, 1, 305493, 10, 'Electronic', NULL, NULL, NULL,
   1997, 2, 1000, 44100, 0);
)";

TEST(ElisaLibrarySource, ReadsTracksWithTheirCounts) {
    TempDir dir;
    {
        PlayerDatabase db(dir / "elisaDatabase.db", "elisa-schema-17.sql");
        db.execute(library);
    }
    ElisaLibrarySource source(dir / "elisaDatabase.db");
    // broken.mp3 (no tags read, no Tracks row) and the built-in radio are no songs. The copy,
    // hidden in Elisa's views, counts its own plays. "Live" was started, never finished. A
    // rating of 10 is what the favourite style writes, and no loved flag.
    const std::vector<LibraryTrack> expected = {
        {"4D7810DD16B6DF28", "Bj\xC3\xB6rk", "Homogenic", "J\xC3\xB3ga", 305493, "", 12, 1733700000,
         "Bj\xC3\xB6rk", 80, false, false},
        {"8EA4F5F29338EE89", "Various Artists", "Sampler", "New", 201000, "", 0, std::nullopt,
         "Various Artists", 0, false, false},
        {"004B38F886F0679E", "Band", "", "Live", 183000, "", 0, 1733600000, "", 50, false, false},
        {"ED5D03B86451266E", "Bj\xC3\xB6rk", "Homogenic", "J\xC3\xB3ga", 305493, "", 1, 1733000000,
         "Bj\xC3\xB6rk", 100, false, false},
    };
    EXPECT_EQ(tracksOf(source), expected);
}

} // namespace
} // namespace qb
