#pragma once

#include "platform/linux/library/SqliteLibrarySource.hpp"

#include <filesystem>

namespace qb {

// Clementine's library, the "songs" table of "clementine.db", read as Strawberry's is
// (SongsTable): the file is in "filename", and lengths were whole seconds before schema 28.
// Nothing keeps (filename, beginning) unique, so a song may come twice; both copies are read.
class ClementineLibrarySource : public SqliteLibrarySource {
  public:
    explicit ClementineLibrarySource(std::filesystem::path path);

  private:
    void readSongs(SqliteLibraryFile& file, std::vector<LibraryMediaItem>& items) override;
};

} // namespace qb
