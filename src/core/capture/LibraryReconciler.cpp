/*
 * Compares a fresh library scan with the saved per-song snapshot and turns each rise in a track's
 * play count into completion deltas for upload. reconcile copies the old snapshot and walks the
 * scan once through a SnapshotIndex (comparePerSong). It sorts the deltas by persistent ID, splits
 * them with pack into capped chunks and wraps each chunk, or one empty block, as a PendingPayload.
 * The updated snapshot is then trimmed by boundedSnapshot to the tracks seen most recently. A pass
 * with no earlier capture or an empty snapshot is a baseline: it records counts but emits no
 * deltas.
 */
#include "core/capture/LibraryReconciler.hpp"

#include "core/common/StableIdentifier.hpp"

#include <algorithm>
#include <functional>
#include <limits>
#include <string_view>

namespace qb::LibraryReconciler {

namespace {

// after - before for after > before, exact even where the int64 difference would overflow.
uint64_t riseOf(int64_t before, int64_t after) {
    // Unsigned subtraction wraps modulo 2^64, so the true distance comes out: before -1 and after
    // 1 give 1 - (2^64 - 1) mod 2^64 = 2.
    return static_cast<uint64_t>(after) - static_cast<uint64_t>(before);
}

// total must be non-negative, as it is in reconcile where it starts at 0, or max - total would
// itself overflow.
int64_t saturatingAdd(int64_t total, uint64_t amount) {
    const auto room = static_cast<uint64_t>(std::numeric_limits<int64_t>::max() - total);
    // With total = max - 5, an amount of 5 gives max, and so does any larger amount; an amount of
    // 3 gives max - 2.
    return amount >= room ? std::numeric_limits<int64_t>::max()
                          : total + static_cast<int64_t>(amount);
}

// The outcome of one comparison: the next snapshot, the rises in scan order, tracks counted as new
// (every matched track on a baseline) and tracks whose count fell.
struct PerSongPass {
    Snapshot snapshot;
    std::vector<CompletionDelta> deltas;
    int64_t newTracks = 0;
    int64_t resetTracks = 0;
};

// Open-addressing index from persistent ID to the old entry and to its copy being built.
// Tree searches over 100,000 scattered nodes, and node-based hash maps, cost far more.
class SnapshotIndex {
  public:
    // Both pointers are null when the key is absent; otherwise before is the saved entry and next
    // is its counterpart in the copy.
    struct Hit {
        const SnapshotEntry* before = nullptr;
        SnapshotEntry* next = nullptr;
    };

    // next must be a copy of old with the same iteration order, because both are walked in step
    // and the nth entries are paired.
    SnapshotIndex(const Snapshot& old, Snapshot& next) {
        std::size_t capacity = 16;
        // Capacity is the smallest power of two that is at least 16 and at least twice the entry
        // count, so at most half the slots fill and every probe meets an empty one: 100,000
        // entries give 262,144 slots.
        while (capacity < old.size() * 2)
            capacity *= 2;
        slots_.resize(capacity);
        // With a power-of-two capacity, hash & mask equals hash modulo capacity.
        mask_ = capacity - 1;
        auto copy = next.begin();
        for (auto it = old.begin(); it != old.end(); ++it, ++copy) {
            const std::size_t hash = hasher_(it->first);
            std::size_t i = hash & mask_;
            // Linear probing; a slot is empty while hit.before is null, which no filled slot has,
            // and old holds each key once.
            while (slots_[i].hit.before)
                i = (i + 1) & mask_;
            slots_[i] = Slot{it->first, hash, {&it->second, &copy->second}};
        }
    }

    // The stored hash is compared first, so most mismatches are rejected without a string
    // comparison; the search stops at the first empty slot.
    Hit find(std::string_view key) const {
        const std::size_t hash = hasher_(key);
        for (std::size_t i = hash & mask_; slots_[i].hit.before; i = (i + 1) & mask_) {
            if (slots_[i].hash == hash && slots_[i].key == key) return slots_[i].hit;
        }
        return {};
    }

  private:
    struct Slot {
        std::string_view key;
        std::size_t hash = 0;
        Hit hit;
    };
    std::hash<std::string_view> hasher_;
    std::vector<Slot> slots_;
    std::size_t mask_ = 0;
};

// Every lookup goes to the index of the old snapshot, so each track is compared with its saved
// values whatever earlier tracks of the same scan wrote. Matched tracks overwrite their copy with
// the new count, last-played time and observedAt; tracks missing from the scan keep their old
// entries.
PerSongPass comparePerSong(const CaptureState& state, const LibraryScan& scan, bool isBaseline,
                           int64_t observedAt, int64_t referenceTime) {
    const Snapshot& old = state.snapshot;
    PerSongPass pass;
    // The copy is made before the index is built because the index stores pointers into the copy's
    // entries.
    pass.snapshot = old;
    const SnapshotIndex index(old, pass.snapshot);

    for (const LibraryTrack& track : scan.tracks) {
        const SnapshotEntry now{track.playCount, track.lastPlayedAt, observedAt};
        const SnapshotIndex::Hit found = index.find(track.persistentID);
        if (!found.before) {
            // An ID repeated within one scan is inserted again, so the copy keeps the last
            // occurrence's values, and each occurrence counts as new.
            pass.snapshot.insert_or_assign(track.persistentID, now);
            ++pass.newTracks;
            continue;
        }
        // Duplicates in one scan are each compared with the old entry, never the new one.
        const SnapshotEntry& before = *found.before;
        *found.next = now;
        // On a baseline no delta is made, so counts that predate the first capture are never
        // uploaded.
        if (isBaseline) {
            ++pass.newTracks;
        } else if (before.playCount < track.playCount) {
            pass.deltas.push_back(CompletionDelta{
                .track = track.title,
                .artist = track.artist,
                .album = track.album,
                .durationMS = track.durationMS,
                .persistentID = track.persistentID,
                .playbackStoreID = track.catalogID,
                .playCountBefore = before.playCount,
                .playCountAfter = track.playCount,
                .lastPlayedBefore = before.lastPlayedAt,
                .lastPlayedAfter = track.lastPlayedAt,
                .snapshotBeforeAt = referenceTime,
            });
        } else if (before.playCount > track.playCount) {
            // A fall, say 10 to 2, is only counted; the copy already holds 2, so the next rise is
            // measured from 2.
            ++pass.resetTracks;
        }
    }
    return pass;
}

// Splits the sorted deltas into chunks of at most maxObservationsPerPayload occurrences; a
// delta that does not fit is cut, and only its last piece keeps the last-played time.
std::vector<std::vector<CompletionDelta>> pack(const std::vector<CompletionDelta>& deltas) {
    // Starts with one empty chunk so the first piece has somewhere to go.
    std::vector<std::vector<CompletionDelta>> chunks(1);
    int64_t room = maxObservationsPerPayload;
    for (const CompletionDelta& delta : deltas) {
        int64_t low = delta.playCountBefore;
        const int64_t high = delta.playCountAfter;
        while (low < high) {
            if (room == 0) {
                // Once maxPayloadsPerPass chunks are full, the remaining occurrences are left out
                // of the result.
                if (chunks.size() == maxPayloadsPerPass) return chunks;
                chunks.emplace_back();
                room = maxObservationsPerPayload;
            }
            const uint64_t left = riseOf(low, high);
            // n is the smaller of what is left of this delta and the room in the chunk, so room
            // never goes below zero.
            const int64_t n =
                left < static_cast<uint64_t>(room) ? static_cast<int64_t>(left) : room;
            CompletionDelta piece = delta;
            piece.playCountBefore = low;
            piece.playCountAfter = low + n;
            // With 3 left in the chunk and a delta 5 to 12, the piece 5 to 8 loses its last-played
            // time; 8 to 12 then goes into the next chunk, if the limit allows 4, and keeps it.
            if (piece.playCountAfter != high) piece.lastPlayedAfter.reset();
            chunks.back().push_back(std::move(piece));
            room -= n;
            low += n;
        }
    }
    return chunks;
}

// Joins "id:before:after" per delta with commas, e.g. "A:7:10,B:0:2", so the identifier depends on
// exactly which occurrence ranges the chunk carries.
std::string rangesText(const std::vector<CompletionDelta>& deltas) {
    std::string text;
    for (const CompletionDelta& d : deltas) {
        if (!text.empty()) text += ',';
        text += d.persistentID;
        text += ':';
        text += std::to_string(d.playCountBefore);
        text += ':';
        text += std::to_string(d.playCountAfter);
    }
    return text;
}

PendingPayload makePayload(const CaptureState& state, CompletionLibraryBlock block,
                           std::size_t index, int64_t observedAt) {
    const bool hasDeltas = !block.deltas.empty();
    PendingPayload entry;
    // For a block with deltas the scan time is not among the parts, only the word "completion"; an
    // empty block includes observedAt, so its parts differ with every scan.
    entry.id = stableIdentifier({
        state.installID,
        state.capturedAt ? std::to_string(*state.capturedAt) : "0",
        hasDeltas ? "completion" : std::to_string(observedAt),
        std::to_string(index),
        rangesText(block.deltas),
    });
    entry.payload.installID = state.installID;
    entry.payload.deviceContext = "mac";
    entry.payload.completionLibrary = std::move(block);
    entry.queuedAt = observedAt;
    return entry;
}

// Newest lastSeenAt first, ties broken by key, so the order is strict and which entries survive
// trimming does not depend on map order.
bool entryComesFirst(const Snapshot::const_iterator& a, const Snapshot::const_iterator& b) {
    if (a->second.lastSeenAt != b->second.lastSeenAt)
        return a->second.lastSeenAt > b->second.lastSeenAt;
    return a->first < b->first;
}

} // namespace

// Over the limit, nth_element moves the maxSnapshotTracks entries that sort first ahead of the
// cut; everything after the cut is erased, e.g. 5 entries over the limit lose the 5 seen longest
// ago.
Snapshot boundedSnapshot(Snapshot snapshot) {
    if (snapshot.size() <= maxSnapshotTracks) return snapshot;
    std::vector<Snapshot::const_iterator> order;
    order.reserve(snapshot.size());
    for (auto it = snapshot.cbegin(); it != snapshot.cend(); ++it)
        order.push_back(it);
    const auto cut = order.begin() + static_cast<std::ptrdiff_t>(maxSnapshotTracks);
    std::nth_element(order.begin(), cut, order.end(), entryComesFirst);
    for (auto it = cut; it != order.end(); ++it)
        snapshot.erase(*it);
    return snapshot;
}

ReconciliationResult reconcile(const CaptureState& state, const LibraryScan& scan,
                               int64_t observedAt, const std::string& trigger) {
    // A baseline when there is no earlier capture time or nothing was saved.
    const bool isBaseline = !state.capturedAt || state.snapshot.empty();
    // Deltas are stamped with the previous capture time; without one the scan time is used.
    const int64_t referenceTime = state.capturedAt.value_or(observedAt);

    PerSongPass pass = comparePerSong(state, scan, isBaseline, observedAt, referenceTime);

    // Summed before pack, so occurrences later dropped by the payload cap are still counted here.
    int64_t emitted = 0;
    for (const CompletionDelta& d : pass.deltas)
        emitted = saturatingAdd(emitted, riseOf(d.playCountBefore, d.playCountAfter));
    // Counts tracks that rose, not occurrences.
    const auto positiveDeltas = static_cast<int64_t>(pass.deltas.size());

    CompletionLibraryBlock common;
    common.observedAt = observedAt;
    common.baselineCapturedAt = state.capturedAt;
    common.isBaseline = isBaseline;
    common.songCount = static_cast<int64_t>(scan.tracks.size());
    common.scanMS = scan.metrics.totalMS;
    common.newLibraryTracks = pass.newTracks;
    common.resetTracks = pass.resetTracks;
    common.deltasTruncated = 0;

    ReconciliationResult result;
    // A pass without rises still yields one payload carrying the scan's counts and metrics.
    if (pass.deltas.empty()) {
        result.payloads.push_back(makePayload(state, common, 0, observedAt));
    } else {
        // Sorting by ID makes chunk contents and identifiers independent of scan order; stable
        // sorting keeps repeated IDs in scan order.
        std::stable_sort(pass.deltas.begin(), pass.deltas.end(),
                         [](const CompletionDelta& a, const CompletionDelta& b) {
                             return a.persistentID < b.persistentID;
                         });
        auto chunks = pack(pass.deltas);
        common.positiveDeltas = positiveDeltas;
        for (std::size_t i = 0; i < chunks.size(); ++i) {
            // Each chunk gets a copy of the shared fields, including the pass-wide positiveDeltas.
            CompletionLibraryBlock block = common;
            block.deltas = std::move(chunks[i]);
            result.payloads.push_back(makePayload(state, std::move(block), i, observedAt));
        }
    }

    // Trimmed after the comparison; a track trimmed here counts as new when next scanned, and its
    // plays up to then emit nothing.
    result.snapshot = boundedSnapshot(std::move(pass.snapshot));
    result.capturedAt = observedAt;
    result.diagnostics = CaptureDiagnostics{
        .trigger = trigger,
        .scannedAt = observedAt,
        .isBaseline = isBaseline,
        .newTracks = pass.newTracks,
        .resetTracks = pass.resetTracks,
        .positiveDeltas = positiveDeltas,
        .emittedCompletions = emitted,
        .metrics = scan.metrics,
        .libraries = scan.libraries.empty()
                         ? std::nullopt
                         : std::optional<std::vector<LibraryReadout>>(scan.libraries),
    };
    return result;
}

} // namespace qb::LibraryReconciler
