#pragma once

#include "core/library/LibrarySource.hpp"
#include "platform/linux/library/SqliteLibraryFile.hpp"

#include <filesystem>
#include <string>
#include <utility>

namespace qb {

// A player's library kept in an SQLite database (Strawberry, Clementine, Elisa, Lollypop): each
// read opens the file read-only and reads it in one short transaction (SqliteLibraryFile).
// None of these players keeps a loved-songs playlist.
// The tags of a song from four columns of `row`, `first` on: title, artist, album, album artist.
// The players keep a missing artist as NULL or ""; the scanner then takes the album artist.
void readSongTags(const SqliteLibraryFile::Rows& row, int first, LibraryMediaItem& song);

class SqliteLibrarySource : public LibrarySource {
  public:
    // How long a read waits for the player's write before the scan fails.
    static constexpr int busyTimeoutMilliseconds = 30'000;

    // Reads every song. Throws CaptureError::libraryUnavailable, naming the file and the
    // problem, when the database cannot be read, stays locked, is not the player's, or has a
    // schema without a column the scan needs (naming the table and the schema version).
    LibraryContents read() final;

  protected:
    // `bytesPerSong`: about what one song takes of the file, its indexes included, to reserve
    // the items at once.
    SqliteLibrarySource(std::filesystem::path path, std::string player, size_t bytesPerSong);

    // Reads the songs within the read transaction; throws std::runtime_error saying what is
    // wrong.
    virtual void readSongs(SqliteLibraryFile& file, std::vector<LibraryMediaItem>& items) = 0;

  private:
    std::filesystem::path path_;
    std::string player_;
    size_t bytesPerSong_;
};

} // namespace qb
