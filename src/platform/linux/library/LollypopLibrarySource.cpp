#include "platform/linux/library/LollypopLibrarySource.hpp"

#include "platform/linux/library/DerivedPersistentID.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <string>

namespace qb {

namespace {

// LovedFlags.LOVED.
constexpr int64_t lovedFlag = 2;

// Lollypop joins on rowids; artists and albums are looked up by theirs. Bit 2 of storage_type
// is StorageType.COLLECTION.
constexpr const char* songsQuery =
    "SELECT t.uri, t.name,"
    " (SELECT group_concat(name, ', ') FROM (SELECT a.name FROM track_artists ta"
    "   JOIN artists a ON a.rowid = ta.artist_id WHERE ta.track_id = t.rowid ORDER BY ta.rowid)),"
    " al.name,"
    " (SELECT group_concat(name, ', ') FROM (SELECT a.name FROM album_artists aa"
    "   JOIN artists a ON a.rowid = aa.artist_id WHERE aa.album_id = t.album_id"
    "   ORDER BY aa.rowid)),"
    " t.duration, t.popularity, t.ltime, t.rate, t.loved"
    " FROM tracks t LEFT JOIN albums al ON al.rowid = t.album_id"
    " WHERE t.storage_type & 2 ORDER BY t.rowid";

} // namespace

// A song takes about 250 bytes of the file, its links to artists included.
LollypopLibrarySource::LollypopLibrarySource(std::filesystem::path path)
    : SqliteLibrarySource(std::move(path), "Lollypop", 200) {}

void LollypopLibrarySource::readSongs(SqliteLibraryFile& file,
                                      std::vector<LibraryMediaItem>& items) {
    const std::string userVersion = file.valueOr("PRAGMA user_version", "0");
    int64_t version = 0;
    std::from_chars(userVersion.data(), userVersion.data() + userVersion.size(), version);
    const std::string schema = "database version " + userVersion;
    file.columns("tracks",
                 {"uri", "name", "album_id", "duration", "popularity", "ltime", "rate", "loved",
                  "storage_type"},
                 schema);
    file.columns("albums", {"name"}, schema);
    file.columns("artists", {"name"}, schema);
    file.columns("track_artists", {"track_id", "artist_id"}, schema);
    file.columns("album_artists", {"album_id", "artist_id"}, schema);

    const int64_t millisecondsPerUnit = version < 40 ? 1000 : 1;
    SqliteLibraryFile::Rows rows(file, songsQuery);
    while (rows.next()) {
        LibraryMediaItem& song = items.emplace_back();
        song.persistentID = derivedPersistentID(rows.text(0), "Lollypop");
        // A compilation's album artist (-10) has no row in artists, so none is read.
        readSongTags(rows, 1, song);
        song.totalTime = std::clamp<int64_t>(rows.integer(5), 0, INT32_MAX) * millisecondsPerUnit;
        // "Set popularity" may have left a fraction, as 7.5.
        song.playCount = rows.integer(6);
        if (const int64_t seconds = rows.integer(7); seconds > 0)
            song.lastPlayedDate = static_cast<double>(seconds);
        song.rating = std::clamp<int64_t>(rows.integer(8), 0, 5) * 20;
        const int64_t loved = rows.integer(9);
        song.loved = version < 48 ? loved == 1 : (loved & lovedFlag) != 0;
    }
}

} // namespace qb
