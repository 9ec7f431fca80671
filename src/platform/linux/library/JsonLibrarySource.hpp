#pragma once

#include "core/library/LibrarySource.hpp"

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace qb {

// A library described by a JSON fixture:
//   { "libraryOpenError": {"domain", "code", "description"},   optional: opening fails
//     "reloadDataFails": true,                                   optional
//     "mediaItems": [ {"persistentID", "mediaKind", "title", "artist": {"name"},
//                      "album": {"title", "albumArtist"}, "totalTime", "playCount",
//                      "lastPlayedDate", "rating", "isRatingComputed"} ],
//     "playlists": [ {"distinguishedKind", "items": [persistent IDs]} ] }
// The file is read in one pass (JsonReader) when opened, so no document tree is ever built;
// read() hands what was read over once, with the members of loved-songs playlists as loved.
class JsonLibrarySource : public LibrarySource {
  public:
    // Throws LibraryOpenError when the fixture says so, and CaptureError::libraryUnavailable
    // when the file cannot be read or does not follow the format.
    static std::unique_ptr<JsonLibrarySource> open(const std::filesystem::path& path);
    // `origin` names the text in error details.
    static std::unique_ptr<JsonLibrarySource> parse(std::string_view text,
                                                    const std::string& origin);

    // Throws CaptureError::libraryUnavailable("reloadData returned false") when the fixture
    // says "reloadDataFails".
    LibraryContents read() override;

  private:
    JsonLibrarySource() = default;
    static std::unique_ptr<JsonLibrarySource> fromText(const std::string& text,
                                                       const std::string& origin);

    bool readFails_ = false;
    LibraryContents contents_;
};

} // namespace qb
