#include "platform/linux/library/StrawberryLibrarySource.hpp"

#include "platform/linux/library/SongsTable.hpp"

namespace qb {

// A song takes about a kilobyte of the file, its indexes included.
StrawberryLibrarySource::StrawberryLibrarySource(std::filesystem::path path)
    : SqliteLibrarySource(std::move(path), "Strawberry", 1024) {}

void StrawberryLibrarySource::readSongs(SqliteLibraryFile& file,
                                        std::vector<LibraryMediaItem>& items) {
    SongsTable{.urlColumn = "url", .firstNanosecondsVersion = 0, .idScope = ""}.read(file, items);
}

} // namespace qb
