/*
 * Converts the scan records to and from JSON through each type's jsonFields table, and joins the
 * failed readouts into one message.
 */
#include "core/library/LibraryScan.hpp"

namespace qb {

Json LibraryTrack::toJson() const {
    return json::toJson(*this);
}

LibraryTrack LibraryTrack::fromJson(const Json& j) {
    return json::fromJson<LibraryTrack>(j);
}

Json ScanMetrics::toJson() const {
    return json::toJson(*this);
}

ScanMetrics ScanMetrics::fromJson(const Json& j) {
    return json::fromJson<ScanMetrics>(j);
}

Json LibraryScan::toJson() const {
    return json::toJson(*this);
}

LibraryScan LibraryScan::fromJson(const Json& j) {
    return json::fromJson<LibraryScan>(j);
}

std::string LibraryScan::unreadLibraries() const {
    // Two failures give "A: x; B: y"; the separator goes only between entries, so a single failure
    // has no leading "; ".
    std::string text;
    for (const LibraryReadout& library : libraries)
        if (library.error)
            text += (text.empty() ? "" : "; ") + library.name() + ": " + *library.error;
    return text;
}

} // namespace qb
