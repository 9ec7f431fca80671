/*
 * Appends compact JSON to one string and keeps a single flag for whether the next item needs a
 * leading comma, with no stack of open containers. Strings are copied in runs of bytes that need
 * no escaping. Quotes, backslashes and control bytes are escaped, and each non-ASCII sequence is
 * checked as well-formed UTF-8 before it is copied.
 */
#include "core/common/JsonWriter.hpp"

#include "core/common/JsonFields.hpp"

#include <charconv>
#include <cstdio>

namespace qb {

namespace {

// Length of the well-formed UTF-8 sequence at text[i], or 0 (no overlongs, surrogates or
// code points above U+10FFFF).
size_t sequenceLength(std::string_view text, size_t i) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    size_t length;
    // The second byte's bounds exclude bad forms: E0 needs A0 or above (no overlongs), ED at most
    // 9F (no surrogates), F0 at least 90, F4 at most 8F (nothing above U+10FFFF). C0, C1 and F5
    // upward never start a sequence.
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    // A sequence cut short by the end of the text counts as invalid.
    if (i + length > text.size()) return 0;
    if (byte(i + 1) < low || byte(i + 1) > high) return 0;
    for (size_t k = 2; k < length; ++k)
        if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
    return length;
}

} // namespace

// needComma_ is false right after an opening bracket or a key and true after any finished value,
// so {"a":1,"b":[2,3]} gets commas only between siblings.
void JsonWriter::separate() {
    if (needComma_) out_ += ',';
}

void JsonWriter::beginObject() {
    separate();
    out_ += '{';
    needComma_ = false;
}

void JsonWriter::endObject() {
    out_ += '}';
    needComma_ = true;
}

void JsonWriter::beginArray() {
    separate();
    out_ += '[';
    needComma_ = false;
}

void JsonWriter::endArray() {
    out_ += ']';
    needComma_ = true;
}

void JsonWriter::key(std::string_view name) {
    separate();
    appendQuoted(name);
    out_ += ':';
    needComma_ = false;
}

void JsonWriter::plainKey(std::string_view name) {
    separate();
    out_ += '"';
    out_ += name;
    out_ += "\":";
    needComma_ = false;
}

void JsonWriter::value(std::string_view text) {
    separate();
    appendQuoted(text);
    needComma_ = true;
}

void JsonWriter::value(int64_t number) {
    separate();
    char digits[24];
    // 24 bytes hold the longest int64_t, -9223372036854775808, which is 20 characters.
    const auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
    out_.append(digits, end);
    needComma_ = true;
}

void JsonWriter::value(bool flag) {
    separate();
    out_ += flag ? "true" : "false";
    needComma_ = true;
}

void JsonWriter::appendQuoted(std::string_view text) {
    out_ += '"';
    size_t plainStart = 0;
    const auto flushPlain = [&](size_t end) { out_.append(text, plainStart, end - plainStart); };
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            size_t length = sequenceLength(text, i);
            if (length == 0) {
                char detail[64];
                std::snprintf(detail, sizeof detail, "invalid UTF-8 byte at index %zu: 0x%02X", i,
                              static_cast<unsigned>(c));
                // The opening quote and the bytes before the bad one are already in out_ when this
                // throws.
                throw DecodeError(std::string("cannot encode JSON: ") + detail);
            }
            i += length;
            continue;
        }
        if (c >= 0x20 && c != '"' && c != '\\') {
            ++i;
            continue;
        }
        // Bytes since plainStart go out as one run before the escape.
        flushPlain(i);
        switch (c) {
        case '"':
            out_ += "\\\"";
            break;
        case '\\':
            out_ += "\\\\";
            break;
        case '\b':
            out_ += "\\b";
            break;
        case '\f':
            out_ += "\\f";
            break;
        case '\n':
            out_ += "\\n";
            break;
        case '\r':
            out_ += "\\r";
            break;
        case '\t':
            out_ += "\\t";
            break;
        default: {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
            out_ += escape;
        }
        }
        plainStart = ++i;
    }
    flushPlain(text.size());
    out_ += '"';
}

} // namespace qb
