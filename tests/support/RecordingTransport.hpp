#pragma once

#include "Eventually.hpp"
#include "core/service/CaptureController.hpp"
#include "core/service/HttpReconcileTransport.hpp"

#include <atomic>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace qb::test {

// The real reconcile transport, recording each upload with its answer and counting the uploads
// started and answered, so that a test can wait until nothing is in flight.
class RecordingTransport : public ReconcileTransport {
  public:
    struct Log {
        std::atomic<int> started{0};
        std::atomic<int> answered{0};
        std::mutex mutex;
        std::vector<std::pair<ReconcilePayload, UploadResult>> uploads;

        // True once no upload is in flight and the controller has handled every answer.
        bool settled(CaptureController& controller, std::chrono::milliseconds limit) {
            return eventually(
                [&] {
                    const int before = started;
                    if (before != answered) return false;
                    controller.status(); // runs after every handling submitted so far
                    return started == before;
                },
                limit, std::chrono::milliseconds(5));
        }
    };

    RecordingTransport(HttpSending& http, double timeoutSeconds) : inner_(http, timeoutSeconds) {}

    void post(const ReconcilePayload& payload, const UploadCredential& credential,
              std::function<void(UploadResult)> completion) override {
        ++log_->started;
        inner_.post(payload, credential,
                    [log = log_, payload, completion = std::move(completion)](UploadResult result) {
                        {
                            std::lock_guard lock(log->mutex);
                            log->uploads.emplace_back(payload, result);
                        }
                        completion(std::move(result));
                        ++log->answered;
                    });
    }

    std::shared_ptr<Log> log() const { return log_; }

  private:
    HttpReconcileTransport inner_;
    std::shared_ptr<Log> log_ = std::make_shared<Log>();
};

} // namespace qb::test
