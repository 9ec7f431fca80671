/*
 * Decides what becomes of each journalled player session once a library scan arrives: played from
 * the library, matched by a recent play-count rise in the library, held back to settle, or emitted
 * as an observation of non-library listening. classify first updates the journal's recent moves
 * with the scan's play-count deltas and builds an upper-cased set of library persistent IDs. It
 * then walks the sessions in order of their last observation. Sessions still inside the settle
 * window are carried into the new journal unchanged; every other session is counted under its
 * disposition and dropped. The input journal is left as it is; the outcome holds the new journal
 * and the observations.
 */
#include "core/player/NonLibrarySessionClassifier.hpp"

#include "core/common/Saturating.hpp"
#include "core/common/StableIdentifier.hpp"
#include "core/player/NonLibraryCapture.hpp"

#include <algorithm>
#include <limits>
#include <unordered_set>

namespace qb::NonLibrarySessionClassifier {

namespace {

using Disposition = NonLibrarySessionDisposition;
namespace nlc = NonLibraryCapture;

// Upper-cases ASCII letters only, so hex IDs compare regardless of case; other bytes, including
// UTF-8, are left untouched.
std::string upperAscii(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

std::vector<RecentLibraryMove> updatedMoves(const std::vector<RecentLibraryMove>& previous,
                                            const std::vector<CompletionDelta>& deltas,
                                            int64_t observedAt) {
    // Moves from scans older than the retention window before observedAt are dropped.
    const int64_t oldestKept = saturatingSub(observedAt, nlc::moveRetentionSeconds);
    std::vector<RecentLibraryMove> moves;
    for (const auto& move : previous)
        if (move.scanObservedAt >= oldestKept) moves.push_back(move);
    for (const auto& delta : deltas) {
        // Only a rising play count counts as a move; equal or falling counts are ignored.
        if (delta.playCountAfter <= delta.playCountBefore) continue;
        moves.push_back({nlc::recordingKey(delta.artist, delta.track),
                         upperAscii(delta.persistentID), observedAt});
    }
    const auto limit = static_cast<size_t>(nlc::maxRecentMoves);
    // Old moves stay in order and new ones go at the end, so trimming the front drops the oldest:
    // with a limit of 3 and 5 moves, the first 2 go.
    if (moves.size() > limit)
        moves.erase(moves.begin(),
                    moves.begin() + static_cast<std::ptrdiff_t>(moves.size() - limit));
    return moves;
}

bool movedInLibrary(const PlayerSessionRecord& session,
                    const std::unordered_set<std::string>& candidates,
                    const std::vector<RecentLibraryMove>& moves) {
    // A move counts if its scan came after the session first appeared, or at most
    // moveLeadSlackSeconds before it.
    const int64_t earliest = saturatingSub(session.firstObservedAt, nlc::moveLeadSlackSeconds);
    const std::string key = nlc::recordingKey(session.artist, session.track);
    return std::any_of(moves.begin(), moves.end(), [&](const RecentLibraryMove& move) {
        // A move matches either by recording key (artist and track) or by any of the session's
        // persistent-ID candidates.
        return move.scanObservedAt >= earliest &&
               (move.recordingKey == key || candidates.count(move.persistentID) > 0);
    });
}

} // namespace

PlayerSessionObservation makeObservation(const PlayerSessionRecord& record, int64_t durationMS,
                                         const std::string& installID, int64_t capturedAt) {
    PlayerSessionObservation o;
    // Built from the install ID, a fixed tag and the session ID; the player evidence ID reuses it.
    o.observationID = stableIdentifier({installID, "mac_player_state", record.sessionID});
    o.playerEvidenceID = o.observationID;
    o.installID = installID;
    o.captureLane = "player_state";
    o.source = nlc::source;
    o.deviceContext = "mac";
    o.trackTitle = record.track;
    o.artistName = record.artist;
    o.albumTitle = record.album;
    o.durationMS = durationMS;
    o.firstObservedAt = record.firstObservedAt;
    o.lastObservedAt = record.lastObservedAt;
    o.observedAt = record.lastObservedAt;
    o.observedProgressMS = record.playingMS;
    o.wallObservedMS = record.wallObservedMS;
    o.pausedMS = record.pausedMS;
    o.finaliseReason = playerSessionEndText(record.finaliseReason);
    o.lifecycleContext =
        record.boundaryObserved ? "mac_player_info_boundary" : "mac_player_info_joined";
    o.evidenceVersion = 1;
    o.capturedAt = capturedAt;
    return o;
}

Outcome classify(const NonLibrarySessionJournal& journal, const std::vector<LibraryTrack>& tracks,
                 const std::vector<CompletionDelta>& deltas, int64_t observedAt,
                 const std::string& installID) {
    Outcome outcome;
    outcome.journal.schemaVersion = journal.schemaVersion;
    // The counts are copied forward so they accumulate across runs.
    outcome.journal.dispositions = journal.dispositions;
    // Moves are updated before classifying, so this scan's play-count rises can already match
    // sessions in the same pass.
    outcome.journal.recentLibraryMoves =
        updatedMoves(journal.recentLibraryMoves, deltas, observedAt);
    const auto& moves = outcome.journal.recentLibraryMoves;

    std::unordered_set<std::string> library;
    library.reserve(tracks.size());
    // Upper-cased like the IDs in the moves, for the candidate lookup below.
    for (const auto& track : tracks)
        library.insert(upperAscii(track.persistentID));

    std::vector<PlayerSessionRecord> sessions = journal.sessions;
    // The stable sort keeps journal order on ties, and sessions carried over stay oldest first.
    std::stable_sort(sessions.begin(), sessions.end(),
                     [](const PlayerSessionRecord& a, const PlayerSessionRecord& b) {
                         return a.lastObservedAt < b.lastObservedAt;
                     });

    for (auto& session : sessions) {
        const auto candidates = nlc::persistentIDCandidates(session.libraryPersistentID);
        Disposition disposition;
        // The library checks come before the settle check, so a session that matches the library
        // is resolved at once. An unmatched session waits settleSeconds after its last
        // observation, giving a later scan the chance to show a move.
        if (std::any_of(candidates.begin(), candidates.end(),
                        [&](const std::string& c) { return library.count(c) > 0; })) {
            disposition = Disposition::libraryItem;
        } else if (movedInLibrary(session, candidates, moves)) {
            disposition = Disposition::libraryCountMoved;
        } else if (observedAt < saturatingAdd(session.lastObservedAt, nlc::settleSeconds)) {
            outcome.journal.sessions.push_back(std::move(session));
            continue;
        } else if (!session.durationMS || *session.durationMS < 1) {
            disposition = Disposition::unknownDuration;
        } else if (session.playingMS < 1) {
            disposition = Disposition::noProgress;
        } else if (session.playingMS <=
                   saturatingAdd(*session.durationMS, nlc::exceedsDurationSlackMS)) {
            disposition = Disposition::emitted;
            outcome.observations.push_back(
                makeObservation(session, *session.durationMS, installID, observedAt));
        } else {
            disposition = Disposition::exceedsDuration;
        }
        // Exactly one count per resolved session; sessions still settling are not counted.
        outcome.journal.count(disposition, 1);
    }
    return outcome;
}

} // namespace qb::NonLibrarySessionClassifier
