#pragma once

#include <cstdint>
#include <string_view>

namespace qb {

// None of the Linux players keeps a 64-bit persistent ID, so one is derived from the key each
// player keeps unique: the 64-bit FNV-1a hash (offset basis 0xcbf29ce484222325, prime
// 0x100000001b3) of the key's bytes with every %XX escape decoded. Decoding first keeps the
// ID when a player rewrites the same URI with another choice of escapes.
//
// Each player counts its own plays, so a file two players know must be two songs. Rhythmbox's
// and Strawberry's IDs came first and stay as they are (baselines hold them); every later
// player hashes its name and a NUL byte before the key, so its IDs never meet theirs.

// Rhythmbox: the entry's location. Elisa ("Elisa"): the track's FileName (a URL with most
// escapes decoded). Lollypop ("Lollypop"): the track's uri.
uint64_t derivedPersistentID(std::string_view location, std::string_view player = {});

// Strawberry: the url, "|", and the beginning in decimal nanoseconds (CUE tracks share a url).
// Clementine ("Clementine"): the same of its filename.
uint64_t derivedPersistentID(std::string_view url, int64_t beginning, std::string_view player = {});

} // namespace qb
