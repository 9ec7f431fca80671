/*
 * Scans every library the finder reports, turning each one's media items into LibraryTrack records
 * appended to one scan, and records load time, conversion time and resident memory along the way.
 * scan() calls the finder, then read() for each library, both inside guarded(), which turns
 * anything derived from std::exception into CaptureError::libraryUnavailable. A library that fails
 * has the tracks it already added trimmed away, and its reason is stored on its readout. read()
 * opens and reads the source, reserves room for its items, and converts each one through
 * trackFor(), which moves the item's texts into the track and drops non-songs and blank entries.
 * Metrics accumulate across libraries: load and scan times add up, and resident memory when loaded
 * keeps the highest value seen.
 */
#include "core/library/ITunesLibraryScanner.hpp"

#include "core/common/CaptureError.hpp"
#include "core/common/StableIdentifier.hpp"
#include "core/common/TextCut.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace qb {

namespace {

// Truncates toward zero, so 1,999,999 ns gives 1 ms.
int64_t wholeMilliseconds(int64_t nanoseconds) {
    return nanoseconds / 1'000'000;
}

// True when the text holds nothing but white space and line ends (the Unicode White_Space
// property: spaces, tabs, line and paragraph separators, NEL).
bool isBlank(const std::string& text) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const int64_t length = static_cast<int64_t>(text.size());
    int64_t i = 0;
    while (i < length) {
        UChar32 c;
        // U8_NEXT advances i past one code point and sets c negative on a malformed sequence, so
        // invalid UTF-8 counts as text, not blank; an empty string never enters the loop and
        // counts as blank.
        U8_NEXT(bytes, i, length, c);
        if (c < 0 || !u_isUWhiteSpace(c)) return false;
    }
    return true;
}

// NaN and infinities give no date, and fractions are dropped toward zero: 1700000000.9 becomes
// 1700000000, and -0.5 becomes 0.
std::optional<int64_t> wholeSecondsSince1970(const std::optional<double>& date) {
    if (!date || !std::isfinite(*date)) return std::nullopt;
    const double seconds = std::trunc(*date);
    // Outside the 64-bit range no conversion is defined; such a date is no date.
    if (seconds < -9.2e18 || seconds > 9.2e18) return std::nullopt;
    return static_cast<int64_t>(seconds);
}

// Hands the text on with the limit of maximumTextCharacters (500).
std::string cut(std::string&& text) {
    return firstCharacters(std::move(text), ITunesLibraryScanner::maximumTextCharacters);
}

// An absent text becomes an empty string; a present one is moved out of the optional, so the
// caller must not read it afterwards.
std::string cut(std::optional<std::string>& text) {
    return text ? cut(std::move(*text)) : std::string();
}

// Runs `step`, turning whatever it throws into CaptureError::libraryUnavailable.
template <typename F> auto guarded(F&& step) {
    // The return type follows step. A CaptureError is rethrown as it is so its detail survives, a
    // LibraryOpenError is rebuilt as "domain code: description", and any other std::exception
    // keeps its what() text.
    try {
        return step();
    } catch (const CaptureError&) {
        throw;
    } catch (const LibraryOpenError& error) {
        throw CaptureError::libraryUnavailable(error.domain() + " " + std::to_string(error.code()) +
                                               ": " + error.description());
    } catch (const std::exception& error) {
        throw CaptureError::libraryUnavailable(error.what());
    }
}

} // namespace

ITunesLibraryScanner::ITunesLibraryScanner(LibraryFinder findLibraries,
                                           ResidentMemoryReader residentBytes,
                                           MonotonicClock monotonicNanoseconds,
                                           LargeBufferAdvice adviseLargeBuffer)
    : findLibraries_(std::move(findLibraries)), residentBytes_(std::move(residentBytes)),
      now_(std::move(monotonicNanoseconds)), adviseLargeBuffer_(std::move(adviseLargeBuffer)) {}

ITunesLibraryScanner::ITunesLibraryScanner(LibraryOpener openLibrary,
                                           ResidentMemoryReader residentBytes,
                                           MonotonicClock monotonicNanoseconds,
                                           LargeBufferAdvice adviseLargeBuffer)
    : ITunesLibraryScanner(
          [open = std::move(openLibrary)] {
              // Empty kind and path are harmless: with one library, any failure is rethrown as it
              // is (see scan), so these names never reach an error message.
              return std::vector<LibraryToRead>{{"", "", open}};
          },
          std::move(residentBytes), std::move(monotonicNanoseconds), std::move(adviseLargeBuffer)) {
}

int64_t ITunesLibraryScanner::steadyNanoseconds() {
    using namespace std::chrono;
    // Only differences of this value mean anything; steady_clock's epoch is arbitrary.
    return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
}

LibraryScan ITunesLibraryScanner::scan() {
    // A failure in the finder itself, such as finding no library, surfaces before any timing or
    // memory reading starts.
    const std::vector<LibraryToRead> libraries = guarded([&] { return findLibraries_(); });
    const int64_t start = now_();
    LibraryScan scan;
    ScanMetrics& metrics = scan.metrics;
    metrics.residentBeforeBytes = residentBytes_();
    for (const LibraryToRead& library : libraries) {
        // The readout is added before reading so that a failing library still gets its row.
        LibraryReadout& readout = scan.libraries.emplace_back();
        readout.kind = library.kind;
        readout.path = library.path;
        // Marks where this library's tracks begin, so a failure can drop the tracks it already
        // appended, and songCount is the difference.
        const size_t before = scan.tracks.size();
        try {
            guarded([&] { read(library, scan); });
        } catch (const CaptureError& error) {
            // With a single library, its own error propagates unchanged instead of being recorded.
            if (libraries.size() == 1) throw;
            scan.tracks.resize(before);
            // The sources name the file first; the readout names it already.
            std::string why = error.detail();
            // For example, path "/a/lib.xml" and detail "/a/lib.xml: not found" leave "not found".
            if (why.starts_with(library.path + ": ")) why.erase(0, library.path.size() + 2);
            readout.error = why;
        }
        // After a failure the resize has restored the size, so the count is 0.
        readout.songCount = static_cast<int64_t>(scan.tracks.size() - before);
    }
    // all_of on an empty list is true, so no libraries gives "no music library found"; otherwise
    // every library failed and the message lists each one.
    if (std::all_of(scan.libraries.begin(), scan.libraries.end(),
                    [](const LibraryReadout& r) { return r.error; }))
        throw CaptureError::libraryUnavailable(libraries.empty() ? "no music library found"
                                                                 : scan.unreadLibraries());
    // Read only after every read() has returned, so each library's source and contents have
    // already been destroyed.
    metrics.residentAfterReleaseBytes = residentBytes_();
    metrics.totalMS = wholeMilliseconds(now_() - start);
    metrics.trackCount = static_cast<int64_t>(scan.tracks.size());
    return scan;
}

void ITunesLibraryScanner::read(const LibraryToRead& library, LibraryScan& scan) {
    ScanMetrics& metrics = scan.metrics;
    // Everything the library hands out lives in this scope, so it is gone before the memory
    // after release is read.
    const int64_t loadStart = now_();
    // The library is opened afresh for each scan; nothing is kept between scans.
    std::unique_ptr<LibrarySource> source = library.open();
    if (!source) throw CaptureError::libraryUnavailable("the library could not be opened");
    LibraryContents contents = source->read();
    metrics.loadMS += wholeMilliseconds(now_() - loadStart);
    // Keeps the highest reading across libraries and across the load and conversion steps.
    metrics.residentLoadedBytes = std::max(metrics.residentLoadedBytes, residentBytes_());

    const int64_t passStart = now_();
    // The address before reserve shows whether reserve moved the tracks into a new allocation; the
    // advice covers the whole new capacity and is skipped when the old buffer was big enough.
    const void* buffer = scan.tracks.data();
    scan.tracks.reserve(scan.tracks.size() + contents.items.size());
    if (adviseLargeBuffer_ && scan.tracks.data() != buffer)
        adviseLargeBuffer_(scan.tracks.data(), scan.tracks.capacity() * sizeof(LibraryTrack));
    for (LibraryMediaItem& item : contents.items) {
        // The item is passed by non-const reference because trackFor moves its texts out; contents
        // dies at the end of read.
        if (auto track = trackFor(item, contents.loved)) scan.tracks.push_back(std::move(*track));
    }
    metrics.scanMS += wholeMilliseconds(now_() - passStart);
    metrics.residentLoadedBytes = std::max(metrics.residentLoadedBytes, residentBytes_());
}

std::optional<LibraryTrack>
ITunesLibraryScanner::trackFor(LibraryMediaItem& item, const std::unordered_set<uint64_t>& loved) {
    // Only songs are kept, and a persistent ID of 0 is treated as missing.
    if (item.mediaKind != mediakind::song || item.persistentID == 0) return std::nullopt;

    LibraryTrack track;
    std::optional<std::string> noText;
    // The empty local optional lets the reference bind even when there is no album, so the code
    // below handles both cases the same way.
    std::optional<std::string>& albumArtist = item.album ? item.album->albumArtist : noText;
    // The album-artist is stored on its own too, so it is copied, not moved, into the artist.
    if (item.artist && item.artist->name)
        track.artist = cut(item.artist->name);
    else if (albumArtist)
        track.artist = firstCharacters(*albumArtist, maximumTextCharacters);
    // The artist falls back to the album-artist; when neither exists it stays empty, which isBlank
    // treats as blank, so the track is dropped.
    track.title = cut(std::move(item.title));
    if (isBlank(track.artist) || isBlank(track.title)) return std::nullopt;

    track.persistentID = formatPersistentID(item.persistentID);
    // A duration of 0 or below leaves durationMS empty.
    if (item.totalTime >= 1) track.durationMS = item.totalTime;
    track.album = cut(item.album ? item.album->title : noText);
    // The album-artist is moved out only here, after the artist has copied it above.
    track.albumArtist = cut(albumArtist);
    track.playCount = item.playCount;
    track.lastPlayedAt = wholeSecondsSince1970(item.lastPlayedDate);
    // For example, 120 becomes 100 and -5 becomes 0.
    track.rating = std::clamp<int64_t>(item.rating, 0, 100);
    track.ratingComputed = item.isRatingComputed;
    // Either the item's own flag or membership in the loved list counts; the empty check skips the
    // hash lookup for sources that keep no list.
    track.favourite = item.loved || (!loved.empty() && loved.count(item.persistentID) > 0);
    track.catalogID = "";
    return track;
}

} // namespace qb
