#include "platform/linux/library/ClementineLibrarySource.hpp"

#include "PlayerLibraryFiles.hpp"

#include <gtest/gtest.h>

namespace qb {
namespace {

using test::PlayerDatabase;
using test::TempDir;
using test::tracksOf;

constexpr const char* columns =
    "INSERT INTO %s (title, album, artist, albumartist, length, directory, filename, mtime, ctime,"
    " filesize, playcount, lastplayed, rating, beginning, cue_path, unavailable) VALUES ";

std::string insert(const char* table, const std::string& rows) {
    std::string sql(columns);
    sql.replace(sql.find("%s"), 2, table);
    return sql + rows + ";";
}

// Rows as Clementine writes them: filename is the encoded URL bound as a BLOB (TEXT after a
// folder was moved), a float rating bound as text, and NULL where old rows have no value.
const std::string library =
    insert("songs",
           "('Jóga', 'Homogenic', 'Björk', 'Björk', 305493000000, 1,"
           " CAST('file:///home/u/Music/Bj%C3%B6rk/Homogenic/01%20J%C3%B3ga.flac' AS BLOB),"
           " 1700000000, 1700000000, 4096, 12, 1733700000, '0.800000011920929', 0, NULL, 0),"
           "('New', '', '', 'Various Artists', -1, 1, 'file:///media/u/Music/New/song.opus',"
           " 1700000000, 1700000000, 4096, 2, NULL, NULL, 0, NULL, 0),"
           "('Intro', '', 'Band', '', 183000000000, 1,"
           " CAST('file:///home/u/Music/Live/concert.flac' AS BLOB), 1700000000, 1700000000, 4096,"
           " 2, 1733600000, '1', 0, '/home/u/Music/Live/concert.cue', 0),"
           "('Second', '', 'Band', '', 240000000000, 1,"
           " CAST('file:///home/u/Music/Live/concert.flac' AS BLOB), 1700000000, 1700000000, 4096,"
           " 0, -1, '0', 183000000000, '/home/u/Music/Live/concert.cue', 0),"
           "('Gone', '', 'Кино', '', 999999, 1, CAST('file:///media/u/DRIVE/gone.mp3' AS BLOB),"
           " 1700000000, 1700000000, 4096, 7, -1, -1, 0, NULL, 1)") +
    insert("device_1_songs", "('On the player', '', 'A', '', 1000000000, 1,"
                             " CAST('file:///media/u/PLAYER/a.mp3' AS BLOB), 1700000000,"
                             " 1700000000, 4096, 9, 1733700000, -1, 0, NULL, 0)");

TEST(ClementineLibrarySource, ReadsTheSongsTableAsStrawberrys) {
    TempDir dir;
    {
        PlayerDatabase db(dir / "clementine.db", "clementine-schema-51.sql");
        db.execute(library);
    }
    ClementineLibrarySource source(dir / "clementine.db");
    // Strawberry's key, read the same way, but the IDs are Clementine's own: a file both players
    // know is two songs (Strawberry's test reads the same "Jóga" as 8DFF9CCA3C31A034). The
    // device's song is not the library's.
    const std::vector<LibraryTrack> expected = {
        {"5EAB4899C0CE5D82", "Bj\xC3\xB6rk", "Homogenic", "J\xC3\xB3ga", 305493, "", 12, 1733700000,
         "Bj\xC3\xB6rk", 80, false, false},
        {"9CD29DAB6B2C38F4", "Various Artists", "", "New", std::nullopt, "", 2, std::nullopt,
         "Various Artists", 0, false, false},
        {"663D36F9FEB41091", "Band", "", "Intro", 183000, "", 2, 1733600000, "", 100, false, false},
        {"135AB7F7885DA119", "Band", "", "Second", 240000, "", 0, std::nullopt, "", 0, false,
         false},
        {"B1DC1316F2281943", "\xD0\x9A\xD0\xB8\xD0\xBD\xD0\xBE", "", "Gone", std::nullopt, "", 7,
         std::nullopt, "", 0, false, false},
    };
    EXPECT_EQ(tracksOf(source), expected);
}

// Before schema 28 lengths and beginnings were whole seconds; the upgrade multiplies them, and
// the IDs stay what they will be after it.
TEST(ClementineLibrarySource, LengthsInSecondsBeforeSchema28) {
    TempDir dir;
    {
        PlayerDatabase db(dir / "clementine.db", "clementine-schema-51.sql");
        db.execute("UPDATE schema_version SET version = 27;" +
                   insert("songs", "('Second', '', 'Band', '', 240, 1,"
                                   " 'file:///home/u/Music/Live/concert.flac', 1700000000,"
                                   " 1700000000, 4096, 1, 1733600000, NULL, 183, NULL, 0)"));
    }
    ClementineLibrarySource source(dir / "clementine.db");
    const std::vector<LibraryTrack> expected = {
        {"135AB7F7885DA119", "Band", "", "Second", 240000, "", 1, 1733600000, "", 0, false, false}};
    EXPECT_EQ(tracksOf(source), expected);
}

} // namespace
} // namespace qb
