#pragma once

#include "platform/linux/library/SqliteLibrarySource.hpp"

#include <filesystem>

namespace qb {

// Strawberry's library, the "songs" table of its SQLite database "strawberry.db" (SongsTable
// says how it is read). Strawberry keeps (url, beginning) unique since schema 23.
class StrawberryLibrarySource : public SqliteLibrarySource {
  public:
    explicit StrawberryLibrarySource(std::filesystem::path path);

  private:
    void readSongs(SqliteLibraryFile& file, std::vector<LibraryMediaItem>& items) override;
};

} // namespace qb
