#pragma once

namespace qb::app {

// The words of the system's texts that name the computer, its maker and where the status item
// lives. The texts were written for a Mac; on another platform those words would be false, so
// every text takes them from here. Wire values (the device context, endpoints, key-store names,
// file names) are not words and never change.
struct PlatformWords {
    const char* product;    // "Quillabrenta for Mac"
    const char* computer;   // "Mac", as in "Disconnect Mac"
    const char* thisOne;    // "this Mac"
    const char* ThisOne;    // "This Mac", at the start of a sentence
    const char* ratings;    // "Apple ratings"
    const char* statusArea; // "the menu bar"
};

inline constexpr PlatformWords macWords{
    "Quillabrenta for Mac", "Mac", "this Mac", "This Mac", "Apple ratings", "the menu bar"};
inline constexpr PlatformWords linuxWords{"Quillabrenta for Linux", "Computer",
                                          "this computer",          "This computer",
                                          "Library ratings",        "the system tray"};

// The words of the platform this build runs on.
inline constexpr const PlatformWords& words = linuxWords;

} // namespace qb::app
