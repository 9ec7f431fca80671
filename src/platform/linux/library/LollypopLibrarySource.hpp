#pragma once

#include "platform/linux/library/SqliteLibrarySource.hpp"

#include <filesystem>

namespace qb {

// Lollypop's library, "lollypop.db": the songs are the rows of "tracks" in the collection
// (storage_type has bit 2); the others are web tracks and files opened from outside the
// collection. A track's artists come through track_artists, its album's through album_artists,
// several joined with ", " as Lollypop shows them.
//
// Durations are milliseconds (seconds before its database version 40). The play count is
// "popularity", which rises by one for a play of half the track or four minutes, but which the
// user may also set from the stars, so it can fall or jump. Last played, "ltime", is seconds
// (0 never). The rating is the user's 0 to 5 stars (0 or -1 none) and becomes 0 to 100. Loved is
// bit 2 of "loved" (1 before version 48). Lollypop has no persistent ID: the ID is derived from
// the track's uri, one row per uri (its scanner deletes a row before adding it again); the row id
// changes whenever a changed file is read again.
class LollypopLibrarySource : public SqliteLibrarySource {
  public:
    explicit LollypopLibrarySource(std::filesystem::path path);

  private:
    void readSongs(SqliteLibraryFile& file, std::vector<LibraryMediaItem>& items) override;
};

} // namespace qb
