// Kills the capture worker, and the application itself, with SIGKILL at random moments, while
// listening goes on in between, and checks what matters after each kill: every state file still
// loads, and what the service is sent covers every play exactly once.
//
// The worker alone: the service side is played here as the controller plays it (settle the
// directory, read the queue, upload it, the service keeping a payload identifier once, empty the
// queue). The application: the real one, against the fake service, started again at once after
// each kill while its worker may still run; the service keeps each payload body once.
//
// QB_CRASH_PASSES (default 40), QB_CRASH_SONGS (default 2000), QB_APP_KILLS (default 8),
// QB_APP_SONGS (default 10000) and QB_CRASH_EXECUTABLE (default the built one) make them the
// figures of bench/crash_consistency.
#include "DesktopProcesses.hpp"
#include "FakeService.hpp"
#include "ScopedEnvironment.hpp"
#include "core/capture/CaptureBaselineStore.hpp"
#include "core/capture/CaptureRuntimeStore.hpp"
#include "core/capture/PassCommit.hpp"
#include "core/common/FileIO.hpp"
#include "core/common/StableIdentifier.hpp"
#include "core/player/NonLibrarySessionStore.hpp"
#include "core/ratings/RatingsSyncStore.hpp"
#include "platform/linux/keystore/FileCredentialStore.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <set>

using namespace qb;
using namespace qb::test;

namespace {

int64_t setting(const char* name, int64_t fallback) {
    const char* value = std::getenv(name);
    return value && *value ? std::stoll(value) : fallback;
}

struct Figures {
    int64_t kills = 0;      // passes killed before they ended
    int64_t unreadable = 0; // kills after which a state file did not load
    int64_t lost = 0;       // plays never sent
    int64_t twice = 0;      // plays sent more than once
};

using PlayCounts = std::map<uint64_t, int64_t>;
// Per song, the before → after ranges of the deltas the service kept.
using SentRanges = std::map<std::string, std::vector<std::pair<int64_t, int64_t>>>;

// What the service received, per song, against the plays that happened since the baseline.
void countPlays(const PlayCounts& baseline, const PlayCounts& now, const SentRanges& sent,
                Figures& figures) {
    for (const auto& [id, count] : now) {
        auto found = sent.find(formatPersistentID(id));
        std::vector<std::pair<int64_t, int64_t>> ranges;
        if (found != sent.end()) ranges = found->second;
        std::sort(ranges.begin(), ranges.end());
        int64_t covered = baseline.at(id);
        for (const auto& [before, after] : ranges) {
            if (before < covered) figures.twice += std::min(after, covered) - before;
            if (before > covered) figures.lost += before - covered;
            covered = std::max(covered, after);
        }
        figures.lost += std::max<int64_t>(0, count - covered);
    }
}

// Some songs are played 1 to 3 times.
void playSome(PlayCountLibrary& library, std::mt19937_64& random) {
    const size_t songs = library.plays.size();
    for (int i = 0, n = 1 + static_cast<int>(random() % 20); i < n; ++i) {
        auto it = library.plays.find(1 + random() % songs);
        it->second += 1 + static_cast<int64_t>(random() % 3);
    }
}

PlayCountLibrary randomLibrary(int64_t songs) {
    PlayCountLibrary library;
    std::mt19937_64 random(7);
    for (int64_t id = 1; id <= songs; ++id)
        library.plays[static_cast<uint64_t>(id)] = static_cast<int64_t>(random() % 40);
    return library;
}

// The player saves by rename.
void writeByRename(const PlayCountLibrary& library, const std::filesystem::path& file) {
    library.write(file.string() + ".tmp");
    std::filesystem::rename(file.string() + ".tmp", file);
}

std::string crashExecutable() {
    const char* other = std::getenv("QB_CRASH_EXECUTABLE");
    return other && *other ? other : executablePath();
}

class Harness {
  public:
    Harness(int64_t songs, std::string executable)
        : executable_(std::move(executable)), library_(randomLibrary(songs)) {
        writeLibrary();
        environment_.set("QUILLABRENTA_LIBRARY", (dir_ / "library.json").string());
    }

    // One pass to its end; returns how long it took.
    std::chrono::milliseconds completePass() {
        const auto start = std::chrono::steady_clock::now();
        Child worker(command(), false);
        EXPECT_TRUE(worker.waitExit(std::chrono::seconds(120)));
        upload();
        return std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - start);
    }

    // A pass killed after `delay`; true when it was still running then.
    bool killedPass(std::chrono::milliseconds delay) {
        Child worker(command(), false);
        std::this_thread::sleep_for(delay);
        const bool running =
            ::kill(worker.pid(), SIGKILL) == 0 && !worker.waitExit(std::chrono::milliseconds(0));
        worker.waitExit(std::chrono::seconds(10));
        return running;
    }

    void listen(std::mt19937_64& random) {
        playSome(library_, random);
        writeLibrary();
    }

    // Whether every state file loads, as the application and the next worker read them.
    bool everyFileLoads() {
        try {
            PassCommit::settle(state());
            CaptureRuntimeStore(state()).load();
            CaptureBaselineStore(state()).load();
            if (NonLibrarySessionStore(state()).exists()) NonLibrarySessionStore(state()).load();
            if (RatingsSyncStore(state()).exists()) RatingsSyncStore(state()).load();
            return true;
        } catch (const std::exception& error) {
            ADD_FAILURE() << error.what();
            return false;
        }
    }

    void count(Figures& figures) const { countPlays(baseline_, library_.plays, sent_, figures); }

    void takeBaseline() { baseline_ = library_.plays; }

    void upload() {
        PassCommit::settle(state());
        CaptureRuntimeStore store(state());
        CaptureRuntimeState runtime = store.load();
        for (const auto& entry : runtime.pending) {
            if (!received_.insert(entry.id).second) continue; // the service keeps one
            for (const auto& delta : entry.payload.completionLibrary.deltas)
                sent_[delta.persistentID].emplace_back(delta.playCountBefore, delta.playCountAfter);
        }
        runtime.pending.clear();
        store.save(runtime);
    }

  private:
    std::vector<std::string> command() const {
        return {executable_,         "--run-capture-worker",
                "--state-directory", state().string(),
                "--trigger",         "crash_test"};
    }
    std::filesystem::path state() const { return dir_ / "state"; }

    void writeLibrary() { writeByRename(library_, dir_ / "library.json"); }

    TempDir dir_;
    ScopedEnvironment environment_;
    std::string executable_;
    PlayCountLibrary library_;
    PlayCounts baseline_;
    std::set<std::string> received_;
    SentRanges sent_;
};

// The application in a home of its own, paired with the fake service through the file key store
// (no session bus), its wall clock a little later at each start so that its launch scan is never
// held back by the minimum interval.
class ApplicationRounds {
  public:
    ApplicationRounds(int64_t songs, FakeService& service)
        : service_(service), library_(randomLibrary(songs)) {
        ::mkdir((home_ / "run").c_str(), 0700);
        writeByRename(library_, home_ / "library.json");
        environment_ = {
            {"HOME", home_.path().string()},
            {"XDG_DATA_HOME", (home_ / "data").string()},
            {"XDG_CONFIG_HOME", (home_ / "config").string()},
            {"XDG_RUNTIME_DIR", (home_ / "run").string()},
            {"DBUS_SESSION_BUS_ADDRESS", std::nullopt},
            {"QT_QPA_PLATFORM", "offscreen"},
            {"QUILLABRENTA_BASE_URL", service.baseURL()},
            {"QUILLABRENTA_CA_FILE", service.caFile()},
            {"QUILLABRENTA_LIBRARY", (home_ / "library.json").string()},
            // The sanitizer runtime need not come first: the shift only wraps the clock calls.
            {"LD_PRELOAD", QB_WALL_CLOCK_SHIFT_LIBRARY},
            {"ASAN_OPTIONS", "verify_asan_link_order=0:detect_leaks=0"},
        };
        ScopedEnvironment scope(environment_);
        const UploadCredential credential{"crash-token", service.baseURL(), 1700000000, "acct",
                                          "listener@example.com"};
        EXPECT_TRUE(FileCredentialStore(FileCredentialStore::defaultDirectory() / "credential.json")
                        .save(credential));
    }

    // An application that runs until it is killed `delay` after its start, or after its worker
    // started when `duringPass`; without a delay, until its launch scan's plays are uploaded.
    // Returns how long it ran.
    std::chrono::milliseconds round(std::optional<std::chrono::milliseconds> delay,
                                    bool duringPass = false, bool withinAMinute = false) {
        const auto start = std::chrono::steady_clock::now();
        // Started again within a minute of the last scan, its launch scan waits for the interval.
        shift_ += withinAMinute ? 1 : 100;
        auto environment = environment_;
        environment["QB_WALL_CLOCK_SHIFT"] = std::to_string(shift_);
        const int64_t startedAt = static_cast<int64_t>(std::time(nullptr)) + shift_;
        ScopedEnvironment scope(environment);
        // Its complaints (no session bus, here) are not the test's output.
        Child application({"/bin/sh", "-c", "exec \"$0\" 2>/dev/null", crashExecutable()}, false);
        if (delay) {
            // A launch scan held back by the interval starts no worker: then any moment will do.
            if (duringPass) eventually([&] { return hasChild(application.pid()); }, passWait_, 1ms);
            std::this_thread::sleep_for(*delay);
            workerLeftBehind_ = hasChild(application.pid());
            ::kill(application.pid(), SIGKILL);
            EXPECT_TRUE(application.waitExit(std::chrono::seconds(10)));
        } else {
            EXPECT_TRUE(eventually([&] { return caughtUp(startedAt); }, 120s))
                << "the application did not upload its launch scan";
            ::kill(application.pid(), SIGTERM);
            EXPECT_TRUE(application.waitExit(std::chrono::seconds(10)));
        }
        return std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - start);
    }

    void listen(std::mt19937_64& random) {
        playSome(library_, random);
        writeByRename(library_, home_ / "library.json");
    }
    void takeBaseline() { baseline_ = library_.plays; }
    void setPassWait(std::chrono::milliseconds wait) { passWait_ = wait; }
    // Whether the last kill left a worker in its pass behind.
    bool workerLeftBehind() const { return workerLeftBehind_; }

    // What the service kept, each payload once, against the plays made since the baseline.
    void count(Figures& figures) {
        std::set<std::string> bodies;
        SentRanges sent;
        for (const Json& request : service_.requestsTo("/api/native/capture/reconcile")) {
            if (!bodies.insert(request["body"].get<std::string>()).second) continue;
            for (const Json& delta : request["json"]["completion_library"]["deltas"])
                sent[delta["persistent_id"].get<std::string>()].emplace_back(
                    delta["play_count_before"].get<int64_t>(),
                    delta["play_count_after"].get<int64_t>());
        }
        countPlays(baseline_, library_.plays, sent, figures);
    }

    // Whether every state file loads, as the next application and worker read them.
    bool everyFileLoads() {
        const std::filesystem::path state = home_ / "data" / "QuillabrentaCapture";
        try {
            CaptureRuntimeStore(state).load();
            CaptureBaselineStore(state).load();
            if (RatingsSyncStore(state).exists()) RatingsSyncStore(state).load();
            return true;
        } catch (const std::exception& error) {
            ADD_FAILURE() << error.what();
            return false;
        }
    }

  private:
    // Whether a process (the worker) was started by `parent`.
    static bool hasChild(pid_t parent) {
        std::error_code error;
        for (const auto& task : std::filesystem::directory_iterator(
                 "/proc/" + std::to_string(parent) + "/task", error)) {
            std::ifstream list(task.path() / "children");
            pid_t child = 0;
            if (list >> child) return true;
        }
        return false;
    }

    // The launch scan of the application started at `startedAt` (its clock) is done and its
    // queue is empty.
    bool caughtUp(int64_t startedAt) {
        const std::filesystem::path state = home_ / "data" / "QuillabrentaCapture";
        try {
            if (fileio::exists(PassCommit::staged(state / "capture-runtime.json"))) return false;
            const CaptureRuntimeState runtime = CaptureRuntimeStore(state).load();
            return runtime.lastSuccessfulScanAt && *runtime.lastSuccessfulScanAt >= startedAt &&
                   runtime.pending.empty();
        } catch (const std::exception&) {
            return false;
        }
    }

    FakeService& service_;
    TempDir home_;
    std::map<std::string, std::optional<std::string>> environment_;
    PlayCountLibrary library_;
    PlayCounts baseline_;
    int64_t shift_ = 0;
    std::chrono::milliseconds passWait_{0};
    bool workerLeftBehind_ = false;
};

} // namespace

TEST(CrashConsistency, KilledPassesLoseNoPlayAndSendNoneTwice) {
    const int64_t passes = setting("QB_CRASH_PASSES", 40);
    Harness h(setting("QB_CRASH_SONGS", 2000), crashExecutable());
    h.completePass();
    h.takeBaseline(); // the first pass is forward-only
    const int64_t full = std::max<int64_t>(h.completePass().count(), 10);

    std::mt19937_64 random(2024);
    Figures figures;
    for (int64_t pass = 0; pass < passes; ++pass) {
        if (random() % 2) h.listen(random);
        const auto delay = std::chrono::milliseconds(random() % (full + full / 5));
        if (h.killedPass(delay)) ++figures.kills;
        if (!h.everyFileLoads()) ++figures.unreadable;
        if (random() % 2) h.upload(); // a drain between the passes
        if (random() % 2) h.listen(random);
        // The controller uploads what the (killed) pass left before the next one.
        h.completePass();
    }
    h.completePass();
    h.count(figures);
    std::cout << "passes " << passes << ", killed " << figures.kills << ", unreadable "
              << figures.unreadable << ", plays lost " << figures.lost << ", plays sent twice "
              << figures.twice << "\n";
    EXPECT_GT(figures.kills, passes / 4);
    EXPECT_EQ(figures.unreadable, 0);
    EXPECT_EQ(figures.lost, 0);
    EXPECT_EQ(figures.twice, 0);
}

TEST(CrashConsistency, KilledApplicationsLoseNoPlayAndSendNoneTwice) {
    const int64_t kills = setting("QB_APP_KILLS", 8);
    FakeService service;
    ApplicationRounds rounds(setting("QB_APP_SONGS", 10000), service);
    rounds.round(std::nullopt);
    rounds.takeBaseline(); // the first scan is forward-only
    std::mt19937_64 random(2026);
    rounds.listen(random);
    const int64_t full = std::max<int64_t>(rounds.round(std::nullopt).count(), 10);
    rounds.setPassWait(std::chrono::milliseconds(full));

    Figures figures;
    int64_t inPass = 0;
    for (int64_t kill = 0; kill < kills; ++kill) {
        // Half the kills land in the worker's pass, which then goes on without its application
        // while the next one starts.
        const bool duringPass = random() % 2;
        rounds.round(
            std::chrono::milliseconds(random() % (duringPass ? full / 4 : full + full / 2)),
            duringPass, random() % 2);
        if (random() % 2) rounds.listen(random);
        ++figures.kills;
        if (rounds.workerLeftBehind()) ++inPass;
        if (!rounds.everyFileLoads()) ++figures.unreadable;
    }
    rounds.listen(random);
    rounds.round(std::nullopt);
    rounds.count(figures);
    std::cout << "application kills " << figures.kills << " (" << inPass
              << " leaving a worker in its pass), unreadable " << figures.unreadable
              << ", plays lost " << figures.lost << ", plays sent twice " << figures.twice << "\n";
    EXPECT_EQ(figures.unreadable, 0);
    EXPECT_EQ(figures.lost, 0);
    EXPECT_EQ(figures.twice, 0);
}
