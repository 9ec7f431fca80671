#pragma once

#include "core/capture/CaptureBaselineStore.hpp"
#include "core/capture/CaptureRuntimeStore.hpp"
#include "core/capture/CaptureWorkerResult.hpp"
#include "core/capture/LibraryReconciler.hpp"
#include "core/common/StateLocking.hpp"
#include "core/library/MusicLibraryScanning.hpp"
#include "core/player/NonLibrarySessionStore.hpp"
#include "core/ratings/RatingsSyncStore.hpp"

namespace qb {

// One capture pass: scan, reconcile, classify player sessions, queue, persist, record ratings.
class CaptureScanWorker {
  public:
    static constexpr const char* baselineRecoveredText =
        "baseline_recovered_after_unreadable_state";
    static constexpr const char* busyText = "another capture pass is running";

    // How long a pass waits for another process's pass (one left by an application that died)
    // before it gives up without touching anything.
    static constexpr std::chrono::seconds lockWait{10};

    CaptureScanWorker(MusicLibraryScanning& scanner, CaptureBaselineStore baselineStore,
                      CaptureRuntimeStore runtimeStore, StateLocking& stateLock);

    // Never throws: every failure is reported in the result and, where possible, in lastError.
    // The state directory's lock is held throughout.
    CaptureWorkerResult run(const std::string& trigger, int64_t observedAt);
    void recordRatings(const LibraryScan& scan, const std::string& installID, int64_t observedAt);

  private:
    CaptureWorkerResult pass(const std::string& trigger, int64_t observedAt);
    // Classifies the journal's finished sessions against this pass, attaching their
    // observations to its first payload; the journal to stage, or nothing when there is none or
    // it cannot be read.
    std::optional<NonLibrarySessionJournal>
    classifySessions(const LibraryScan& scan, LibraryReconciler::ReconciliationResult& result,
                     int64_t observedAt, const std::string& installID);
    CaptureWorkerResult fail(const std::string& message);
    std::filesystem::path directory() const { return runtimeStore_.fileURL().parent_path(); }

    MusicLibraryScanning& scanner_;
    StateLocking& stateLock_;
    CaptureBaselineStore baselineStore_;
    CaptureRuntimeStore runtimeStore_;
    NonLibrarySessionStore nonLibraryStore_;
    RatingsSyncStore ratingsStore_;
};

} // namespace qb
