/*
 * Runs the read shared by the SQLite players. It opens the file and begins one read transaction,
 * then reserves items from the file's size. The subclass's readSongs fills the items before the
 * commit. Any std::runtime_error becomes CaptureError::libraryUnavailable, prefixed with the
 * file's path.
 */
#include "platform/linux/library/SqliteLibrarySource.hpp"

#include "core/common/CaptureError.hpp"
#include "platform/linux/process/HugePages.hpp"

#include <stdexcept>

namespace qb {

SqliteLibrarySource::SqliteLibrarySource(std::filesystem::path path, std::string player,
                                         size_t bytesPerSong)
    : path_(std::move(path)), player_(std::move(player)), bytesPerSong_(bytesPerSong) {}

void readSongTags(const SqliteLibraryFile::Rows& row, int first, LibraryMediaItem& song) {
    song.title = row.text(first);
    // An empty artist is left unset rather than stored as an artist named "".
    if (std::string artist = row.text(first + 1); !artist.empty())
        song.artist = LibraryArtist{std::move(artist)};
    song.album.emplace();
    song.album->title = row.text(first + 2);
    if (std::string albumArtist = row.text(first + 3); !albumArtist.empty())
        song.album->albumArtist = std::move(albumArtist);
}

LibraryContents SqliteLibrarySource::read() {
    LibraryContents contents;
    try {
        SqliteLibraryFile file(path_, player_, busyTimeoutMilliseconds);
        file.beginRead();
        // For example, a 1048576-byte file at 1024 bytes per song reserves 1024 + 16 = 1040 items.
        // The 16 covers files too small to hold even one song's worth.
        reserveWithHugePages(contents.items,
                             static_cast<size_t>(file.bytes()) / bytesPerSong_ + 16);
        readSongs(file, contents.items);
        file.finishRead();
    } catch (const std::runtime_error& error) {
        throw CaptureError::libraryUnavailable(path_.string() + ": " + error.what());
    }
    return contents;
}

} // namespace qb
