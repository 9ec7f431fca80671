#pragma once

#include <cstdint>

namespace qb {

// The rules both upload queues (reconcile payloads and ratings pages) share: one upload in
// flight at a time, numbered so that the answer of an upload a reset abandoned is recognised
// and cannot end a newer one; and the back-off of an entry after a transient failure.
class UploadSlot {
  public:
    bool busy() const { return busy_; }
    // Marks an upload as out; its number goes with its answer.
    uint64_t begin();
    // Whether the answer of upload `serial` ends the one out (and frees the slot): not when a
    // reset let a newer upload start meanwhile.
    bool finish(uint64_t serial);
    // A reset forgets the upload out; its answer, should it come, is stale.
    void release() { busy_ = false; }

    // After a transient failure, at `startedAt` (when the drain pass began): one more attempt,
    // and the next one after 2^attempts seconds, at most 2048. Counts and times from a corrupt
    // file neither overflow nor go negative.
    template <typename Entry> static void backOff(Entry& entry, int64_t startedAt) {
        entry.attempts = nextAttempts(entry.attempts);
        entry.nextAttemptAt = startedAt + backoffSeconds(entry.attempts);
    }
    static int64_t nextAttempts(int64_t attempts);
    static int64_t backoffSeconds(int64_t attempts);

  private:
    bool busy_ = false;
    uint64_t serial_ = 0;
};

} // namespace qb
