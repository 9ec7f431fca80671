#pragma once

#include "core/library/LibrarySource.hpp"
#include "core/library/MusicLibraryScanning.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <unordered_set>
#include <vector>

namespace qb {

// Reads every library of the pass once through its LibrarySource, keeps their songs and
// measures the reads. A library that cannot be read leaves its error in the scan's readouts and
// its songs out, while the others are read; when no library can be read, the scan fails with
// CaptureError::libraryUnavailable (with one library, that library's own error).
class ITunesLibraryScanner : public MusicLibraryScanning {
  public:
    // Resident memory in bytes; 0 when the reading fails.
    using ResidentMemoryReader = std::function<uint64_t()>;
    // Monotonic time in nanoseconds.
    using MonotonicClock = std::function<int64_t()>;
    // Told of a large buffer about to be filled, so the system can back it with large pages
    // (thousands of small page faults cost more than the parse on some machines).
    using LargeBufferAdvice = std::function<void(void* data, size_t bytes)>;

    // The libraries of a pass, found afresh each scan; throws CaptureError::libraryUnavailable
    // when there is none.
    using LibraryFinder = std::function<std::vector<LibraryToRead>()>;

    static constexpr size_t maximumTextCharacters = 500;

    ITunesLibraryScanner(LibraryFinder findLibraries, ResidentMemoryReader residentBytes,
                         MonotonicClock monotonicNanoseconds = steadyNanoseconds,
                         LargeBufferAdvice adviseLargeBuffer = {});
    // A single library, opened afresh each scan.
    ITunesLibraryScanner(LibraryOpener openLibrary, ResidentMemoryReader residentBytes,
                         MonotonicClock monotonicNanoseconds = steadyNanoseconds,
                         LargeBufferAdvice adviseLargeBuffer = {});

    LibraryScan scan() override;

    static int64_t steadyNanoseconds();

    // The track for one media item, or nothing when the item is left out. The item's texts
    // move into the track.
    static std::optional<LibraryTrack> trackFor(LibraryMediaItem& item,
                                                const std::unordered_set<uint64_t>& loved);

  private:
    void read(const LibraryToRead& library, LibraryScan& scan);

    LibraryFinder findLibraries_;
    ResidentMemoryReader residentBytes_;
    MonotonicClock now_;
    LargeBufferAdvice adviseLargeBuffer_;
};

} // namespace qb
