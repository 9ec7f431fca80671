/*
 * Tests the library scanner through fakes fed from Harness lists: an opener yielding a
 * FakeLibrary, a resident-memory reader and a clock. A scan opens the library, reads it once,
 * turns its items into tracks and releases it. The tests pin which items are dropped, how IDs,
 * durations, ratings, dates and texts are converted, and how time and memory are measured. They
 * also pin how open and read failures, across one library or several, become CaptureErrors.
 */
#include "core/library/ITunesLibraryScanner.hpp"

#include "core/common/CaptureError.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace qb {
namespace {

using Log = std::vector<std::string>;

// Logs each read and its own destruction into the shared log, so tests can see when the scanner
// reads and releases the library. A set failure makes read throw std::runtime_error instead of
// returning the contents.
class FakeLibrary : public LibrarySource {
  public:
    FakeLibrary(LibraryContents contents, std::shared_ptr<Log> log,
                std::optional<std::string> failure = std::nullopt)
        : contents_(std::move(contents)), log_(std::move(log)), failure_(std::move(failure)) {}
    ~FakeLibrary() override { log_->push_back("released"); }

    LibraryContents read() override {
        log_->push_back("read");
        if (failure_) throw std::runtime_error(*failure_);
        return contents_;
    }

  private:
    LibraryContents contents_;
    std::shared_ptr<Log> log_;
    std::optional<std::string> failure_;
};

// Sets the artist only when one is given, and gives every song a positive duration.
LibraryMediaItem song(uint64_t id, std::string title, std::optional<std::string> artist) {
    LibraryMediaItem item;
    item.persistentID = id;
    item.title = std::move(title);
    if (artist) item.artist = LibraryArtist{std::move(artist)};
    item.totalTime = 200000;
    return item;
}

struct Harness {
    std::vector<LibraryMediaItem> items;
    std::unordered_set<uint64_t> loved;
    std::optional<std::string> failure;
    // Four memory readings in the order the scanner takes them: before opening, after reading,
    // after turning items into tracks, after release.
    std::vector<uint64_t> residentReadings{1000, 2000, 3000, 1500};
    // Six clock readings, one for each moment listed in MeasuresDurationsInWholeMilliseconds.
    std::vector<int64_t> clockReadings{0, 0, 0, 0, 0, 0};
    std::shared_ptr<Log> log = std::make_shared<Log>();

    ITunesLibraryScanner scanner() {
        // Each scanner gets its own copies of the readings, so repeated scans on one scanner use
        // up its list, then read 0.
        auto readings = std::make_shared<std::vector<uint64_t>>(residentReadings);
        auto times = std::make_shared<std::vector<int64_t>>(clockReadings);
        // Takes the front value off a list and returns 0 once the list is empty.
        auto next = [](auto& list) {
            auto value = list->empty() ? 0 : list->front();
            if (!list->empty()) list->erase(list->begin());
            return value;
        };
        // The opener captures this, so it sees items, loved and failure as they are at scan time;
        // the Harness must outlive the scanner.
        return ITunesLibraryScanner(
            [this] {
                log->push_back("open");
                return std::make_unique<FakeLibrary>(LibraryContents{items, loved}, log, failure);
            },
            [readings, next, log = log] {
                log->push_back("resident");
                return next(readings);
            },
            [times, next] { return next(times); });
    }

    LibraryScan scan() { return scanner().scan(); }
};

CaptureError scanFailure(ITunesLibraryScanner scanner) {
    try {
        scanner.scan();
    } catch (const CaptureError& error) {
        return error;
    }
    // A scan that returns instead of throwing marks the test failed.
    ADD_FAILURE() << "scan did not fail";
    return CaptureError::queueFull();
}

TEST(ITunesLibraryScanner, TurnsSongsIntoTracks) {
    Harness h;
    LibraryMediaItem item = song(42, "Bohemian Rhapsody", "Queen");
    item.album = LibraryAlbum{"A Night at the Opera", "Queen Album Artist"};
    item.totalTime = 354320;
    item.playCount = 55;
    item.lastPlayedDate = 1733700000.9;
    item.rating = 80;
    item.isRatingComputed = true;
    h.items = {item};

    // ID 42 becomes "000000000000002A" and the .9 of the last-played time is dropped. A song
    // neither in the loved set nor flagged is no favourite.
    const LibraryScan scan = h.scan();
    ASSERT_EQ(scan.tracks.size(), 1u);
    const LibraryTrack& t = scan.tracks[0];
    EXPECT_EQ(t.persistentID, "000000000000002A");
    EXPECT_EQ(t.title, "Bohemian Rhapsody");
    EXPECT_EQ(t.artist, "Queen");
    EXPECT_EQ(t.album, "A Night at the Opera");
    EXPECT_EQ(t.albumArtist, "Queen Album Artist");
    EXPECT_EQ(t.durationMS, 354320);
    EXPECT_EQ(t.playCount, 55);
    EXPECT_EQ(t.lastPlayedAt, 1733700000);
    EXPECT_EQ(t.rating, 80);
    EXPECT_TRUE(t.ratingComputed);
    EXPECT_FALSE(t.favourite);
    EXPECT_EQ(t.catalogID, "");
    EXPECT_EQ(scan.metrics.trackCount, 1);
}

TEST(ITunesLibraryScanner, KeepsOnlySongsInLibraryOrderWithDuplicates) {
    Harness h;
    LibraryMediaItem podcast = song(2, "Episode", "Host");
    podcast.mediaKind = mediakind::podcast;
    LibraryMediaItem video = song(3, "Clip", "Band");
    video.mediaKind = mediakind::musicVideo;
    LibraryMediaItem unknownKind = song(5, "Odd", "Band");
    unknownKind.mediaKind = 258; // must not wrap to a song
    h.items = {song(9, "Z first", "A"), podcast, song(1, "A second", "B"), video, unknownKind,
               song(9, "Z again", "A")};

    // Podcasts, music videos and unknown kinds are dropped; the repeated ID 9 yields two tracks,
    // both in library order.
    const LibraryScan scan = h.scan();
    ASSERT_EQ(scan.tracks.size(), 3u);
    EXPECT_EQ(scan.tracks[0].title, "Z first");
    EXPECT_EQ(scan.tracks[1].title, "A second");
    EXPECT_EQ(scan.tracks[2].title, "Z again");
    EXPECT_EQ(scan.tracks[0].persistentID, scan.tracks[2].persistentID);
    EXPECT_EQ(scan.metrics.trackCount, 3);
}

TEST(ITunesLibraryScanner, FormatsPersistentIDsAsSixteenUpperCaseHexDigits) {
    Harness h;
    h.items = {song(0xABCDEF, "t", "a"), song(std::numeric_limits<uint64_t>::max(), "t", "a")};
    const LibraryScan scan = h.scan();
    ASSERT_EQ(scan.tracks.size(), 2u);
    EXPECT_EQ(scan.tracks[0].persistentID, "0000000000ABCDEF");
    EXPECT_EQ(scan.tracks[1].persistentID, "FFFFFFFFFFFFFFFF");
}

TEST(ITunesLibraryScanner, LeavesDurationOutBelowOneMillisecond) {
    Harness h;
    h.items = {song(1, "zero", "a"), song(2, "one", "a"), song(3, "negative", "a")};
    h.items[0].totalTime = 0;
    h.items[1].totalTime = 1;
    h.items[2].totalTime = -5;
    const LibraryScan scan = h.scan();
    ASSERT_EQ(scan.tracks.size(), 3u);
    // Durations of zero or below become absent, and an absent duration has no key in the track's
    // JSON.
    EXPECT_EQ(scan.tracks[0].durationMS, std::nullopt);
    EXPECT_FALSE(scan.tracks[0].toJson().contains("durationMS"));
    EXPECT_EQ(scan.tracks[1].durationMS, 1);
    EXPECT_EQ(scan.tracks[2].durationMS, std::nullopt);
}

TEST(ITunesLibraryScanner, FallsBackToTheAlbumArtist) {
    Harness h;
    LibraryMediaItem noArtist = song(1, "no artist", std::nullopt);
    noArtist.album = LibraryAlbum{std::nullopt, "X"};
    LibraryMediaItem namelessArtist = song(2, "nameless", std::nullopt);
    namelessArtist.artist = LibraryArtist{};
    namelessArtist.album = LibraryAlbum{"Album", "Y"};
    LibraryMediaItem blankArtist = song(3, "blank", "  ");
    blankArtist.album = LibraryAlbum{std::nullopt, "Z"};
    LibraryMediaItem emptyArtist = song(4, "empty", "");
    emptyArtist.album = LibraryAlbum{std::nullopt, "Z"};
    LibraryMediaItem nothing = song(5, "nobody at all", std::nullopt);
    LibraryMediaItem blankAlbumArtist = song(6, "blank album artist", std::nullopt);
    blankAlbumArtist.album = LibraryAlbum{std::nullopt, "\n"};
    h.items = {noArtist, namelessArtist, blankArtist, emptyArtist, nothing, blankAlbumArtist};

    // Only a missing artist, or one without a name, falls back to the album artist. A present but
    // blank or empty artist drops the song, as do no artist at all and a blank album artist, so
    // six items give two tracks.
    const LibraryScan scan = h.scan();
    ASSERT_EQ(scan.tracks.size(), 2u);
    EXPECT_EQ(scan.tracks[0].artist, "X");
    // A missing album title becomes the empty string.
    EXPECT_EQ(scan.tracks[0].album, "");
    EXPECT_EQ(scan.tracks[0].albumArtist, "X");
    EXPECT_EQ(scan.tracks[1].artist, "Y");
    EXPECT_EQ(scan.tracks[1].album, "Album");
}

TEST(ITunesLibraryScanner, SkipsBlankTitlesAndZeroIDsButStoresTextsUntrimmed) {
    Harness h;
    h.items = {song(0, "zero id", "a"),
               song(1, " \t\r\n", "a"),
               song(2, "\xC2\xA0\xE3\x80\x80\xE2\x80\xA8", "a"), // no-break, ideographic, line sep.
               song(3, "t", "\xC2\x85"),                         // next line
               song(4, "  Padded Title \n", " Padded Artist "),
               song(5, "\xE2\x80\x8B", "zero-width space is not white space")};

    // The zero ID, the ASCII-blank and Unicode-blank titles and the next-line artist are dropped.
    // The padded texts and the zero-width-space title are kept as given.
    const LibraryScan scan = h.scan();
    ASSERT_EQ(scan.tracks.size(), 2u);
    EXPECT_EQ(scan.tracks[0].title, "  Padded Title \n");
    EXPECT_EQ(scan.tracks[0].artist, " Padded Artist ");
    EXPECT_EQ(scan.tracks[1].persistentID, "0000000000000005");
}

TEST(ITunesLibraryScanner, CutsTextsToFiveHundredCharacters) {
    Harness h;
    std::string long600;
    for (int i = 0; i < 600; ++i)
        long600 += "é";
    std::string expected500;
    for (int i = 0; i < 500; ++i)
        expected500 += "é";
    LibraryMediaItem item = song(1, long600, long600);
    item.album = LibraryAlbum{long600, long600};
    h.items = {item};

    // 500 whole é characters survive in every field, so the limit counts characters; a byte limit
    // would keep fewer.
    const LibraryScan scan = h.scan();
    ASSERT_EQ(scan.tracks.size(), 1u);
    EXPECT_EQ(scan.tracks[0].title, expected500);
    EXPECT_EQ(scan.tracks[0].artist, expected500);
    EXPECT_EQ(scan.tracks[0].album, expected500);
    EXPECT_EQ(scan.tracks[0].albumArtist, expected500);
}

TEST(ITunesLibraryScanner, JudgesBlanknessAfterTheCut) {
    Harness h;
    // After the cut to 500 characters only spaces remain, so the title is blank and the song is
    // dropped despite the text further on.
    h.items = {song(1, std::string(600, ' ') + "late title", "a")};
    EXPECT_TRUE(h.scan().tracks.empty());
}

TEST(ITunesLibraryScanner, RepairsIllFormedTextSoTheScanStaysWritable) {
    Harness h;
    // 0xFF never appears in well-formed UTF-8; the scanner replaces it so that dumping the scan as
    // JSON does not throw.
    h.items = {song(1, "bad \xFF byte", "ok")};
    const LibraryScan scan = h.scan();
    ASSERT_EQ(scan.tracks.size(), 1u);
    EXPECT_EQ(scan.tracks[0].title, "bad \xEF\xBF\xBD byte");
    EXPECT_NO_THROW(scan.toJson().dump());
}

TEST(ITunesLibraryScanner, ClampsRatings) {
    Harness h;
    h.items = {song(1, "a", "a"), song(2, "b", "a"), song(3, "c", "a"), song(4, "d", "a")};
    h.items[0].rating = -10;
    h.items[1].rating = 120;
    h.items[2].rating = 0;
    h.items[3].rating = 100;
    // Ratings are clamped to 0..100: -10 becomes 0 and 120 becomes 100, while both bounds pass
    // unchanged.
    const LibraryScan scan = h.scan();
    ASSERT_EQ(scan.tracks.size(), 4u);
    EXPECT_EQ(scan.tracks[0].rating, 0);
    EXPECT_EQ(scan.tracks[1].rating, 100);
    EXPECT_EQ(scan.tracks[2].rating, 0);
    EXPECT_EQ(scan.tracks[3].rating, 100);
}

TEST(ITunesLibraryScanner, TruncatesLastPlayedTowardZero) {
    Harness h;
    h.items = {song(1, "a", "a"), song(2, "b", "a"), song(3, "c", "a"), song(4, "d", "a"),
               song(5, "e", "a")};
    h.items[0].lastPlayedDate = 1733700000.999;
    h.items[1].lastPlayedDate = -1.5;
    h.items[3].lastPlayedDate = std::nan("");
    h.items[4].lastPlayedDate = 1e300;
    // -1.5 becomes -1, not -2, so the cut is toward zero. An unset date, NaN and 1e300, which no
    // 64-bit integer holds, give no value.
    const LibraryScan scan = h.scan();
    ASSERT_EQ(scan.tracks.size(), 5u);
    EXPECT_EQ(scan.tracks[0].lastPlayedAt, 1733700000);
    EXPECT_EQ(scan.tracks[1].lastPlayedAt, -1);
    EXPECT_EQ(scan.tracks[2].lastPlayedAt, std::nullopt);
    EXPECT_EQ(scan.tracks[3].lastPlayedAt, std::nullopt);
    EXPECT_EQ(scan.tracks[4].lastPlayedAt, std::nullopt);
}

TEST(ITunesLibraryScanner, MarksFavouritesFromTheLovedSetAndItemFlags) {
    Harness h;
    LibraryMediaItem flagged = song(4, "flagged", "a");
    flagged.loved = true;
    LibraryMediaItem lovedPodcast = song(7, "episode", "host");
    lovedPodcast.mediaKind = mediakind::podcast;
    h.items = {song(1, "in loved", "a"), song(2, "in other", "a"), song(3, "in second loved", "a"),
               flagged, lovedPodcast};
    // 7 is loved but a podcast, so it is dropped, and 99 matches no item. Item 4 is a favourite
    // through its own loved flag though absent from the set.
    h.loved = {1, 7, 99, 3};

    const LibraryScan scan = h.scan();
    ASSERT_EQ(scan.tracks.size(), 4u);
    EXPECT_TRUE(scan.tracks[0].favourite);
    EXPECT_FALSE(scan.tracks[1].favourite);
    EXPECT_TRUE(scan.tracks[2].favourite);
    EXPECT_TRUE(scan.tracks[3].favourite);
}

TEST(ITunesLibraryScanner, MeasuresDurationsInWholeMilliseconds) {
    Harness h;
    h.items = {song(1, "a", "a")};
    // start, load start, loaded, pass start, pass end, end
    h.clockReadings = {10'000'000, 11'000'000, 13'999'999, 14'000'000, 19'500'000, 22'999'999};
    // One million clock units make a millisecond and fractions are dropped. Load is 13,999,999 -
    // 11,000,000, giving 2; the pass is 19,500,000 - 14,000,000, giving 5; the total is 22,999,999
    // - 10,000,000, giving 12.
    const ScanMetrics m = h.scan().metrics;
    EXPECT_EQ(m.loadMS, 2);
    EXPECT_EQ(m.scanMS, 5);
    EXPECT_EQ(m.totalMS, 12);
}

// The loaded figure is the larger of the readings after reading and after the pass, with zero
// counting as a failed reading: 500 and 700 give 700, 800 and 700 give 800.
TEST(ITunesLibraryScanner, ReadsMemoryAroundTheLoadAndAfterRelease) {
    {
        Harness h;
        h.residentReadings = {100, 500, 700, 300};
        const ScanMetrics m = h.scan().metrics;
        EXPECT_EQ(m.residentBeforeBytes, 100u);
        EXPECT_EQ(m.residentLoadedBytes, 700u);
        EXPECT_EQ(m.residentAfterReleaseBytes, 300u);
    }
    {
        Harness h;
        h.residentReadings = {100, 800, 700, 300};
        EXPECT_EQ(h.scan().metrics.residentLoadedBytes, 800u);
    }
    {
        Harness h; // a failed reading after loading is skipped
        h.residentReadings = {0, 0, 650, 0};
        const ScanMetrics m = h.scan().metrics;
        // Failed readings before opening and after release are reported as 0.
        EXPECT_EQ(m.residentBeforeBytes, 0u);
        EXPECT_EQ(m.residentLoadedBytes, 650u);
        EXPECT_EQ(m.residentAfterReleaseBytes, 0u);
    }
    {
        Harness h; // a failed reading after the pass keeps the first
        h.residentReadings = {100, 500, 0, 200};
        EXPECT_EQ(h.scan().metrics.residentLoadedBytes, 500u);
    }
}

TEST(ITunesLibraryScanner, ReleasesTheLibraryBeforeTheLastMemoryReading) {
    Harness h;
    h.items = {song(1, "a", "a")};
    h.scan();
    // The library is opened and read once and released before the last memory reading, so that
    // reading sees the memory after release.
    const Log expected = {"resident", "open",     "read",    "resident",
                          "resident", "released", "resident"};
    EXPECT_EQ(*h.log, expected);
}

TEST(ITunesLibraryScanner, ReportsOpenFailuresWithDomainCodeAndDescription) {
    // Built with only an opener and a memory reader; the opener throws before any library exists.
    ITunesLibraryScanner scanner(
        []() -> std::unique_ptr<LibrarySource> {
            throw LibraryOpenError("ITLibraryErrorDomain", 5, "The library is locked.");
        },
        [] { return uint64_t{0}; });
    const CaptureError error = scanFailure(std::move(scanner));
    EXPECT_EQ(error.kind(), CaptureError::Kind::libraryUnavailable);
    // The detail reads "domain code: description", and description puts the kind's own text in
    // front of it.
    EXPECT_EQ(error.detail(), "ITLibraryErrorDomain 5: The library is locked.");
    EXPECT_EQ(error.description(),
              "Music library unavailable: ITLibraryErrorDomain 5: The library is locked.");
}

TEST(ITunesLibraryScanner, ReportsAFailedRead) {
    Harness h;
    h.items = {song(1, "a", "a")};
    h.failure = "cut short";
    // A std::runtime_error from read becomes libraryUnavailable carrying its message.
    EXPECT_EQ(scanFailure(h.scanner()), CaptureError::libraryUnavailable("cut short"));
}

// Several libraries: each is read, a failure of one leaves its songs out and its reason in its
// readout; only when none can be read does the scan fail.
TEST(ITunesLibraryScanner, ReadsEveryLibraryAndKeepsGoingPastOneThatFails) {
    auto log = std::make_shared<Log>();
    std::vector<std::optional<std::string>> failures(3);
    // One LibraryToRead per library, each with kind, path and its own opener. The second fails in
    // its opener with a CaptureError, the others inside FakeLibrary::read. failures is captured by
    // reference, so setting it between scans changes later scans.
    ITunesLibraryScanner scanner(
        [&] {
            auto library = [&](std::string kind, std::string path, LibraryContents contents,
                               size_t index) {
                return LibraryToRead{
                    kind, path, [=, &failures] {
                        if (index == 1 && failures[index])
                            throw CaptureError::libraryUnavailable(path + ": " + *failures[index]);
                        return std::make_unique<FakeLibrary>(contents, log, failures[index]);
                    }};
            };
            return std::vector<LibraryToRead>{
                library("Rhythmbox library", "/r.xml",
                        {{song(1, "a", "x"), song(2, "b", "x")}, {2}}, 0),
                library("Elisa library", "/e.db", {{song(3, "c", "y")}, {}}, 1),
                library("Library.xml export", "/L.xml", {{song(4, "d", "z")}, {}}, 2)};
        },
        [] { return uint64_t{0}; });

    const LibraryScan all = scanner.scan();
    EXPECT_EQ(all.tracks.size(), 4u);
    // The first library loves ID 2, so the second track is a favourite.
    EXPECT_TRUE(all.tracks[1].favourite);
    EXPECT_EQ(all.libraries,
              (std::vector<LibraryReadout>{{"Rhythmbox library", "/r.xml", 2, std::nullopt},
                                           {"Elisa library", "/e.db", 1, std::nullopt},
                                           {"Library.xml export", "/L.xml", 1, std::nullopt}}));
    EXPECT_EQ(all.unreadLibraries(), "");

    failures[1] = "database is locked";
    failures[2] = "not well-formed (invalid token) at line 3, column 1";
    const LibraryScan partial = scanner.scan();
    EXPECT_EQ(partial.tracks.size(), 2u);
    EXPECT_EQ(partial.metrics.trackCount, 2);
    // A failing library adds no tracks and counts 0 in its readout. The second library's reason
    // appears without the path its opener's error began with.
    EXPECT_EQ(partial.libraries, (std::vector<LibraryReadout>{
                                     {"Rhythmbox library", "/r.xml", 2, std::nullopt},
                                     {"Elisa library", "/e.db", 0, "database is locked"},
                                     {"Library.xml export", "/L.xml", 0,
                                      "not well-formed (invalid token) at line 3, column 1"}}));
    // unreadLibraries joins each failed library as "kind path: reason" with "; ", and is empty
    // when every library was read.
    EXPECT_EQ(partial.unreadLibraries(),
              "Elisa library /e.db: database is locked; Library.xml export /L.xml: not "
              "well-formed (invalid token) at line 3, column 1");

    failures[0] = "gone";
    // With every library failing, the scan throws libraryUnavailable carrying the same joined
    // text, now naming all three.
    EXPECT_EQ(
        scanFailure(std::move(scanner)),
        CaptureError::libraryUnavailable(
            "Rhythmbox library /r.xml: gone; Elisa library /e.db: database is locked; "
            "Library.xml export /L.xml: not well-formed (invalid token) at line 3, column 1"));
}

TEST(ITunesLibraryScanner, PassesCaptureErrorsThroughAndWrapsOthers) {
    ITunesLibraryScanner throwsCapture(
        []() -> std::unique_ptr<LibrarySource> {
            throw CaptureError::stateUnreadable("kept as it is");
        },
        [] { return uint64_t{0}; });
    // A CaptureError from the opener comes out unchanged. Any other exception becomes
    // libraryUnavailable with its message, and an opener that returns null also fails as
    // libraryUnavailable.
    EXPECT_EQ(scanFailure(std::move(throwsCapture)),
              CaptureError::stateUnreadable("kept as it is"));

    ITunesLibraryScanner throwsOther(
        []() -> std::unique_ptr<LibrarySource> { throw std::runtime_error("disk on fire"); },
        [] { return uint64_t{0}; });
    EXPECT_EQ(scanFailure(std::move(throwsOther)),
              CaptureError::libraryUnavailable("disk on fire"));

    ITunesLibraryScanner opensNothing([] { return std::unique_ptr<LibrarySource>(); },
                                      [] { return uint64_t{0}; });
    EXPECT_EQ(scanFailure(std::move(opensNothing)).kind(), CaptureError::Kind::libraryUnavailable);
}

TEST(ITunesLibraryScanner, OpensTheLibraryAfreshForEveryScan) {
    Harness h;
    h.items = {song(1, "a", "a")};
    // The same scanner opens the library again on its second scan, so it sees the song added in
    // between through the Harness captured by the opener.
    ITunesLibraryScanner scanner = h.scanner();
    const LibraryScan first = scanner.scan();
    h.items.push_back(song(2, "b", "b"));
    const LibraryScan second = scanner.scan();
    EXPECT_EQ(first.tracks.size(), 1u);
    EXPECT_EQ(second.tracks.size(), 2u);
}

} // namespace
} // namespace qb
