#include "platform/linux/library/SqliteLibrarySource.hpp"

#include "core/common/CaptureError.hpp"
#include "platform/linux/process/HugePages.hpp"

#include <stdexcept>

namespace qb {

SqliteLibrarySource::SqliteLibrarySource(std::filesystem::path path, std::string player,
                                         size_t bytesPerSong)
    : path_(std::move(path)), player_(std::move(player)), bytesPerSong_(bytesPerSong) {}

LibraryContents SqliteLibrarySource::read() {
    LibraryContents contents;
    try {
        SqliteLibraryFile file(path_, player_, busyTimeoutMilliseconds);
        file.beginRead();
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
