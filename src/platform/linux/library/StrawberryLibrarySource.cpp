#include "platform/linux/library/StrawberryLibrarySource.hpp"

#include "platform/linux/library/SongsTable.hpp"

namespace qb {

// A song takes about a kilobyte of the file, its indexes included.
StrawberryLibrarySource::StrawberryLibrarySource(std::filesystem::path path)
    : SqliteLibrarySource(std::move(path), "Strawberry", 1024) {}

void StrawberryLibrarySource::read(SqliteLibraryFile& file, std::vector<LibraryMediaItem>& items) {
    SongsTable{.urlColumn = "url"}.read(file, items);
}

} // namespace qb
