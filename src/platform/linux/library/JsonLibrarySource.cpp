/*
 * Builds a JsonLibrarySource from a JSON fixture. The text is checked whole by a general parser,
 * then read in one pass with the simdjson on-demand API into a Fixture. A value of the wrong type
 * throws FormatError, named by its Place path; that error and DecodeError both become
 * CaptureError::libraryUnavailable, with the origin in front. A fixture that holds
 * libraryOpenError makes fromText throw LibraryOpenError instead. Otherwise the source keeps the
 * items, and the IDs of loved-songs playlists, until read hands them over.
 */
#include "platform/linux/library/JsonLibrarySource.hpp"

#include "core/common/CaptureError.hpp"
#include "core/common/FileIO.hpp"
#include "core/common/JsonReader.hpp"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <tuple>

namespace qb {

namespace {

using jsonread::Value;
using simdjson::ondemand::json_type;

// A value that breaks the format, named by its place, e.g. "mediaItems[3].title is not a string".
class FormatError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Where a value is, spelled out only when it breaks the format: "mediaItems[3].album.title".
struct Place {
    // Each Place points up to the Place of its enclosing value, which lives on the stack of an
    // outer callback, so text() is called at once, in fail or requireKeys, while the chain still
    // exists.
    const Place* parent = nullptr;
    std::string_view key;
    size_t index = 0;
    bool isElement = false;

    Place operator/(std::string_view name) const { return {this, name, 0, false}; }
    Place operator[](size_t i) const { return {this, {}, i, true}; }
    // Traced: top gives "", then / "mediaItems" gives "mediaItems" with no leading dot, [3] gives
    // "mediaItems[3]", and / "title" gives "mediaItems[3].title".
    std::string text() const {
        std::string out = parent ? parent->text() : std::string();
        if (isElement) return out + "[" + std::to_string(index) + "]";
        return out.empty() ? std::string(key) : out + "." + std::string(key);
    }
};

// Marked noreturn, so expect and integer need no return after calling it.
[[noreturn]] void fail(const Place& place, const char* expectation) {
    throw FormatError(place.text() + " " + expectation);
}

// A value of type T, or a failure in the fixture's words (for null too); a broken text throws
// DecodeError.
template <typename T> T expect(Value v, const Place& place, const char* expectation) {
    T value{};
    const auto error = v.get<T>().get(value);
    // Only a wrong type goes on to the fixture's message; any other error is first handed to
    // requireTypeError.
    if (error == simdjson::SUCCESS) return value;
    jsonread::requireTypeError(error);
    fail(place, expectation);
}

// A number that fits uint64_t but not int64_t, such as 18446744073709551615, gets the "does not
// fit" message; 1.5, a string or null gets "is not an integer".
int64_t integer(Value v, const Place& place) {
    int64_t number = 0;
    const auto error = v.get_int64().get(number);
    if (error == simdjson::SUCCESS) return number;
    jsonread::requireTypeError(error);
    uint64_t large = 0;
    if (v.type() == json_type::number && v.get_uint64().get(large) == simdjson::SUCCESS)
        fail(place, "does not fit a 64-bit signed integer");
    fail(place, "is not an integer");
}

// Unlike integer, takes the full unsigned range.
uint64_t persistentID(Value v, const Place& place) {
    return expect<uint64_t>(v, place, "is not an unsigned 64-bit integer");
}
std::string text(Value v, const Place& place) {
    return std::string(expect<std::string_view>(v, place, "is not a string"));
}
// Null gives nullopt; any other value that is not a string fails.
std::optional<std::string> optionalText(Value v, const Place& place) {
    if (jsonread::takeNull(v)) return std::nullopt;
    return text(v, place);
}
jsonread::Object object(Value v, const Place& place) {
    return expect<jsonread::Object>(v, place, "is not an object");
}

// Fails naming the first required key that never came.
void requireKeys(const Place& place, unsigned seen, std::initializer_list<const char*> required) {
    unsigned bit = 1;
    for (const char* key : required) {
        if (!(seen & bit)) throw FormatError(place.text() + " has no \"" + key + "\"");
        bit <<= 1;
    }
}

struct OpenError {
    std::optional<std::string> domain;
    std::optional<int64_t> code;
    std::optional<std::string> description;
};

struct FixturePlaylist {
    int64_t distinguishedKind = 0;
    std::vector<uint64_t> itemPersistentIDs;
};

struct Fixture {
    std::vector<LibraryMediaItem> items;
    std::vector<FixturePlaylist> playlists;
    bool reloadDataFails = false;
    std::optional<OpenError> openError;
};

// Each key takes the optional value; a key given as null leaves it empty, so requireKeys reports
// it as if absent. A repeated key keeps its last value.
OpenError readOpenError(Value v, const Place& place) {
    OpenError e;
    jsonread::forEachMember(object(v, place), [&](std::string_view key, Value value) {
        if (key == "domain") e.domain = optionalText(value, place / key);
        if (key == "description") e.description = optionalText(value, place / key);
        if (key == "code" && !jsonread::takeNull(value)) e.code = integer(value, place / key);
    });
    requireKeys(place, (e.domain ? 1u : 0u) | (e.code ? 2u : 0u) | (e.description ? 4u : 0u),
                {"domain", "code", "description"});
    return e;
}

// An artist or album: optional texts, chosen by `slot(part, key)`; null is no part at all.
template <typename Part, typename Slot>
std::optional<Part> readPart(Value v, const Place& place, Slot slot) {
    // slot returns the member to fill, or nullptr for a key the part ignores.
    if (jsonread::takeNull(v)) return std::nullopt;
    Part part;
    jsonread::forEachMember(object(v, place), [&](std::string_view key, Value value) {
        if (std::optional<std::string>* text = slot(part, key))
            *text = optionalText(value, place / key);
    });
    return part;
}

std::optional<double> optionalNumber(Value v, const Place& place) {
    if (jsonread::takeNull(v)) return std::nullopt;
    return expect<double>(v, place, "is not a number");
}

// Unknown keys are ignored; lastPlayedDate, artist and album may be left out.
LibraryMediaItem readItem(Value v, const Place& place) {
    using Item = LibraryMediaItem;
    // The required keys, in the order their absence is reported.
    static constexpr std::initializer_list<const char*> required = {
        "persistentID", "mediaKind", "title",           "totalTime",
        "playCount",    "rating",    "isRatingComputed"};
    // Each bit is the key's place in required: persistentID is bit 0, title 2 and isRatingComputed
    // 6, filled in the chain below.
    static constexpr std::tuple<const char*, int64_t Item::*, unsigned> integers[] = {
        {"mediaKind", &Item::mediaKind, 1u << 1},
        {"totalTime", &Item::totalTime, 1u << 3},
        {"playCount", &Item::playCount, 1u << 4},
        {"rating", &Item::rating, 1u << 5}};
    unsigned seen = 0;
    Item item;
    jsonread::forEachMember(object(v, place), [&](std::string_view key, Value value) {
        for (const auto& [name, field, bit] : integers)
            if (key == name) {
                item.*field = integer(value, place / key);
                seen |= bit;
                // Returns from the member callback only, so the key is not tried against the chain
                // below.
                return;
            }
        if (key == "persistentID") {
            // The comma operator runs both the assignment and the marking.
            item.persistentID = persistentID(value, place / key), seen |= 1u;
        } else if (key == "title") {
            item.title = text(value, place / key), seen |= 1u << 2;
        } else if (key == "isRatingComputed") {
            item.isRatingComputed = expect<bool>(value, place / key, "is not a boolean"),
            seen |= 1u << 6;
        } else if (key == "lastPlayedDate") {
            item.lastPlayedDate = optionalNumber(value, place / key);
        } else if (key == "artist") {
            item.artist = readPart<LibraryArtist>(value, place / key,
                                                  [](LibraryArtist& a, std::string_view name) {
                                                      return name == "name" ? &a.name : nullptr;
                                                  });
        } else if (key == "album") {
            item.album = readPart<LibraryAlbum>(
                value, place / key,
                [](LibraryAlbum& a, std::string_view name) -> std::optional<std::string>* {
                    if (name == "title") return &a.title;
                    return name == "albumArtist" ? &a.albumArtist : nullptr;
                });
        }
    });
    requireKeys(place, seen, required);
    return item;
}

FixturePlaylist readPlaylist(Value v, const Place& place) {
    FixturePlaylist playlist;
    unsigned seen = 0;
    jsonread::forEachMember(object(v, place), [&](std::string_view key, Value value) {
        if (key == "distinguishedKind") {
            playlist.distinguishedKind = integer(value, place / key), seen |= 1u;
        } else if (key == "items") {
            const Place items = place / key;
            jsonread::forEachElement(expect<jsonread::Array>(value, items, "is not an array"),
                                     [&](Value id) {
                                         // The element's index is the count read so far, so the
                                         // third ID fails as "playlists[0].items[2]".
                                         const Place at = items[playlist.itemPersistentIDs.size()];
                                         playlist.itemPersistentIDs.push_back(persistentID(id, at));
                                     });
            seen |= 2u;
        }
    });
    requireKeys(place, seen, {"distinguishedKind", "items"});
    return playlist;
}

// Null stands for an absent key at the top; the items of a repeated list add up.
Fixture readFixture(simdjson::ondemand::document& document) {
    jsonread::Object root;
    if (const auto error = document.get_object().get(root); error) {
        jsonread::requireTypeError(error);
        throw FormatError("the document is not a JSON object");
    }
    const Place top;
    Fixture fixture;
    jsonread::forEachMember(root, [&](std::string_view key, Value value) {
        if (jsonread::takeNull(value)) return;
        const Place place = top / key;
        if (key == "reloadDataFails") {
            fixture.reloadDataFails = expect<bool>(value, place, "is not a boolean");
        } else if (key == "libraryOpenError") {
            fixture.openError = readOpenError(value, place);
        } else if (key == "mediaItems") {
            jsonread::forEachElement(
                expect<jsonread::Array>(value, place, "is not an array"), [&](Value item) {
                    fixture.items.push_back(readItem(item, place[fixture.items.size()]));
                });
        } else if (key == "playlists") {
            jsonread::forEachElement(
                expect<jsonread::Array>(value, place, "is not an array"), [&](Value playlist) {
                    fixture.playlists.push_back(
                        readPlaylist(playlist, place[fixture.playlists.size()]));
                });
        }
    });
    return fixture;
}

// The one-pass reader does not check what it skips, so the general parser checks the whole
// text first; its errors say where the text breaks.
void requireWellFormed(const std::string& text) {
    // The fast check alone decides well-formed text; the second parse runs only to get a message.
    if (Json::accept(text)) return;
    try {
        (void)json::parse(text);
    } catch (const DecodeError& error) {
        std::string message = error.what();
        // "malformed JSON: [json.exception.parse_error.101] parse error at line 2, ..."
        const auto tag = message.find("[json.exception.");
        const auto close = message.find("] ", tag);
        if (tag != std::string::npos && close != std::string::npos)
            message.erase(tag, close + 2 - tag);
        throw DecodeError(message);
    }
}

} // namespace

std::unique_ptr<JsonLibrarySource> JsonLibrarySource::open(const std::filesystem::path& path) {
    std::string text;
    try {
        text = fileio::readWholeFile(path);
    } catch (const FileError& error) {
        // A file that cannot be read is reported with the FileError's message alone; later
        // failures are reported under the path.
        throw CaptureError::libraryUnavailable(error.what());
    }
    return fromText(text, path.string());
}

std::unique_ptr<JsonLibrarySource> JsonLibrarySource::parse(std::string_view text,
                                                            const std::string& origin) {
    return fromText(std::string(text), origin);
}

std::unique_ptr<JsonLibrarySource> JsonLibrarySource::fromText(const std::string& text,
                                                               const std::string& origin) {
    // An editor may have saved the fixture with a byte-order mark, which the one-pass reader
    // does not skip.
    if (const std::string_view bom = "\xEF\xBB\xBF"; text.starts_with(bom))
        return fromText(text.substr(bom.size()), origin);
    Fixture fixture;
    try {
        requireWellFormed(text);
        // Runs only once requireWellFormed has accepted the text.
        fixture = jsonread::parseDocument(text, readFixture);
    } catch (const FormatError& error) {
        throw CaptureError::libraryUnavailable(origin + ": " + error.what());
    } catch (const DecodeError& error) {
        throw CaptureError::libraryUnavailable(origin + ": " + error.what());
    }
    if (fixture.openError) {
        // Throws even when items are present; the three dereferences rely on readOpenError having
        // required all three keys.
        throw LibraryOpenError(*fixture.openError->domain, *fixture.openError->code,
                               *fixture.openError->description);
    }
    std::unique_ptr<JsonLibrarySource> source(new JsonLibrarySource);
    source->readFails_ = fixture.reloadDataFails;
    source->contents_.items = std::move(fixture.items);
    // Only playlists whose distinguishedKind equals lovedSongsPlaylistKind count; the IDs of
    // several such playlists go into the one loved collection.
    for (const FixturePlaylist& playlist : fixture.playlists)
        if (playlist.distinguishedKind == lovedSongsPlaylistKind)
            source->contents_.loved.insert(playlist.itemPersistentIDs.begin(),
                                           playlist.itemPersistentIDs.end());
    return source;
}

LibraryContents JsonLibrarySource::read() {
    // With reloadDataFails, every call throws and nothing is handed over.
    if (readFails_) throw CaptureError::libraryUnavailable("reloadData returned false");
    // contents_ is moved out, not copied, so the data goes to the first call that succeeds.
    return std::move(contents_);
}

} // namespace qb
