#pragma once

#include "core/library/LibrarySource.hpp"
#include "platform/linux/library/SqliteLibraryFile.hpp"

#include <cstdint>
#include <string_view>
#include <vector>

namespace qb {

// The "songs" table of Clementine and of Strawberry, which grew from it; both keep these
// columns alike. Only "songs" is read: it is the local collection, while the streaming services'
// and the devices' tables in the same file hold copies whose counts the player does not keep.
// Lengths and beginnings are nanoseconds (-1 unknown), last played is seconds (-1 or NULL never),
// the rating is 0 to 1 (-1, 0 or NULL unrated) and becomes 0 to 100. Songs whose file went
// missing stay songs. No loved flag and no persistent ID: the ID is derived from the file's URL
// and the beginning (CUE tracks share a file).
struct SongsTable {
    // The file's URL: Strawberry's "url"; Clementine's "filename", bound as a BLOB but made TEXT
    // by some of its updates, so read as text either way.
    std::string_view urlColumn;
    // Schema versions below this stored lengths and beginnings in whole seconds.
    int64_t firstNanosecondsVersion = 0;
    // Hashed into the derived IDs (see DerivedPersistentID.hpp): empty for Strawberry.
    std::string_view idScope;

    void read(SqliteLibraryFile& file, std::vector<LibraryMediaItem>& items) const;
};

} // namespace qb
