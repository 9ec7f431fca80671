#pragma once

#include "platform/linux/library/SqliteLibrarySource.hpp"

#include <filesystem>

namespace qb {

// Elisa's library, "elisaDatabase.db": a song is a row of Tracks with the row of TracksData
// that holds its counts, joined on FileName, the key Elisa keeps unique. A file whose tags Elisa
// could not read has only its TracksData row and is no song; radios have a table of their own.
// A second file with the same tags as a first one is hidden in Elisa's views but keeps counts
// of its own, so it is read too.
//
// Durations are milliseconds. The play count, PlayCounter, rises when a track plays to its end;
// LastPlayDate (milliseconds, NULL never) is written at every start and resume, even of a track
// then skipped, so it says when the song last started, and a change of it alone is no play. The
// rating is 0 to 10 (2 a star) and becomes 0 to 100. Elisa has no loved flag (its favourite style
// writes rating 10) and no persistent ID: the ID is derived from FileName.
class ElisaLibrarySource : public SqliteLibrarySource {
  public:
    explicit ElisaLibrarySource(std::filesystem::path path);

  private:
    void readSongs(SqliteLibraryFile& file, std::vector<LibraryMediaItem>& items) override;
};

} // namespace qb
