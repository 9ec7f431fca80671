/*
 * Reads Elisa's songs from a query that joins Tracks to TracksData on FileName and turns each row
 * into a LibraryMediaItem.
 */
#include "platform/linux/library/ElisaLibrarySource.hpp"

#include "platform/linux/library/DerivedPersistentID.hpp"

#include <algorithm>
#include <string>

namespace qb {

// A song takes about 800 bytes of the file: a row in each of two tables, each indexed by its
// FileName.
ElisaLibrarySource::ElisaLibrarySource(std::filesystem::path path)
    : SqliteLibrarySource(std::move(path), "Elisa", 768) {}

void ElisaLibrarySource::readSongs(SqliteLibraryFile& file, std::vector<LibraryMediaItem>& items) {
    // Files from before Elisa 20.04 have no DatabaseVersion table.
    const std::string version =
        "database version " + file.valueOr("SELECT Version FROM DatabaseVersion", "unknown");
    // The column lists name each column that the query below reads from each table; the version
    // text goes along as their last argument.
    file.columns(
        "Tracks",
        {"FileName", "Title", "ArtistName", "AlbumTitle", "AlbumArtistName", "Duration", "Rating"},
        version);
    file.columns("TracksData", {"FileName", "PlayCounter", "LastPlayDate"}, version);
    SqliteLibraryFile::Rows rows(
        file, "SELECT t.FileName, t.Title, t.ArtistName, t.AlbumTitle, t.AlbumArtistName,"
              " t.Duration, d.PlayCounter, d.LastPlayDate, t.Rating"
              " FROM Tracks t JOIN TracksData d ON d.FileName = t.FileName ORDER BY t.ROWID");
    while (rows.next()) {
        LibraryMediaItem& song = items.emplace_back();
        song.persistentID = derivedPersistentID(rows.text(0), "Elisa");
        // The tags start at column 1: Title, ArtistName, AlbumTitle and AlbumArtistName in that
        // order.
        readSongTags(rows, 1, song);
        song.totalTime = std::max<int64_t>(rows.integer(5), 0);
        song.playCount = rows.integer(6);
        // For example 1700000000500 ms gives 1700000000.5 s; zero or less leaves the date unset.
        if (const int64_t milliseconds = rows.integer(7); milliseconds > 0)
            song.lastPlayedDate = static_cast<double>(milliseconds) / 1000;
        // For example 7 gives 70, 12 is clamped to 10 and gives 100, and -1 gives 0.
        song.rating = std::clamp<int64_t>(rows.integer(8), 0, 10) * 10;
    }
}

} // namespace qb
