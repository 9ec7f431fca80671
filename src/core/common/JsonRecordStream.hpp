/*
 * Streams records described by jsonFields() lists without building a DOM. write emits each field
 * through JsonWriter in a key order fixed at compile time. read walks an object's members once and
 * hands each key to the matching field. Both recurse through writeValue and readValue for nested
 * records, vectors and text maps, while writeField and readField deal with optional, defaulted and
 * required presence. read records the fields it has seen in a 64-bit mask and checks required keys
 * only after the whole object was consumed, which is why a record may hold at most 64 fields.
 */
#pragma once

// The field lists of JsonRecord.hpp in one pass, for files too large for a DOM: json::write
// puts a record through JsonWriter, json::read takes it from JsonReader's On-Demand values.
// The rules are JsonRecord's, in document order: a value of the wrong type fails where it
// stands, a missing required key once the object ended (the first in list order); of repeated
// keys the last one counts.

#include "core/common/JsonReader.hpp"
#include "core/common/JsonRecord.hpp"
#include "core/common/JsonWriter.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

namespace qb::json {

// Files hold their keys sorted, as a DOM would write them; a listing may keep the list's order.
enum class KeyOrder { sorted, listed };

template <Record R, KeyOrder order = KeyOrder::sorted> void write(JsonWriter& out, const R& record);
template <Record R> R read(jsonread::Value value);

namespace detail {

// Whether a key can be written without escaping.
constexpr bool isPlainKey(std::string_view key) {
    // These keys are later appended by plainKey without escaping, so quotes, backslashes, control
    // bytes and non-ASCII bytes must all be rejected here.
    for (char c : key)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '_' || c == '-' || c == ' '))
            return false;
    return true;
}

// Used only as a constant expression, so a key that reaches the throw stops compilation rather
// than failing at run time. Sorting compares keys bytewise, so uppercase comes before lowercase:
// "rejectedAt", "ID" and "payloadID" are written as "ID", "payloadID", "rejectedAt".
template <Record R, KeyOrder order> constexpr auto fieldOrder() {
    constexpr std::size_t count = fieldCount<R>();
    std::array<std::string_view, count> keys{};
    std::size_t at = 0;
    forEachField<R>([&](const auto& f) { keys[at++] = f.key; });
    for (std::string_view key : keys)
        if (!isPlainKey(key)) throw "a field's key must need no escaping";
    std::array<std::size_t, count> indices{};
    for (std::size_t i = 0; i < count; ++i)
        indices[i] = i;
    if (order == KeyOrder::sorted)
        std::sort(indices.begin(), indices.end(),
                  [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
    return indices;
}

template <typename T, typename Codec>
void writeValue(JsonWriter& out, const T& value, const Codec& codec) {
    if constexpr (!std::is_same_v<Codec, Plain>) {
        out.value(codec.toText(value));
    } else if constexpr (Record<T>) {
        // A nested record is always written with sorted keys, whatever order its enclosing record
        // used.
        json::write(out, value);
    } else if constexpr (IsVector<T>::value) {
        out.beginArray();
        for (const auto& element : value)
            writeValue(out, element, Plain{});
        out.endArray();
    } else if constexpr (IsTextMap<T>::value) {
        out.beginObject();
        // std::map already iterates in key order, so its entries are written directly.
        if constexpr (std::is_same_v<T, std::map<std::string, typename T::mapped_type>>) {
            for (const auto& [key, element] : value) {
                out.key(key);
                writeValue(out, element, Plain{});
            }
        } else {
            // A hashed map is put in key order first.
            std::vector<const typename T::value_type*> sorted;
            sorted.reserve(value.size());
            for (const auto& item : value)
                sorted.push_back(&item);
            // Only pointers are sorted; the map's entries stay where they are.
            std::sort(sorted.begin(), sorted.end(),
                      [](const auto* a, const auto* b) { return a->first < b->first; });
            for (const auto* item : sorted) {
                out.key(item->first);
                writeValue(out, item->second, Plain{});
            }
        }
        out.endObject();
    } else if constexpr (std::is_same_v<T, std::string>) {
        out.value(std::string_view(value));
    } else {
        // Only int64_t and bool reach this branch; any other member type, uint64_t included, stops
        // compilation here.
        static_assert(std::is_same_v<T, int64_t> || std::is_same_v<T, bool>,
                      "no streamed JSON form for this member type");
        out.value(value);
    }
}

template <typename R, typename F> void writeField(JsonWriter& out, const R& record, const F& f) {
    const auto& member = record.*f.member;
    if constexpr (isOptionalField<F>()) {
        // An empty optional writes no key at all, and JsonWriter's comma state is left untouched,
        // so the next field is still separated correctly.
        if (!member) return;
        out.plainKey(f.key);
        writeValue(out, *member, f.codec);
    } else {
        out.plainKey(f.key);
        writeValue(out, member, f.codec);
    }
}

template <typename T, typename Codec>
void readValue(jsonread::Value value, std::string_view key, T& out, const Codec& codec) {
    if constexpr (!std::is_same_v<Codec, Plain>) {
        std::string name = jsonread::asString(value, key);
        auto decoded = codec.fromText(name);
        if (!decoded) failUnknownName(key, name);
        out = *decoded;
    } else if constexpr (Record<T>) {
        out = json::read<T>(value);
    } else if constexpr (IsVector<T>::value) {
        // Clearing first makes a repeated key replace the earlier list instead of appending to it.
        out.clear();
        jsonread::forEachElement(jsonread::asArray(value, key), [&](jsonread::Value element) {
            readValue(element, key, out.emplace_back(), Plain{});
        });
    } else if constexpr (IsTextMap<T>::value) {
        // Filled locally and moved in at the end, so a repeated key replaces the whole map and a
        // failing element leaves out as it was. Within one object, insert_or_assign keeps the last
        // of repeated names, and errors name an element by its own key.
        T map;
        jsonread::forEachMember(
            jsonread::asObject(value, "value for key \"" + std::string(key) + "\""),
            [&](std::string_view name, jsonread::Value element) {
                typename T::mapped_type decoded;
                readValue(element, name, decoded, Plain{});
                map.insert_or_assign(std::string(name), std::move(decoded));
            });
        out = std::move(map);
    } else if constexpr (std::is_same_v<T, bool>) {
        out = jsonread::asBool(value, key);
    } else if constexpr (std::is_same_v<T, std::string>) {
        out = jsonread::asString(value, key);
    } else {
        static_assert(std::is_same_v<T, int64_t>, "no streamed JSON form for this member type");
        out = jsonread::asInt(value, key);
    }
}

template <typename R, typename F> void readField(jsonread::Value value, R& record, const F& f) {
    auto& member = record.*f.member;
    if constexpr (isOptionalField<F>()) {
        // A null resets the member, so {"k":5,"k":null} leaves it empty; decoding into a local
        // below leaves the member untouched if readValue throws.
        if (jsonread::takeNull(value)) {
            member.reset();
            return;
        }
        typename F::MemberType::value_type decoded;
        readValue(value, f.key, decoded, f.codec);
        member = std::move(decoded);
    } else {
        // A nested record's null gets the same text as a scalar's.
        if constexpr (Record<typename F::MemberType>)
            if (jsonread::takeNull(value)) failValue(f.key, "is null");
        if (f.presence == Presence::defaulted && jsonread::takeNull(value)) {
            member = {};
            return;
        }
        readValue(value, f.key, member, f.codec);
    }
}

} // namespace detail

template <Record R, KeyOrder order> void write(JsonWriter& out, const R& record) {
    static constexpr auto fields = R::jsonFields().fields;
    // Computed once per record and key order, at compile time.
    static constexpr auto indices = detail::fieldOrder<R, order>();
    out.beginObject();
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        (detail::writeField(out, record, std::get<indices[I]>(fields)), ...);
    }
    (std::make_index_sequence<indices.size()>{});
    out.endObject();
}

template <Record R> R read(jsonread::Value value) {
    static constexpr auto spec = R::jsonFields();
    static_assert(fieldCount<R>() <= 64);
    R record;
    uint64_t seen = 0;
    jsonread::forEachMember(jsonread::asObject(value, spec.name),
                            [&](std::string_view key, jsonread::Value v) {
                                // The comma expression yields true after readField, so the || fold
                                // stops at the first matching field. A key that matches none
                                // yields false and its value is never read, which On-Demand then
                                // skips over.
                                [&]<std::size_t... I>(std::index_sequence<I...>) {
                                    // The first field with this key takes the value; an unknown key
                                    // is skipped.
                                    (void)((std::get<I>(spec.fields).key == key &&
                                            (detail::readField(v, record, std::get<I>(spec.fields)),
                                             seen |= uint64_t{1} << I, true)) ||
                                           ...);
                                }
                                (std::make_index_sequence<fieldCount<R>()>{});
                            });
    // With field "a" required and "b" optional, the text {"b":1} leaves seen at 0b10, so the loop
    // throws for "a".
    std::size_t at = 0;
    forEachField<R>([&](const auto& f) {
        if (isRequiredField(f) && !(seen & (uint64_t{1} << at)))
            throw DecodeError("no value for key \"" + std::string(f.key) + "\"");
        ++at;
    });
    return record;
}

} // namespace qb::json
