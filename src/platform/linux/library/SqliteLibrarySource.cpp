#include "platform/linux/library/SqliteLibrarySource.hpp"

#include "core/common/CaptureError.hpp"
#include "platform/linux/process/HugePages.hpp"

#include <stdexcept>

namespace qb {

SqliteLibrarySource::SqliteLibrarySource(std::filesystem::path path, std::string player,
                                         size_t bytesPerSong)
    : path_(std::move(path)), player_(std::move(player)), bytesPerSong_(bytesPerSong) {}

bool SqliteLibrarySource::reloadData() {
    unloadData();
    try {
        SqliteLibraryFile file(path_, player_, busyTimeoutMilliseconds);
        file.beginRead();
        reserveWithHugePages(items_, static_cast<size_t>(file.bytes()) / bytesPerSong_ + 16);
        read(file, items_);
        file.finishRead();
    } catch (const std::runtime_error& error) {
        unloadData();
        throw CaptureError::libraryUnavailable(path_.string() + ": " + error.what());
    }
    return true;
}

void SqliteLibrarySource::unloadData() {
    std::vector<LibraryMediaItem>().swap(items_);
}

} // namespace qb
