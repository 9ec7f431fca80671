#pragma once

// A record's JSON form, written once as a list of fields that every reader and writer uses:
//
//   static constexpr auto jsonFields() {
//       return json::record("dead letter", json::field("payloadID", &DeadLetter::payloadID),
//                           json::field("rejectedAt", &DeadLetter::rejectedAt), ...);
//   }
//
// The record's name appears in errors ("dead letter is not a JSON object"). The member's type
// says how a value is read and written: int64_t and uint64_t (range-checked), std::string,
// bool, a nested record, a std::vector of values, a map from text to values, or an
// enumeration stored as text (json::TextCodec). A std::optional member is optional: left out
// when empty, read as empty when its key is missing or null. Any other member is required,
// or read as its default value when missing or null (Presence::defaulted; always written).
// Unknown keys are ignored.
//
// json::toJson and json::fromJson go through nlohmann's DOM with JsonFields' rules and texts;
// required keys are checked in list order. JsonRecordStream.hpp writes and reads the same
// lists in one pass for large files.

#include "core/common/JsonFields.hpp"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

namespace qb::json {

enum class Presence { required, defaulted };

// An enumeration stored by name; a name it does not know fails to decode.
template <typename T> struct TextCodec {
    const char* (*toText)(T);
    std::optional<T> (*fromText)(const std::string&);
};

// No conversion: the member's type is its JSON type.
struct Plain {};

template <typename Record, typename Member, typename Codec = Plain> struct Field {
    using RecordType = Record;
    using MemberType = Member;
    std::string_view key;
    Member Record::*member;
    Presence presence = Presence::required;
    Codec codec{};
};

template <typename Record, typename Member>
constexpr Field<Record, Member> field(std::string_view key, Member Record::*member,
                                      Presence presence = Presence::required) {
    return {key, member, presence, {}};
}

template <typename Record, typename Member>
constexpr Field<Record, Member, TextCodec<Member>>
field(std::string_view key, Member Record::*member, TextCodec<Member> codec) {
    return {key, member, Presence::required, codec};
}

template <typename... Fields> struct RecordFields {
    const char* name;
    std::tuple<Fields...> fields;
};

template <typename... Fields>
constexpr RecordFields<Fields...> record(const char* name, Fields... fields) {
    return {name, {fields...}};
}

// ---- What a member's type is ----

template <typename T>
concept Record = requires {
    T::jsonFields();
};

template <typename T> struct OptionalOf {};
template <typename T> struct OptionalOf<std::optional<T>> { using type = T; };
template <typename T>
concept Optional = requires {
    typename OptionalOf<T>::type;
};

template <typename T> struct IsVector : std::false_type {};
template <typename T> struct IsVector<std::vector<T>> : std::true_type {};
template <typename T> struct IsTextMap : std::false_type {};
template <typename T> struct IsTextMap<std::map<std::string, T>> : std::true_type {};
template <typename T> struct IsTextMap<std::unordered_map<std::string, T>> : std::true_type {};

template <typename F> constexpr bool isOptionalField() {
    return Optional<typename F::MemberType>;
}
template <typename F> constexpr bool isRequiredField(const F& f) {
    return !isOptionalField<F>() && f.presence == Presence::required;
}

template <Record R> constexpr std::size_t fieldCount() {
    return std::tuple_size_v<decltype(R::jsonFields().fields)>;
}

// f(field) for each field, in list order.
template <Record R, typename F> constexpr void forEachField(F&& f) {
    std::apply([&](const auto&... fields) { (f(fields), ...); }, R::jsonFields().fields);
}

// The index of the field with this key, or -1.
template <Record R> constexpr int fieldIndex(std::string_view key) {
    int index = -1, at = 0;
    forEachField<R>([&](const auto& f) {
        if (index < 0 && f.key == key) index = at;
        ++at;
    });
    return index;
}

// The key of a member, for code that reads a record by hand.
template <Record R, typename Member> constexpr std::string_view keyOf(Member R::*member) {
    std::string_view key;
    forEachField<R>([&](const auto& f) {
        if constexpr (std::is_same_v<decltype(f.member), Member R::*>)
            if (f.member == member) key = f.key;
    });
    return key;
}

// Bit i set for each required field i.
template <Record R> constexpr uint64_t requiredFields() {
    static_assert(fieldCount<R>() <= 64);
    uint64_t bits = 0, bit = 1;
    forEachField<R>([&](const auto& f) {
        if (isRequiredField(f)) bits |= bit;
        bit <<= 1;
    });
    return bits;
}

// Bit i set for each field that may be null.
template <Record R> constexpr uint64_t nullableFields() {
    uint64_t bits = 0, bit = 1;
    forEachField<R>([&](const auto& f) {
        if (!isRequiredField(f)) bits |= bit;
        bit <<= 1;
    });
    return bits;
}

// Sets field `index` when it holds an integer; false when it holds something else.
template <Record R> bool setInteger(R& record, int index, int64_t value) {
    bool set = false;
    int at = 0;
    forEachField<R>([&](const auto& f) {
        using Member = typename std::remove_cvref_t<decltype(f)>::MemberType;
        if constexpr (std::is_same_v<Member, int64_t> ||
                      std::is_same_v<Member, std::optional<int64_t>>)
            if (at == index) record.*f.member = value, set = true;
        ++at;
    });
    return set;
}

[[noreturn]] void failValue(std::string_view key, std::string_view expectation);
[[noreturn]] void failUnknownName(std::string_view key, const std::string& name);

// ---- nlohmann's DOM ----

template <Record R> Json toJson(const R& record);
template <Record R> R fromJson(const Json& json, std::string_view what);
template <Record R> R fromJson(const Json& json) {
    return fromJson<R>(json, R::jsonFields().name);
}

namespace detail {

template <typename T, typename Codec> Json encodeValue(const T& value, const Codec& codec) {
    if constexpr (!std::is_same_v<Codec, Plain>) {
        return codec.toText(value);
    } else if constexpr (Record<T>) {
        return toJson(value);
    } else if constexpr (IsVector<T>::value) {
        Json list = Json::array();
        for (const auto& element : value)
            list.push_back(encodeValue(element, Plain{}));
        return list;
    } else if constexpr (IsTextMap<T>::value) {
        Json object = Json::object();
        for (const auto& [key, element] : value)
            object[key] = encodeValue(element, Plain{});
        return object;
    } else {
        return value;
    }
}

// `key` names the value in errors; a map's element is named by its own key.
template <typename T, typename Codec>
void decodeValue(const Json& value, std::string_view key, T& out, const Codec& codec) {
    if constexpr (!std::is_same_v<Codec, Plain>) {
        std::string name = asString(value, key);
        auto decoded = codec.fromText(name);
        if (!decoded) failUnknownName(key, name);
        out = *decoded;
    } else if constexpr (Record<T>) {
        out = fromJson<T>(value);
    } else if constexpr (IsVector<T>::value) {
        if (!value.is_array()) failValue(key, "is not an array");
        out.clear();
        out.reserve(value.size());
        for (const auto& element : value)
            decodeValue(element, key, out.emplace_back(), Plain{});
    } else if constexpr (IsTextMap<T>::value) {
        using Element = typename T::mapped_type;
        if (!value.is_object()) failValue(key, "is not a JSON object");
        out.clear();
        for (auto it = value.begin(); it != value.end(); ++it) {
            if constexpr (Record<Element>) {
                const std::string what = std::string(Element::jsonFields().name) + " " + it.key();
                out.insert_or_assign(it.key(), fromJson<Element>(it.value(), what));
            } else {
                decodeValue(it.value(), it.key(), out[it.key()], Plain{});
            }
        }
    } else if constexpr (std::is_same_v<T, bool>) {
        out = asBool(value, key);
    } else if constexpr (std::is_same_v<T, std::string>) {
        out = asString(value, key);
    } else if constexpr (std::is_same_v<T, uint64_t>) {
        out = asUInt(value, key);
    } else {
        static_assert(std::is_same_v<T, int64_t>, "no JSON form for this member type");
        out = asInt(value, key);
    }
}

template <typename R, typename F> void putField(Json& object, const R& record, const F& f) {
    const auto& member = record.*f.member;
    if constexpr (isOptionalField<F>()) {
        if (member) object[std::string(f.key)] = encodeValue(*member, f.codec);
    } else {
        object[std::string(f.key)] = encodeValue(member, f.codec);
    }
}

template <typename R, typename F> void takeField(const Json& object, R& record, const F& f) {
    auto& member = record.*f.member;
    if constexpr (isOptionalField<F>()) {
        if (const Json* value = find(object, f.key))
            decodeValue(*value, f.key, member.emplace(), f.codec);
    } else if (f.presence == Presence::defaulted) {
        if (const Json* value = find(object, f.key)) decodeValue(*value, f.key, member, f.codec);
    } else {
        decodeValue(require(object, f.key), f.key, member, f.codec);
    }
}

} // namespace detail

template <Record R> Json toJson(const R& record) {
    Json object = Json::object();
    forEachField<R>([&](const auto& f) { detail::putField(object, record, f); });
    return object;
}

// `what` names the record in errors.
template <Record R> R fromJson(const Json& json, std::string_view what) {
    requireObject(json, what);
    R record;
    forEachField<R>([&](const auto& f) { detail::takeField(json, record, f); });
    return record;
}

} // namespace qb::json
