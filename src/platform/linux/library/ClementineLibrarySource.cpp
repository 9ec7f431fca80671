#include "platform/linux/library/ClementineLibrarySource.hpp"

#include "platform/linux/library/SongsTable.hpp"

namespace qb {

// A song takes about half a kilobyte of the file, its indexes included.
ClementineLibrarySource::ClementineLibrarySource(std::filesystem::path path)
    : SqliteLibrarySource(std::move(path), "Clementine", 512) {}

void ClementineLibrarySource::readSongs(SqliteLibraryFile& file,
                                        std::vector<LibraryMediaItem>& items) {
    SongsTable{.urlColumn = "filename", .firstNanosecondsVersion = 28, .idScope = "Clementine"}
        .read(file, items);
}

} // namespace qb
