/*
 * Instantiates the JSON file store for the journal in this file and appends finished sessions to
 * it, trimming the oldest beyond the limit.
 */
#include "core/player/NonLibrarySessionStore.hpp"

#include "core/player/NonLibraryCapture.hpp"

namespace qb {

template class JsonFileStore<NonLibraryJournalFile>;

void NonLibrarySessionStore::append(const PlayerSessionRecord& record) const {
    // With no file, capture is off, so nothing is created or written.
    if (!exists()) return;
    NonLibrarySessionJournal journal = load();
    journal.sessions.push_back(record);
    const auto limit = static_cast<size_t>(NonLibraryCapture::maxJournaledSessions);
    // Sessions are appended at the back, so trimming the front drops the oldest, and each one
    // dropped is counted: 502 sessions lose 2, and journalOverflow rises by 2.
    if (journal.sessions.size() > limit) {
        const size_t excess = journal.sessions.size() - limit;
        journal.sessions.erase(journal.sessions.begin(),
                               journal.sessions.begin() + static_cast<std::ptrdiff_t>(excess));
        journal.count(NonLibrarySessionDisposition::journalOverflow, static_cast<int64_t>(excess));
    }
    save(journal);
}

} // namespace qb
