/*
 * Reads MPRIS property dictionaries out of sd-bus messages: the Player properties (PlaybackStatus,
 * Metadata) into an MprisPropertiesChange, and the root properties (Identity, DesktopEntry) into
 * MprisRootProperties. readProperties walks the a{sv} and hands each key to a lambda that must
 * consume exactly that entry's variant, so the next dict entry lines up. Every reader follows the
 * sd-bus convention: a negative errno when the message is malformed, otherwise a non-negative
 * result. A value of an unexpected type is skipped whole and leaves its field as it was, and every
 * string is cut to at most maxTextBytes.
 */
#include "platform/linux/dbus/MprisPropertiesReader.hpp"

#include <cerrno>
#include <cstring>
#include <string_view>

namespace qb::MprisPropertiesReader {
namespace {

// The longest prefix of `text` within `maxTextBytes` that ends between two UTF-8 characters.
std::string bounded(const char* text) {
    if (!text) return {};
    // Scanning at most one byte past the limit tells "fits" from "too long" without walking an
    // unbounded string.
    const size_t length = ::strnlen(text, maxTextBytes + 1);
    if (length <= maxTextBytes) return std::string(text, length);
    size_t end = maxTextBytes;
    // Backs up over continuation bytes (10xxxxxx) so the cut falls before a lead byte. If the byte
    // at the limit is the second byte of a two-byte character, end moves back one and the whole
    // character is dropped.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return std::string(text, end);
}

// Enters the variant at the read position when it holds exactly the given signature (1);
// otherwise skips it whole (0).
int enterVariantOf(sd_bus_message* m, const char* signature) {
    char type = 0;
    const char* contents = nullptr;
    int r = sd_bus_message_peek_type(m, &type, &contents);
    if (r < 0) return r;
    // A peek result of 0 means the container has ended, so a value the caller expected is missing
    // and the message is malformed.
    if (r == 0 || type != SD_BUS_TYPE_VARIANT || !contents) return -EBADMSG;
    if (std::strcmp(contents, signature) != 0) {
        r = sd_bus_message_skip(m, "v");
        return r < 0 ? r : 0;
    }
    r = sd_bus_message_enter_container(m, SD_BUS_TYPE_VARIANT, signature);
    return r < 0 ? r : 1;
}

int readString(sd_bus_message* m, std::optional<std::string>& out) {
    int r = enterVariantOf(m, "s");
    // On 0 the variant was skipped and out keeps whatever it held; callers that want a wrong type
    // to read as empty reset out first.
    if (r <= 0) return r;
    const char* text = nullptr;
    r = sd_bus_message_read_basic(m, SD_BUS_TYPE_STRING, &text);
    if (r < 0) return r;
    out = bounded(text);
    return sd_bus_message_exit_container(m);
}

// xesam:artist is an "as"; several artists are joined as a library writes them, the first
// `maxArtists` of them, each appended once (the rest are only stepped over). Some players send a
// plain "s" instead.
int readArtists(sd_bus_message* m, std::optional<std::string>& out) {
    char type = 0;
    const char* contents = nullptr;
    int r = sd_bus_message_peek_type(m, &type, &contents);
    if (r < 0) return r;
    // A plain string variant is taken whole as the artist text, unsplit.
    if (r > 0 && contents && std::strcmp(contents, "s") == 0) return readString(m, out);
    r = enterVariantOf(m, "as");
    if (r <= 0) return r;
    r = sd_bus_message_enter_container(m, SD_BUS_TYPE_ARRAY, "s");
    if (r < 0) return r;
    const char* text = nullptr;
    std::string joined;
    size_t artists = 0;
    while ((r = sd_bus_message_read_basic(m, SD_BUS_TYPE_STRING, &text)) > 0) {
        // The loop keeps reading after the limit, because every element must be consumed before
        // the array can be exited. Empty names are not counted, so ["A", "", "B"] becomes "A, B".
        if (artists == maxArtists || !text || !*text) continue;
        if (artists++ > 0) joined += ", ";
        joined += bounded(text);
    }
    if (r < 0) return r;
    // An array with no usable names leaves out untouched rather than setting it to an empty
    // string.
    if (artists > 0) out = std::move(joined);
    r = sd_bus_message_exit_container(m);
    if (r < 0) return r;
    // The first exit leaves the array and the second leaves the variant entered by enterVariantOf.
    return sd_bus_message_exit_container(m);
}

// MPRIS says an object path; some players send a string.
int readTrackID(sd_bus_message* m, std::optional<std::string>& out) {
    char type = 0;
    const char* contents = nullptr;
    int r = sd_bus_message_peek_type(m, &type, &contents);
    if (r < 0) return r;
    if (r > 0 && contents && std::strcmp(contents, "s") == 0) return readString(m, out);
    r = enterVariantOf(m, "o");
    if (r <= 0) return r;
    const char* path = nullptr;
    r = sd_bus_message_read_basic(m, SD_BUS_TYPE_OBJECT_PATH, &path);
    if (r < 0) return r;
    out = bounded(path);
    return sd_bus_message_exit_container(m);
}

int readLength(sd_bus_message* m, std::optional<int64_t>& out) {
    char type = 0;
    const char* contents = nullptr;
    int r = sd_bus_message_peek_type(m, &type, &contents);
    if (r < 0) return r;
    if (r == 0 || type != SD_BUS_TYPE_VARIANT || !contents) return -EBADMSG;
    const std::string signature = contents;
    // The length is accepted as signed, unsigned or floating microseconds; any other type is
    // stepped over and lengthMs stays unset.
    if (signature != "x" && signature != "t" && signature != "d") {
        r = sd_bus_message_skip(m, "v");
        return r < 0 ? r : 0;
    }
    r = sd_bus_message_enter_container(m, SD_BUS_TYPE_VARIANT, contents);
    if (r < 0) return r;
    if (signature == "x") {
        int64_t value = 0;
        r = sd_bus_message_read_basic(m, SD_BUS_TYPE_INT64, &value);
        // The value goes to lengthMs for the millisecond conversion. If the read failed, the error
        // is returned just below, so this value is never used.
        out = MprisPlayerState::lengthMs(value);
    } else if (signature == "t") {
        uint64_t value = 0;
        r = sd_bus_message_read_basic(m, SD_BUS_TYPE_UINT64, &value);
        out = MprisPlayerState::lengthMs(value);
    } else {
        double value = 0;
        r = sd_bus_message_read_basic(m, SD_BUS_TYPE_DOUBLE, &value);
        out = MprisPlayerState::lengthMs(value);
    }
    if (r < 0) return r;
    return sd_bus_message_exit_container(m);
}

int readMetadata(sd_bus_message* m, MprisMetadata& metadata) {
    // Clearing first means keys missing from this Metadata are reported as absent, not carried
    // over from an earlier track.
    metadata = {};
    int r = enterVariantOf(m, "a{sv}");
    if (r <= 0) return r;
    r = sd_bus_message_enter_container(m, SD_BUS_TYPE_ARRAY, "{sv}");
    if (r < 0) return r;
    while ((r = sd_bus_message_enter_container(m, SD_BUS_TYPE_DICT_ENTRY, "sv")) > 0) {
        const char* key = nullptr;
        r = sd_bus_message_read_basic(m, SD_BUS_TYPE_STRING, &key);
        if (r < 0) return r;
        const std::string name = key ? key : "";
        if (name == "xesam:title") {
            r = readString(m, metadata.title);
        } else if (name == "xesam:artist") {
            r = readArtists(m, metadata.artist);
        } else if (name == "mpris:trackid") {
            r = readTrackID(m, metadata.trackID);
        } else if (name == "xesam:album") {
            r = readString(m, metadata.album);
        } else if (name == "mpris:length") {
            r = readLength(m, metadata.lengthMs);
        } else {
            // Unknown keys must still be skipped, or the following exit of the dict entry would
            // fail.
            r = sd_bus_message_skip(m, "v");
        }
        if (r < 0) return r;
        r = sd_bus_message_exit_container(m);
        if (r < 0) return r;
    }
    // The loop ends on 0 at the end of the array, or on a negative error from entering or reading
    // an entry.
    if (r < 0) return r;
    r = sd_bus_message_exit_container(m);
    if (r < 0) return r;
    return sd_bus_message_exit_container(m);
}

// Calls readValue(name) for each entry of an a{sv}, positioned at its variant; it reads or skips
// the variant.
template <typename ReadValue> int readProperties(sd_bus_message* message, ReadValue readValue) {
    int r = sd_bus_message_enter_container(message, SD_BUS_TYPE_ARRAY, "{sv}");
    if (r < 0) return r;
    // A zero result here means the read position holds no a{sv}, which the caller treats as a
    // malformed message.
    if (r == 0) return -EBADMSG;
    while ((r = sd_bus_message_enter_container(message, SD_BUS_TYPE_DICT_ENTRY, "sv")) > 0) {
        const char* key = nullptr;
        r = sd_bus_message_read_basic(message, SD_BUS_TYPE_STRING, &key);
        if (r < 0) return r;
        r = readValue(std::string_view(key ? key : ""));
        if (r < 0) return r;
        r = sd_bus_message_exit_container(message);
        if (r < 0) return r;
    }
    if (r < 0) return r;
    return sd_bus_message_exit_container(message);
}

} // namespace

int read(sd_bus_message* message, MprisPropertiesChange& change) {
    return readProperties(message, [&](std::string_view name) {
        if (name == "PlaybackStatus") {
            // The announced flags record that the key was present even when its value had the
            // wrong type. In that case playbackStatus stays reset, so a status sent as a
            // non-string arrives as announced but empty.
            change.statusAnnounced = true;
            change.playbackStatus.reset();
            return readString(message, change.playbackStatus);
        }
        if (name == "Metadata") {
            change.metadataAnnounced = true;
            return readMetadata(message, change.metadata);
        }
        return sd_bus_message_skip(message, "v");
    });
}

int readRoot(sd_bus_message* message, MprisRootProperties& root) {
    return readProperties(message, [&](std::string_view name) {
        if (name == "Identity") {
            // The reset makes an Identity of the wrong type read as absent rather than leaving a
            // stale value from an earlier reply.
            root.identity.reset();
            return readString(message, root.identity);
        }
        if (name == "DesktopEntry") {
            root.desktopEntry.reset();
            return readString(message, root.desktopEntry);
        }
        return sd_bus_message_skip(message, "v");
    });
}

} // namespace qb::MprisPropertiesReader
