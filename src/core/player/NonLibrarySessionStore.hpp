#pragma once

#include "core/common/JsonFileStore.hpp"
#include "core/player/NonLibrarySessionJournal.hpp"

namespace qb {

// "nonlibrary-player-sessions.json". The file exists only while player-session capture is
// enabled, so a missing file is unreadable, and the store touches no file until it writes.
struct NonLibraryJournalFile {
    using Record = NonLibrarySessionJournal;
    static constexpr const char* fileName = "nonlibrary-player-sessions.json";
    static constexpr const char* label = "non-library journal";
    static constexpr bool createsDirectory = false;
    static constexpr bool missingLoadsInitial = false;
    static NonLibrarySessionJournal initial() { return NonLibrarySessionJournal::empty(); }
    static bool supported(const NonLibrarySessionJournal& journal) {
        return journal.schemaVersion == NonLibrarySessionJournal::currentSchemaVersion;
    }
};

extern template class JsonFileStore<NonLibraryJournalFile>;

// Callers serialise access (no lock here).
class NonLibrarySessionStore : public JsonFileStore<NonLibraryJournalFile> {
  public:
    using JsonFileStore::JsonFileStore;

    // Adds a finished session, keeping the newest 500. Without a file: does nothing.
    // An unreadable journal makes it fail and stays as it is.
    void append(const PlayerSessionRecord& record) const;
};

} // namespace qb
