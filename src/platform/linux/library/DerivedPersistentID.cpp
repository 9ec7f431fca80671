/*
 * Derives 64-bit IDs by feeding FNV-1a first an optional player name and a NUL byte, then the key
 * with %XX escapes decoded, and for the second form a "|" and the decimal beginning.
 */
#include "platform/linux/library/DerivedPersistentID.hpp"

#include <string>

namespace qb {

namespace {

class Fnv1a64 {
  public:
    void add(unsigned char byte) {
        hash_ ^= byte;
        hash_ *= 0x100000001b3ULL;
    }
    void add(std::string_view bytes) {
        for (char c : bytes)
            add(static_cast<unsigned char>(c));
    }
    uint64_t value() const { return hash_; }

  private:
    uint64_t hash_ = 0xcbf29ce484222325ULL;
};

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// A '%' without two hex digits after it stays as it is.
void addDecoded(Fnv1a64& hash, std::string_view text) {
    for (size_t i = 0; i < text.size(); ++i) {
        // The '%' needs two characters after it: in "a%2", '%' sits at index 1 and 1 + 2 < 3
        // fails, so '%' and '2' are hashed as they are; "%zz" also stays.
        const int high = text[i] == '%' && i + 2 < text.size() ? hexValue(text[i + 1]) : -1;
        const int low = high >= 0 ? hexValue(text[i + 2]) : -1;
        if (low >= 0) {
            // For example "%4A" gives 4 << 4 | 10 = 0x4A, one byte.
            hash.add(static_cast<unsigned char>(high << 4 | low));
            i += 2;
        } else {
            hash.add(static_cast<unsigned char>(text[i]));
        }
    }
}

Fnv1a64 scopedTo(std::string_view player) {
    Fnv1a64 hash;
    // An empty player adds nothing, so the hash starts at the bare offset basis.
    if (!player.empty()) {
        hash.add(player);
        hash.add('\0');
    }
    return hash;
}

} // namespace

uint64_t derivedPersistentID(std::string_view location, std::string_view player) {
    Fnv1a64 hash = scopedTo(player);
    addDecoded(hash, location);
    return hash.value();
}

uint64_t derivedPersistentID(std::string_view url, int64_t beginning, std::string_view player) {
    Fnv1a64 hash = scopedTo(player);
    addDecoded(hash, url);
    hash.add('|');
    // For example beginning 0 adds "0" and -5 adds "-5", after the "|".
    hash.add(std::to_string(beginning));
    return hash.value();
}

} // namespace qb
