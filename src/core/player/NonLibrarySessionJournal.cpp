/*
 * Gives each disposition its text name, keeps a saturating running count per name, and converts
 * moves and the journal to and from JSON.
 */
#include "core/player/NonLibrarySessionJournal.hpp"

#include <limits>

namespace qb {

Json RecentLibraryMove::toJson() const {
    return json::toJson(*this);
}

RecentLibraryMove RecentLibraryMove::fromJson(const Json& j) {
    return json::fromJson<RecentLibraryMove>(j);
}

// The text is also the key of the persisted counts, so renaming one splits its count in existing
// files.
const char* nonLibrarySessionDispositionText(NonLibrarySessionDisposition disposition) {
    switch (disposition) {
    case NonLibrarySessionDisposition::emitted:
        return "emitted";
    case NonLibrarySessionDisposition::libraryItem:
        return "library_item";
    case NonLibrarySessionDisposition::libraryCountMoved:
        return "library_count_moved_same_recording";
    case NonLibrarySessionDisposition::unknownDuration:
        return "unknown_duration";
    case NonLibrarySessionDisposition::noProgress:
        return "no_observed_progress";
    case NonLibrarySessionDisposition::exceedsDuration:
        return "progress_exceeds_duration";
    case NonLibrarySessionDisposition::journalOverflow:
        return "journal_overflow";
    }
    // Reached only for a value outside the enum.
    return "";
}

void NonLibrarySessionJournal::count(NonLibrarySessionDisposition disposition, int64_t n) {
    // operator[] creates a zero entry the first time a disposition is counted.
    int64_t& entry = dispositions[nonLibrarySessionDispositionText(disposition)];
    int64_t sum = 0;
    if (__builtin_add_overflow(entry, n, &sum))
        sum = n > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
    entry = sum;
}

Json NonLibrarySessionJournal::toJson() const {
    return json::toJson(*this);
}

NonLibrarySessionJournal NonLibrarySessionJournal::fromJson(const Json& j) {
    return json::fromJson<NonLibrarySessionJournal>(j);
}

} // namespace qb
