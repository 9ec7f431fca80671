#include "platform/linux/library/LollypopLibrarySource.hpp"

#include "PlayerLibraryFiles.hpp"

#include <gtest/gtest.h>

namespace qb {
namespace {

using test::PlayerDatabase;
using test::TempDir;
using test::tracksOf;

// Rows as Lollypop writes them. tracks: id, name, uri, duration, tracknumber, discnumber,
// discname, album_id, year, timestamp, popularity, loved, rate, ltime, mtime, storage_type,
// mb_track_id, lp_track_id, bpm. Album artist -10 is its "compilations", with no artists row.
constexpr const char* library = R"(
INSERT INTO artists VALUES (1, 'Daft Punk', 'Daft Punk', ''),
  (2, 'Pharrell Williams', 'Williams, Pharrell', ''), (3, 'Кино', 'Кино', '');
INSERT INTO albums VALUES
  (1, 'Random Access Memories', '', 'a', 0, 2013, 1357016400, 'file:///home/u/Music/RAM', 5, 0, 1,
   1714072384, 2, 0),
  (2, 'Hits', '', 'b', 0, 2001, NULL, 'smb://nas/music/Hits', 1, 0, 1, 1714072384, 2, 0);
INSERT INTO album_artists VALUES (1, 1), (2, -10);
INSERT INTO tracks VALUES
  (1, 'Get Lucky', 'file:///home/u/Music/RAM/08%20Get%20Lucky.flac', 369000, 8, 1, '', 1, 2013,
   1357016400, 4, 2, 4, 1733700000, 1714072384, 2, '', 'x', NULL),
  (2, 'Instant Crush', 'dz:12345', 337000, 5, 1, '', 1, 2013, NULL, 1, 1, 0, 1733000000, 0, 8, '',
   'y', NULL),
  (3, 'Download', 'file:///tmp/download.mp3', 200000, 0, 0, '', 1, NULL, NULL, 3, 1, 0, 1733000000,
   1714072384, 64, '', 'z', NULL),
  (4, 'One', 'smb://nas/music/Hits/01%20One.mp3', 200000, 1, 1, '', 2, 2001, NULL, 7.5, 6, -1, 0,
   1714072384, 2, '', 'w', NULL),
  (5, 'Contact', 'file:///home/u/Music/RAM/13%20Contact.flac', 381000, 13, 1, '', 1, 2013, NULL, 0,
   5, 5, 0, 1714072384, 2, '', 'v', NULL);
INSERT INTO track_artists VALUES (1, 1), (2, 1), (3, 1), (4, 3), (1, 2);
)";

TEST(LollypopLibrarySource, ReadsTheCollectionsTracks) {
    TempDir dir;
    {
        PlayerDatabase db(dir / "lollypop.db", "lollypop-schema-48.sql");
        db.execute(library);
    }
    LollypopLibrarySource source(dir / "lollypop.db");
    // The web track (saved, 8) and the file opened from outside the collection (external, 64)
    // are no songs. Artists in the order Lollypop added them; "set popularity" left 7.5 plays;
    // loved 6 is loved and skipped, 5 skipped only; rate -1 is no rating; "Contact" has no
    // artist of its own, so the album's.
    const std::vector<LibraryTrack> expected = {
        {"1C61AAAE2BC223B2", "Daft Punk, Pharrell Williams", "Random Access Memories", "Get Lucky",
         369000, "", 4, 1733700000, "Daft Punk", 80, false, true},
        {"A55DF439F2BA4B61", "\xD0\x9A\xD0\xB8\xD0\xBD\xD0\xBE", "Hits", "One", 200000, "", 7,
         std::nullopt, "", 0, false, true},
        {"FBD1BA74108B3EC2", "Daft Punk", "Random Access Memories", "Contact", 381000, "", 0,
         std::nullopt, "Daft Punk", 100, false, false},
    };
    EXPECT_EQ(tracksOf(source), expected);
}

// Before version 40 durations were seconds, before 48 loved was 1 (and -1 skipped).
TEST(LollypopLibrarySource, OlderDatabases) {
    TempDir dir;
    {
        PlayerDatabase db(dir / "lollypop.db", "lollypop-schema-48.sql");
        db.execute(std::string(library) + "PRAGMA user_version = 39;"
                                          "UPDATE tracks SET duration = duration / 1000,"
                                          " loved = CASE id WHEN 1 THEN 1 ELSE -1 END;");
    }
    LollypopLibrarySource source(dir / "lollypop.db");
    const std::vector<LibraryTrack> expected = {
        {"1C61AAAE2BC223B2", "Daft Punk, Pharrell Williams", "Random Access Memories", "Get Lucky",
         369000, "", 4, 1733700000, "Daft Punk", 80, false, true},
        {"A55DF439F2BA4B61", "\xD0\x9A\xD0\xB8\xD0\xBD\xD0\xBE", "Hits", "One", 200000, "", 7,
         std::nullopt, "", 0, false, false},
        {"FBD1BA74108B3EC2", "Daft Punk", "Random Access Memories", "Contact", 381000, "", 0,
         std::nullopt, "Daft Punk", 100, false, false},
    };
    EXPECT_EQ(tracksOf(source), expected);
}

} // namespace
} // namespace qb
