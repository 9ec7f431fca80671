#include "platform/linux/library/SongsTable.hpp"

#include "platform/linux/library/DerivedPersistentID.hpp"
#include "platform/linux/library/SqliteLibrarySource.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace qb {

namespace {

// A version that does not read as a number is taken for a current one.
int64_t versionNumber(const std::string& version) {
    int64_t number = 0;
    const auto [end, error] =
        std::from_chars(version.data(), version.data() + version.size(), number);
    return error == std::errc() ? number : std::numeric_limits<int64_t>::max();
}

// Saturates where a damaged value would overflow.
int64_t times(int64_t value, int64_t factor) {
    int64_t product = 0;
    return __builtin_mul_overflow(value, factor, &product) ? std::numeric_limits<int64_t>::max()
                                                           : product;
}

LibraryMediaItem songOf(const SqliteLibraryFile::Rows& row, bool seconds, std::string_view scope) {
    LibraryMediaItem song;
    // In nanoseconds, as the player's upgrade to them will write it: the ID stays. (Clementine's
    // upgrade to schema 31 made plain paths URLs; such a file's IDs change once, then.)
    const int64_t beginning = seconds ? times(row.integer(1), 1'000'000'000) : row.integer(1);
    song.persistentID = derivedPersistentID(row.text(0), beginning, scope);
    readSongTags(row, 2, song);
    const int64_t length = row.integer(6);
    song.totalTime = length <= 0 ? 0 : seconds ? times(length, 1000) : length / 1'000'000;
    song.playCount = row.integer(7);
    if (const int64_t lastPlayed = row.integer(8); lastPlayed > 0)
        song.lastPlayedDate = static_cast<double>(lastPlayed);
    // Stored as 0.800000011920929 from a float, 1 as an integer, -1 or 0 for none.
    const double rating = row.real(9);
    song.rating =
        std::isfinite(rating) && rating > 0 ? std::lround(std::min(rating, 1.0) * 100) : 0;
    return song;
}

} // namespace

void SongsTable::read(SqliteLibraryFile& file, std::vector<LibraryMediaItem>& items) const {
    const std::string version = file.valueOr("SELECT version FROM schema_version", "unknown");
    const std::string url(urlColumn);
    const auto columns = file.columns("songs",
                                      {urlColumn, "beginning", "title", "artist", "album",
                                       "albumartist", "length", "playcount", "lastplayed"},
                                      "schema version " + version);
    // Strawberry added ratings in schema 13; before that every song is unrated.
    const char* rating = columns.count("rating") > 0 ? "rating" : "-1";
    SqliteLibraryFile::Rows songs(file,
                                  "SELECT CAST(" + url +
                                      " AS TEXT), beginning, title, artist, album, albumartist, "
                                      "length, playcount, lastplayed, " +
                                      rating + " FROM songs ORDER BY ROWID");
    const bool seconds = versionNumber(version) < firstNanosecondsVersion;
    while (songs.next())
        items.push_back(songOf(songs, seconds, idScope));
}

} // namespace qb
