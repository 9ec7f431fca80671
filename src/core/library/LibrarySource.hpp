#pragma once

// What a music library offers the scanner: its media items and which of them are loved, read
// in one go.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_set>
#include <vector>

namespace qb {

// Media kinds as the iTunesLibrary framework numbers them.
namespace mediakind {
inline constexpr int64_t unknown = 1;
inline constexpr int64_t song = 2;
inline constexpr int64_t movie = 3;
inline constexpr int64_t podcast = 4;
inline constexpr int64_t audiobook = 5;
inline constexpr int64_t musicVideo = 7;
inline constexpr int64_t tvShow = 8;
inline constexpr int64_t homeVideo = 12;
inline constexpr int64_t ringtone = 14;
inline constexpr int64_t voiceMemo = 17;
inline constexpr int64_t iTunesU = 18;
inline constexpr int64_t book = 19;
} // namespace mediakind

// The distinguished kind of the loved-songs playlist, as the iTunesLibrary framework numbers it
// (JSON fixtures carry such playlists).
inline constexpr int64_t lovedSongsPlaylistKind = 52;

struct LibraryArtist {
    std::optional<std::string> name;
};

struct LibraryAlbum {
    std::optional<std::string> title;
    std::optional<std::string> albumArtist;
};

struct LibraryMediaItem {
    uint64_t persistentID = 0;
    int64_t mediaKind = mediakind::song;
    int64_t totalTime = 0; // milliseconds
    int64_t playCount = 0;
    int64_t rating = 0;
    std::optional<double> lastPlayedDate; // seconds since 1970, fractional
    std::string title;
    std::optional<LibraryArtist> artist;
    std::optional<LibraryAlbum> album;
    bool isRatingComputed = false;
    // Most libraries carry the favourite on the item ("Loved", Lollypop's flag); others keep
    // a loved-songs list (LibraryContents::loved). The scanner counts either.
    bool loved = false;
};

// One reading of a library. The items are handed over in library order, so their texts move on
// into the scan instead of being copied (a large library is read once).
struct LibraryContents {
    std::vector<LibraryMediaItem> items;
    std::unordered_set<uint64_t> loved; // persistent IDs of the loved songs
};

// Opening a library failed on the platform's side.
class LibraryOpenError : public std::runtime_error {
  public:
    LibraryOpenError(std::string domain, int64_t code, std::string description)
        : std::runtime_error(domain + " " + std::to_string(code) + ": " + description),
          domain_(std::move(domain)), code_(code), description_(std::move(description)) {}

    const std::string& domain() const { return domain_; }
    int64_t code() const { return code_; }
    const std::string& description() const { return description_; }

  private:
    std::string domain_;
    int64_t code_;
    std::string description_;
};

// A music library. Each read takes it afresh from where it lives; the source keeps nothing.
// Throws CaptureError (libraryUnavailable, with a specific detail) or LibraryOpenError.
class LibrarySource {
  public:
    virtual ~LibrarySource() = default;
    virtual LibraryContents read() = 0;
};

// Opens the library afresh; throws LibraryOpenError (or CaptureError) when it cannot.
using LibraryOpener = std::function<std::unique_ptr<LibrarySource>()>;

// One library a pass reads: its kind and path in words ("Rhythmbox library",
// "/home/u/.local/share/rhythmbox/rhythmdb.xml"), and how to open it.
struct LibraryToRead {
    std::string kind;
    std::string path;
    LibraryOpener open;
};

} // namespace qb
