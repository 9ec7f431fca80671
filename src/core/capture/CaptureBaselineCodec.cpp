#include "core/capture/CaptureBaselineCodec.hpp"

#include "core/common/JsonRecordStream.hpp"

#include <cstdint>
#include <limits>

namespace qb::CaptureBaselineCodec {

namespace {

// The keys and their rules come from the records' field lists; only the shape is written
// here: integers at the top and in each entry, the entries in the one map.
constexpr int snapshotField =
    json::fieldIndex<CaptureBaseline>(json::keyOf(&CaptureBaseline::snapshot));
static_assert(snapshotField >= 0);

// SAX reader that accepts only what fromJson would accept with the same result, and gives
// up on everything else. Nesting: 1 = top object, 2 = snapshot, 3 = one entry.
class Reader {
  public:
    using number_integer_t = Json::number_integer_t;
    using number_unsigned_t = Json::number_unsigned_t;
    using number_float_t = Json::number_float_t;
    using string_t = Json::string_t;
    using binary_t = Json::binary_t;

    std::optional<CaptureBaseline> result() {
        constexpr uint64_t required = json::requiredFields<CaptureBaseline>();
        if (!done_ || (seen_ & required) != required) return std::nullopt;
        return std::move(baseline_);
    }

    bool null() {
        if (skipValue()) return true;
        // Only an optional value may be null.
        if (depth_ == 1) return field_ >= 0 && (json::nullableFields<CaptureBaseline>() & bit());
        if (depth_ == 3) return field_ >= 0 && (json::nullableFields<SnapshotEntry>() & bit());
        return false;
    }
    bool boolean(bool) { return skipValue(); }
    bool number_float(number_float_t, const string_t&) { return skipValue(); }
    bool string(string_t&) { return skipValue(); }
    bool binary(binary_t&) { return skipValue(); }
    bool number_unsigned(number_unsigned_t value) {
        if (skipValue()) return true;
        if (value > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return false;
        return integer(static_cast<int64_t>(value));
    }
    bool number_integer(number_integer_t value) {
        if (skipValue()) return true;
        return integer(value);
    }

    bool start_object(std::size_t) {
        if (skipping_ > 0) {
            ++skipping_;
            return true;
        }
        if (depth_ == 0) return ++depth_, true;
        if ((depth_ == 1 || depth_ == 3) && field_ < 0) return ++skipping_, true;
        if (depth_ == 1 && field_ == snapshotField) return ++depth_, true;
        if (depth_ == 2) {
            entry_ = {};
            entrySeen_ = 0;
            return ++depth_, true;
        }
        return false;
    }
    bool end_object() {
        if (skipping_ > 0) {
            --skipping_;
            return true;
        }
        if (depth_ == 3) {
            constexpr uint64_t required = json::requiredFields<SnapshotEntry>();
            if ((entrySeen_ & required) != required) return false;
            const std::size_t before = baseline_.snapshot.size();
            // Written in key order, so the end is the right place and insertion is cheap.
            baseline_.snapshot.emplace_hint(baseline_.snapshot.end(), std::move(id_), entry_);
            if (baseline_.snapshot.size() == before) return false; // repeated ID
        }
        if (--depth_ == 0) done_ = true;
        field_ = -1;
        return true;
    }
    bool start_array(std::size_t) {
        if (skipping_ > 0 || ((depth_ == 1 || depth_ == 3) && field_ < 0)) return ++skipping_, true;
        return false;
    }
    bool end_array() { return --skipping_, true; }

    bool key(string_t& name) {
        if (skipping_ > 0) return true;
        if (depth_ == 2) {
            id_ = std::move(name);
            return true;
        }
        if (depth_ == 1) {
            field_ = json::fieldIndex<CaptureBaseline>(name);
            return claim(seen_);
        }
        field_ = json::fieldIndex<SnapshotEntry>(name);
        return claim(entrySeen_);
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
        return false;
    }

  private:
    uint64_t bit() const { return uint64_t{1} << field_; }

    // A repeated key is left to the general decoder, which keeps the last value.
    bool claim(uint64_t& seen) {
        if (field_ < 0) return true;
        if (seen & bit()) return false;
        seen |= bit();
        return true;
    }

    // A scalar value that nobody asked for, inside skipped content or under an unknown key.
    bool skipValue() const { return skipping_ > 0 || ((depth_ == 1 || depth_ == 3) && field_ < 0); }

    bool integer(int64_t value) {
        if (depth_ == 1) return json::setInteger(baseline_, field_, value);
        if (depth_ == 3) return json::setInteger(entry_, field_, value);
        return false;
    }

    CaptureBaseline baseline_;
    bool done_ = false;
    int depth_ = 0;
    int skipping_ = 0;
    int field_ = -1; // the current key's field at depth 1 or 3; -1 for an unknown key
    uint64_t seen_ = 0, entrySeen_ = 0;
    std::string id_;
    SnapshotEntry entry_;
};

} // namespace

std::string encode(const CaptureBaseline& baseline) {
    JsonWriter out;
    out.reserve(64 + baseline.snapshot.size() * 96);
    json::write(out, baseline);
    return out.take();
}

std::optional<CaptureBaseline> tryDecode(std::string_view text) {
    Reader reader;
    if (!Json::sax_parse(text.begin(), text.end(), &reader)) return std::nullopt;
    return reader.result();
}

CaptureBaseline decode(std::string_view text) {
    if (auto fast = tryDecode(text)) return std::move(*fast);
    return CaptureBaseline::fromJson(json::parse(text));
}

} // namespace qb::CaptureBaselineCodec
