#pragma once

#include "core/account/UploadCredential.hpp"
#include "core/common/Clock.hpp"
#include "core/common/StateLocking.hpp"
#include "core/common/UploadSlot.hpp"
#include "core/ratings/RatingsSyncStore.hpp"
#include "core/ratings/RatingsSyncSummary.hpp"
#include "core/ratings/RatingsTransport.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace qb {

// The ratings side of the capture service: asks the service whether it wants ratings (and
// whether it still has the baseline it acknowledged), sends the pages the worker queued, and
// keeps the summary the status shows. It runs on the capture service's work queue, shares its
// upload slot (one upload out at a time, pages after due payloads in one chain) and writes only
// under the state directory's lock.
class RatingsSync {
  public:
    // What the sync needs of the service it runs in; every call is made on the work queue.
    class Host {
      public:
        virtual ~Host() = default;
        // The state directory's lock, or null while another process holds it.
        virtual std::shared_ptr<StateLock> lockState() = 0;
        virtual void publish() = 0;
        // The upload chain goes on after an answer that was handled.
        virtual void continueDrain(int64_t processed) = 0;
        // The service has no baseline of ours: a forced scan makes one.
        virtual void scanForBaseline() = 0;
        // A ratings file that could not be written, as the status's last error.
        virtual void noteWriteFailure(const std::string& description) = 0;
    };

    // `transport` null: ratings sync is off. `queue` runs a task on the work queue later.
    RatingsSync(const std::filesystem::path& stateDirectory,
                std::shared_ptr<RatingsTransport> transport, UploadSlot& uploads, Host& host,
                Executor queue, WallClock clock);

    const std::optional<RatingsSyncSummary>& summary() const { return summary_; }
    // Reads the summary from the file (a worker may have written it).
    void reloadSummaryLocked();
    // Asks whether the service wants ratings, at most every six hours unless forced.
    void checkAvailabilityLocked(bool force, const UploadCredential& credential);
    // Sends the first due page; false when none was due (or the sync is off).
    bool drainLocked(const UploadCredential& credential, int64_t processed);
    // Deletes the file (a disconnect or an account switch); throws what the store throws.
    void resetLocked();

  private:
    int64_t now() const { return wholeSeconds(clock_()); }
    void handleAvailabilityLocked(const RatingsAvailabilityAnswer& answer, int64_t startedAt);
    // Whether a baseline is needed; absent when the answer could not be recorded.
    std::optional<bool> recordAvailabilityLocked(const RatingsAvailability& availability,
                                                 int64_t startedAt);
    void handleUploadLocked(const RatingsUploadResult& result, const std::string& syncID,
                            int64_t processed, int64_t startedAt, uint64_t serial);
    void dropLocked();
    // Saves the state and its summary, then publishes; false when the save failed, which is
    // noted as the last error.
    bool saveLocked(const RatingsSyncState& state);

    RatingsSyncStore store_;
    std::shared_ptr<RatingsTransport> transport_;
    UploadSlot& uploads_;
    Host& host_;
    Executor queue_;
    WallClock clock_;
    std::optional<RatingsSyncSummary> summary_;
};

} // namespace qb
