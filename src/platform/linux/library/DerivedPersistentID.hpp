#pragma once

#include <cstdint>
#include <string_view>

namespace qb {

// None of the Linux players keeps a 64-bit persistent ID, so one is derived from the key each
// player keeps unique: the 64-bit FNV-1a hash (offset basis 0xcbf29ce484222325, prime
// 0x100000001b3) of the key's bytes with every %XX escape decoded. Decoding first keeps the
// ID when a player rewrites the same URI with another choice of escapes.

// Rhythmbox: the entry's location. Elisa: the track's FileName (a URL with most escapes
// decoded). Lollypop: the track's uri. The same file gets the same ID from each of them.
uint64_t derivedPersistentID(std::string_view location);

// Strawberry and Clementine: the url (Clementine's filename), "|", and the beginning in decimal
// nanoseconds (CUE tracks share a url).
uint64_t derivedPersistentID(std::string_view url, int64_t beginning);

} // namespace qb
