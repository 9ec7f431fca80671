// Plays captured through the real worker while the service fails 30% of the uploads at random:
// every play must reach the service exactly as queued, and nothing may be left behind.
// The short run is part of every test pass; the 1,000-play run prints the reliability figures:
//   ReliabilitySoakTest --gtest_also_run_disabled_tests --gtest_filter='*Thousand*'
#include "FakeService.hpp"
#include "RecordingTransport.hpp"
#include "ScopedEnvironment.hpp"
#include "TestSupport.hpp"
#include "core/capture/CaptureRuntimeStore.hpp"
#include "core/common/ManualExecutor.hpp"
#include "core/service/CaptureController.hpp"
#include "core/service/HttpReconcileTransport.hpp"
#include "platform/linux/files/FileLock.hpp"
#include "platform/linux/http/HttpClient.hpp"
#include "platform/linux/process/SubprocessCaptureWorker.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <thread>

using namespace qb;
using namespace qb::test;

namespace {

// Drives a real CaptureController, with its subprocess worker and HTTPS transport, against
// FakeService, which fails POSTs to the reconcile path at random. runSoak raises play counts in a
// library file and scans after each batch. Every third scan it drains the queue with a clock it
// moves by hand. It then turns the failures off and drains until the queue is empty.
// QueueWatchingWorker keeps the payload queued under each ID, and both the client's upload log and
// the service's received requests are matched back to those IDs by payload equality. The figures
// are printed, and the assertions then require every queued payload to be accepted once with one
// body and every raised play to be delivered.
const std::string reconcilePath = HttpReconcileTransport::path;
constexpr double failureRate = 0.3;
// Handed to RecordingTransport; a transient result whose message contains "timed out" is counted
// as a timeout below.
constexpr double transportTimeoutSeconds = 2;
// Past the longest back-off, so every queued payload is due at the next drain.
constexpr double drainStep = 4096;

// The real worker; after each pass it notes every queued payload by ID, and any ID whose
// payload differs from the one first seen under it.
class QueueWatchingWorker : public CaptureWorkerRunning {
  public:
    explicit QueueWatchingWorker(const std::filesystem::path& stateDirectory)
        : inner_(executablePath(), stateDirectory), store_(stateDirectory) {}

    // Runs the subprocess pass first, then reads the queue it left on disk, so each recorded
    // payload is one the worker actually persisted.
    CaptureWorkerResult run(const std::string& trigger) override {
        auto result = inner_.run(trigger);
        std::lock_guard lock(mutex_);
        ++passes_;
        for (const auto& entry : store_.load().pending) {
            auto [known, inserted] = payloads_.emplace(entry.id, entry.payload);
            // emplace never overwrites, so the first payload seen under an ID stays the reference.
            // If ID X holds P after one pass and P' after a later one, X lands in changed_.
            if (!inserted && known->second != entry.payload) changed_.insert(entry.id);
        }
        return result;
    }

    // Returns a copy taken under the lock, so the caller can read it after the lock is released.
    std::map<std::string, ReconcilePayload> payloads() {
        std::lock_guard lock(mutex_);
        return payloads_;
    }
    std::set<std::string> changed() {
        std::lock_guard lock(mutex_);
        return changed_;
    }
    int passes() {
        std::lock_guard lock(mutex_);
        return passes_;
    }

  private:
    SubprocessCaptureWorker inner_;
    CaptureRuntimeStore store_;
    std::mutex mutex_;
    std::map<std::string, ReconcilePayload> payloads_;
    std::set<std::string> changed_;
    int passes_ = 0;
};

// The real HTTPS transport, keeping every upload with the result the controller got for it.
int64_t playsIn(const ReconcilePayload& payload) {
    // Total of occurrenceCount over all deltas; summed over accepted payloads, it must equal the
    // plays the test raised.
    int64_t plays = 0;
    for (const auto& delta : payload.completionLibrary.deltas)
        plays += delta.occurrenceCount();
    return plays;
}

// The ID under which the worker queued exactly this payload; empty when none did.
std::string idOf(const ReconcilePayload& payload,
                 const std::map<std::string, ReconcilePayload>& queued) {
    // Linear scan over every queued payload. A payload equal to two queued ones yields
    // "ambiguous", and callers count both that and empty as unmatched.
    std::string found;
    for (const auto& [id, known] : queued) {
        if (known != payload) continue;
        if (!found.empty()) return "ambiguous";
        found = id;
    }
    return found;
}

class ReliabilitySoak : public FakeServiceSuite {
  protected:
    void runSoak(int totalPlays, int scans, uint32_t seed);
};

void ReliabilitySoak::runSoak(int totalPlays, int scans, uint32_t seed) {
    const auto wallStart = std::chrono::steady_clock::now();
    TempDir dir;
    const auto stateDir = dir / "state";
    const auto libraryFile = dir / "library.json";
    ScopedEnvironment environment;
    environment.set("QUILLABRENTA_LIBRARY", libraryFile.string());

    std::mt19937_64 random(seed);
    PlayCountLibrary library;
    for (uint64_t i = 1; i <= 40; ++i)
        library.plays[0x5EED000000000000 + i * 0x1001] = static_cast<int64_t>(random() % 30);
    std::vector<uint64_t> songs;
    for (const auto& [id, count] : library.plays)
        songs.push_back(id);
    library.write(libraryFile);

    // Whole seconds of wall time, kept atomic because the controller reads it through the clock
    // callback.
    std::atomic<double> clockNow{std::floor(systemWallTime())};
    ManualExecutor mainThread;
    auto worker = std::make_shared<QueueWatchingWorker>(stateDir);
    auto transport =
        std::make_shared<RecordingTransport>(HttpClient::shared(), transportTimeoutSeconds);
    auto log = transport->log();
    CaptureController::Options options;
    options.stateDirectory = stateDir;
    options.worker = worker;
    options.stateLock = FileLock::forStateDirectory(stateDir);
    options.transport = transport;
    options.credentialProvider = []() -> std::optional<UploadCredential> {
        return UploadCredential{"tok-soak", service->baseURL(), 1700000000, "acct-soak", ""};
    };
    options.mainExecutor = mainThread.executor();
    options.clock = [&clockNow] { return clockNow.load(); };
    // Scheduled callbacks are dropped, so nothing retries on its own; a retry happens only when
    // drainRound calls drain().
    options.delayScheduler = [](double, std::function<void()>) {};
    auto controller = CaptureController::make(std::move(options));

    auto settle = [&] { return log->settled(*controller, std::chrono::seconds(60)); };
    int drains = 0;
    // Moves the clock by drainStep so every back-off has run out, drains, waits for the uploads to
    // settle, then runs the work the controller posted to the main executor.
    auto drainRound = [&] {
        clockNow = clockNow.load() + drainStep;
        controller->drain();
        ++drains;
        EXPECT_TRUE(settle());
        mainThread.runAll();
    };

    // Enabled before the baseline scan, so the very first upload can already fail.
    service->randomFailures(reconcilePath, failureRate, seed, {"500", "reset", "timeout"}, "POST");
    bool baselineOK = false;
    // The baseline pass; it is the "+1" in the printout and in the passes() check.
    controller->scan("launch", false, [&](bool ok) { baselineOK = ok; });
    ASSERT_TRUE(settle());
    ASSERT_TRUE(baselineOK) << controller->status().lastError;

    int64_t raised = 0;
    int64_t longestQueue = 0;
    for (int scan = 0; scan < scans; ++scan) {
        // Spreads the remainder over the first scans: 61 plays over 6 scans gives 11 to scan 0 and
        // 10 to each of the rest.
        const int plays = totalPlays / scans + (scan < totalPlays % scans ? 1 : 0);
        for (int i = 0; i < plays; ++i)
            ++library.plays[songs[random() % songs.size()]];
        raised += plays;
        library.write(libraryFile);
        bool ok = false;
        controller->scan("manual", true, [&](bool result) { ok = result; });
        ASSERT_TRUE(settle());
        ASSERT_TRUE(ok) << controller->status().lastError;
        // Sampled right after each scan, before any drain, so this is the largest backlog seen.
        longestQueue = std::max(longestQueue, controller->status().pending);
        // Time moves on only every third scan, so failed payloads wait out their back-off
        // while newer ones pass them.
        if (scan % 3 == 2) drainRound();
    }

    // The service recovers; the queue must empty.
    service->randomFailures(reconcilePath, 0, seed, {"500"}, "POST");
    // Capped at 50 rounds, so a queue that never empties ends in a failed pending check instead of
    // a hang.
    int recoveryDrains = 0;
    while (controller->status().pending > 0 && recoveryDrains < 50) {
        drainRound();
        ++recoveryDrains;
    }
    const auto status = controller->status();
    const auto state = CaptureRuntimeStore(stateDir).load();
    // Nothing can upload after this, so the logs read below are final.
    controller.reset();
    const double wallSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();

    const auto queued = worker->payloads();
    std::vector<std::pair<ReconcilePayload, UploadResult>> uploads;
    {
        std::lock_guard lock(log->mutex);
        uploads = log->uploads;
    }

    // What the client saw.
    std::map<std::string, int> failures;
    std::set<std::string> acceptedIDs;
    int unmatchedUploads = 0;
    // Accepted uploads are matched to queue IDs. Non-transient failures are keyed by describe().
    // Transient ones are split by message into 500, timeout, and reset.
    for (const auto& [payload, result] : uploads) {
        if (result.kind == UploadResult::Kind::accepted) {
            const std::string id = idOf(payload, queued);
            if (id.empty() || id == "ambiguous")
                ++unmatchedUploads;
            else
                acceptedIDs.insert(id);
        } else if (result.kind != UploadResult::Kind::transient) {
            ++failures[result.describe()];
        } else if (result.message == "http_500") {
            ++failures["500"];
        } else if (result.message.find("timed out") != std::string::npos) {
            ++failures["timeout"];
        } else {
            // Any other transient message is counted as a reset.
            ++failures["reset"];
        }
    }

    // What the service received.
    std::map<std::string, std::set<std::string>> bodiesByID;
    std::map<std::string, int> deliveriesByID;
    int unmatchedRequests = 0;
    const auto requests = service->requestsTo(reconcilePath);
    for (const auto& request : requests) {
        std::string id;
        // A body that fails to parse leaves id empty and counts as an unmatched request.
        try {
            id = idOf(ReconcilePayload::fromJson(request["json"]), queued);
        } catch (const std::exception&) {
        }
        if (id.empty() || id == "ambiguous") {
            ++unmatchedRequests;
            continue;
        }
        // Raw bodies per ID: a re-send whose bytes differ from the first one makes the set larger
        // than one.
        bodiesByID[id].insert(request["body"].get<std::string>());
        ++deliveriesByID[id];
    }
    int64_t deliveredPlays = 0;
    int repeated = 0;
    for (const auto& id : acceptedIDs)
        deliveredPlays += playsIn(queued.at(id));
    for (const auto& [id, count] : deliveriesByID)
        repeated += count - 1;

    int otherFailures = 0;
    for (const auto& [kind, count] : failures)
        if (kind != "500" && kind != "reset" && kind != "timeout") otherFailures += count;
    std::printf("reliability soak: %d plays over %d scans (+1 baseline), failure rate %.0f%% "
                "(500, reset, timeout; seed %u), transport timeout %.0f s\n"
                "  payloads queued        %zu (longest queue after a scan: %lld)\n"
                "  upload attempts        %d (accepted %zu distinct)\n"
                "  failures               500: %d, reset: %d, timeout: %d, other: %d\n"
                "  service requests       %zu (repeated deliveries of one payload: %d)\n"
                "  plays delivered        %lld of %lld\n"
                "  drain rounds           %d (%d after recovery)\n"
                "  dead letters           %zu, left queued %lld\n"
                "  wall time              %.1f s\n",
                totalPlays, scans, failureRate * 100, seed, transportTimeoutSeconds, queued.size(),
                static_cast<long long>(longestQueue), static_cast<int>(uploads.size()),
                acceptedIDs.size(), failures["500"], failures["reset"], failures["timeout"],
                otherFailures, requests.size(), repeated, static_cast<long long>(deliveredPlays),
                static_cast<long long>(raised), drains, recoveryDrains, state.deadLetters.size(),
                static_cast<long long>(status.pending), wallSeconds);

    EXPECT_EQ(raised, totalPlays);
    EXPECT_EQ(deliveredPlays, raised);
    EXPECT_EQ(status.pending, 0) << status.lastError;
    EXPECT_TRUE(state.pending.empty());
    EXPECT_TRUE(state.deadLetters.empty());
    EXPECT_EQ(status.lastError, "");
    // Only the baseline and the scans may run the worker; drains must not.
    EXPECT_EQ(worker->passes(), scans + 1);
    // Every queued payload, the baseline included, was taken by the service.
    std::set<std::string> queuedIDs;
    for (const auto& [id, payload] : queued)
        queuedIDs.insert(id);
    EXPECT_EQ(acceptedIDs, queuedIDs);
    // A queued payload must never be rewritten under the same ID between passes.
    EXPECT_TRUE(worker->changed().empty());
    EXPECT_EQ(unmatchedUploads, 0);
    EXPECT_EQ(unmatchedRequests, 0);
    for (const auto& [id, bodies] : bodiesByID)
        EXPECT_EQ(bodies.size(), 1u) << "payload " << id << " was sent with different bodies";
    for (const auto& id : acceptedIDs)
        EXPECT_TRUE(deliveriesByID.count(id)) << "payload " << id << " accepted but never received";
    // The failures were the injected ones and nothing else, and they did force re-sends.
    int injected = 0;
    for (const auto& [kind, count] : failures) {
        EXPECT_TRUE(kind == "500" || kind == "reset" || kind == "timeout") << kind << " x" << count;
        injected += count;
    }
    EXPECT_GT(injected, 0);
    // Proves that the injected failures really caused the same payload to reach the service more
    // than once.
    EXPECT_GT(repeated, 0);
    // Every upload the transport started must have a recorded result.
    EXPECT_EQ(static_cast<int>(uploads.size()), log->started.load());
}

TEST_F(ReliabilitySoak, SixtyPlaysThroughThirtyPercentFailures) {
    // The seed fixes the library, the play picks and the failure pattern; network timing can still
    // vary between runs.
    runSoak(60, 6, 20240611);
}

TEST_F(ReliabilitySoak, DISABLED_ThousandPlaysThroughThirtyPercentFailures) {
    runSoak(1000, 100, 20240611);
}

} // namespace
