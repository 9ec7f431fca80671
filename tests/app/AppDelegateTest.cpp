// The shell's composition root with every platform service replaced: a hand-driven clock and
// timers, scripted alerts and service answers, an in-memory key store, and the real capture
// controller running the real capture pass over a fake library.
#include "app/AppDelegate.hpp"
#include "CaptureControllerHarness.hpp"
#include "PlayerLibraryFiles.hpp"
#include "ScopedEnvironment.hpp"
#include "core/capture/CaptureRuntimeStore.hpp"
#include "core/common/FileIO.hpp"
#include "core/player/NonLibrarySessionStore.hpp"
#include "platform/linux/library/LibraryLocator.hpp"
#include "platform/linux/library/LibraryScannerFactory.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <map>
#include <thread>

using namespace qb;
using namespace qb::app;
using namespace qb::test;

namespace {

// Starting value of the hand-driven clock. The shell's uptime is measured from it, so uptime reads
// zero until the first advance.
constexpr double startTime = 1'700'000'000.0;
// Passed as the production base URL and put into every test credential. FakeHttp drops the scheme
// and host, so scripted answers are keyed by path alone.
const std::string base = "https://svc.example";

// Timers and the wall clock move together, by hand.
class ManualTime : public TimerStarting, public RepeatingTimerStarting {
  public:
    // Read by the capture pass on the controller's queue.
    std::atomic<double> now = startTime;

    // Records an absolute due time of now + seconds. An interval of 0 marks a one-shot timer. The
    // returned handle cancels the timer when it is destroyed.
    std::unique_ptr<Timer> start(double seconds, bool repeating,
                                 std::function<void()> fire) override {
        // The entry is shared between the list and the handle. Cancelling through the handle flips
        // the same flag that advance() checks.
        auto entry = std::make_shared<Entry>(
            Entry{now + seconds, repeating ? seconds : 0, std::move(fire), true});
        entries_.push_back(entry);
        return std::make_unique<Handle>(entry);
    }
    // Nobody holds a handle for a repeating timer, so it is parked in forever_. A temporary handle
    // would be destroyed here and would mark the timer dead before it ever fired.
    void startRepeating(double seconds, std::function<void()> tick) override {
        forever_.push_back(start(seconds, true, std::move(tick)));
    }
    // Fires every timer that falls due up to now + seconds, in time order.
    void advance(double seconds) {
        // The end of the window is fixed before the loop. A timer started by a callback inside the
        // window also fires in this advance, as long as it falls due before the end.
        const double until = now + seconds;
        for (;;) {
            std::shared_ptr<Entry> next;
            // A linear search for the earliest live timer. On equal due times the strict < keeps
            // the one started first.
            for (const auto& e : entries_)
                if (e->live && e->due <= until && (!next || e->due < next->due)) next = e;
            if (!next) break;
            // The clock jumps to the due time before the callback runs, so the callback sees its
            // own firing time. For example, a timer due at now+5 under advance(10) fires at +5,
            // and the clock then ends at +10.
            now = next->due;
            // A repeating timer is moved to its next due time before it fires, so it can fire
            // again within the same window. A one-shot is marked dead so the search never picks it
            // again.
            if (next->interval > 0)
                next->due += next->interval;
            else
                next->live = false;
            auto fire = next->fire;
            fire();
        }
        // The clock lands exactly on the target, whether or not any timer fired.
        now = until;
    }

  private:
    // Entries are never removed from the list. A fired one-shot or a cancelled timer stays in it
    // with live false.
    struct Entry {
        double due;
        double interval;
        std::function<void()> fire;
        bool live;
    };
    // Destroying the handle only marks the entry dead. Cancelling twice, or after the timer has
    // fired, is harmless.
    struct Handle : Timer {
        explicit Handle(std::shared_ptr<Entry> e) : entry(std::move(e)) {}
        ~Handle() override { entry->live = false; }
        std::shared_ptr<Entry> entry;
    };
    std::vector<std::shared_ptr<Entry>> entries_;
    std::vector<std::unique_ptr<Timer>> forever_;
};

// Answers requests on its own thread, as the HTTP client does, from a script per path.
class FakeHttp : public HttpSending {
  public:
    // thread_ is declared last, so the mutex, queue and flags already exist when run() starts
    // using them.
    FakeHttp() : thread_([this] { run(); }) {}
    // stopping_ is set under the lock before the wake-up, so run() cannot miss it. run() still
    // answers whatever is queued before it returns.
    ~FakeHttp() override {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    void send(HttpRequest request, std::function<void(HttpResponse)> completion) override {
        std::lock_guard lock(mutex_);
        const std::string path = request.url.substr(request.url.find('/', 8));
        // The query string is dropped, so one scripted answer covers every query on that path.
        const std::string key = path.substr(0, path.find('?'));
        // Unscripted paths get 200 with ok true. The answer is copied now, so calling answer()
        // later does not change requests that are already queued.
        HttpResponse answer{200, R"({"ok":true})", ""};
        if (auto it = answers_.find(key); it != answers_.end()) answer = it->second;
        requests_.push_back(request);
        // The completion runs later on the fake's own thread, never inside send(). This matches
        // the real client's threading.
        queue_.push_back([completion = std::move(completion), answer] { completion(answer); });
        wake_.notify_all();
    }
    // Replaces the script for that path. Only sends made afterwards see the new answer.
    void answer(const std::string& path, HttpResponse response) {
        std::lock_guard lock(mutex_);
        answers_[path] = std::move(response);
    }
    // Matches by substring against the whole URL, host and query included. A shorter path
    // therefore also finds requests to longer paths that contain it.
    std::vector<HttpRequest> requests(const std::string& path) const {
        std::lock_guard lock(mutex_);
        std::vector<HttpRequest> found;
        for (const auto& r : requests_)
            if (r.url.find(path) != std::string::npos) found.push_back(r);
        return found;
    }
    // True when something was still waiting to be answered.
    bool waitIdle() {
        std::unique_lock lock(mutex_);
        const bool busy = !queue_.empty() || running_;
        idle_.wait(lock, [this] { return queue_.empty() && !running_; });
        return busy;
    }

  private:
    // The lock is released while a completion runs, so the completion can call send() and queue
    // more work without deadlocking. running_ keeps waitIdle() from returning in the middle of a
    // task.
    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            // After the wait, an empty queue means stopping_ was set. Pending answers are always
            // delivered before the thread ends.
            if (queue_.empty()) return;
            auto task = std::move(queue_.front());
            queue_.pop_front();
            running_ = true;
            lock.unlock();
            task();
            lock.lock();
            running_ = false;
            idle_.notify_all();
        }
    }
    // mutable so that the const requests() can still take the lock.
    mutable std::mutex mutex_;
    std::condition_variable wake_, idle_;
    std::map<std::string, HttpResponse> answers_;
    std::vector<HttpRequest> requests_;
    std::deque<std::function<void()>> queue_;
    bool running_ = false;
    bool stopping_ = false;
    std::thread thread_;
};

// Tests script the key store by setting its public fields directly. Every overridden method takes
// the mutex before touching stored.
class MemoryCredentials : public CredentialStoring {
  public:
    std::optional<UploadCredential> load() const override {
        std::lock_guard lock(mutex_);
        return stored;
    }
    // An unusable credential is turned away before anything changes. With refuseSaves set, a save
    // fails and also drops whatever was stored.
    bool save(const UploadCredential& credential) override {
        if (!credential.isUsable()) return false;
        std::lock_guard lock(mutex_);
        if (refuseSaves) {
            stored.reset();
            return false;
        }
        stored = credential;
        return true;
    }
    void clear() override {
        std::lock_guard lock(mutex_);
        stored.reset();
    }
    // Always empties the store. The flag returned with the old credential is false when
    // keepOnForget is set, so the shell is told the key store kept it.
    ForgottenCredential forget() override {
        std::lock_guard lock(mutex_);
        return {std::exchange(stored, std::nullopt), !keepOnForget};
    }
    // An empty string means available. Any text set here is reported as the reason the store is
    // unavailable.
    std::string unavailability() const override {
        std::lock_guard lock(mutex_);
        return unavailableBecause;
    }
    std::optional<UploadCredential> stored;
    bool refuseSaves = false;
    bool keepOnForget = false; // a key store that stays locked
    std::string unavailableBecause;

  private:
    mutable std::mutex mutex_;
};

// Every alert is recorded. The scripted answers are button indexes, consumed in order, and 0 is
// returned once the script runs out.
struct ScriptedAlerts : Alerting {
    size_t show(const Alert& alert) override {
        shown.push_back(alert);
        if (answers.empty()) return 0;
        const size_t answer = answers.front();
        answers.pop_front();
        return answer;
    }
    std::vector<Alert> shown;
    std::deque<size_t> answers;
};

// Opening a URL always succeeds and is only recorded. The clipboard keeps just the last text
// written.
struct Desktop : UrlOpening, ClipboardWriting {
    bool open(const std::string& url) override {
        opened.push_back(url);
        return true;
    }
    void setText(const std::string& text) override { clipboard = text; }
    std::vector<std::string> opened;
    std::string clipboard;
};

// With failure set, setRegistered throws FileError carrying that text before the state changes, so
// registered keeps its old value.
struct LoginItem : LoginItemRegistering {
    bool isRegistered() const override { return registered; }
    void setRegistered(bool value) override {
        if (failure) throw FileError(*failure);
        registered = value;
    }
    bool registered = false;
    std::optional<std::string> failure;
};

// Keeps every status view, and tests read the newest with back(). Now-playing text and companion
// state keep only their last value, and menus counts how often the menu opened.
struct Surface : ShellSurface {
    void showStatus(const StatusView& view) override { statuses.push_back(view); }
    void showNowPlaying(const std::string& text) override { nowPlaying = text; }
    void showCompanion(const CompanionViewState& state) override { companion = state; }
    bool isPopoverShown() const override { return popover; }
    void showPopover() override { popover = true; }
    void closePopover() override { popover = false; }
    void showOperationalMenu() override { ++menus; }
    std::vector<StatusView> statuses;
    std::string nowPlaying;
    std::optional<CompanionViewState> companion;
    bool popover = false;
    int menus = 0;
};

// Always reports a running player.
struct Player : PlayerRunningChecking {
    bool isPlayerRunning() override { return true; }
};

// Builds the player's property map for one track. The state string switches between Playing and
// Paused, and every track gets the same fixed total time.
PlayerInfo playing(const std::string& artist, const std::string& track, bool isPlaying = true) {
    return {{"Player State", PlayerInfoValue(std::string(isPlaying ? "Playing" : "Paused"))},
            {"Name", PlayerInfoValue(track)},
            {"Artist", PlayerInfoValue(artist)},
            {"Total Time", PlayerInfoValue(int64_t{200000})}};
}

// Every credential points at base. The email is empty unless given, which leaves the shell to fill
// it from the identity answer.
UploadCredential credential(const std::string& token, const std::string& account,
                            const std::string& email = "") {
    return {token, base, 1, account, email};
}

// Counts host calls. The library descriptions can be replaced per test, and the player description
// is fixed. Both are copied verbatim into the diagnostics text.
class Host : public ApplicationHost {
  public:
    bool terminated = false;
    int triggersRegistered = 0;
    int scansCompleted = 0;

    void registerTriggers() override { ++triggersRegistered; }
    void terminate() override { terminated = true; }
    void libraryScanned() override { ++scansCompleted; }
    // These two default lines are the library lines MenuCommands expects in its diagnostics.
    std::function<std::vector<std::string>()> libraries = [] {
        return std::vector<std::string>{"Rhythmbox library /m/rhythmdb.xml",
                                        "Elisa library /m/elisaDatabase.db"};
    };
    std::vector<std::string> libraryDescriptions() override { return libraries(); }
    std::vector<std::string> playerDescriptions() override {
        return {"org.mpris.MediaPlayer2.vlc (VLC media player): followed, its desktop entry vlc "
                "is an audio player"};
    }
};

// Members are built in declaration order and destroyed in reverse. The app goes first, before the
// fakes it holds references to, and the HTTP thread is joined only after the app has gone.
class Shell {
  public:
    TempDir dir;
    ManualTime time;
    FakeHttp http;
    MemoryCredentials credentials;
    ScriptedAlerts alerts;
    Desktop desktop;
    LoginItem loginItem;
    Surface surface;
    Player player;
    ManualExecutor mainThread;
    FakeLibrary library;
    std::shared_ptr<TestWorker> worker = std::make_shared<TestWorker>();
    std::shared_ptr<TestStateLock> stateLock = std::make_shared<TestStateLock>();
    Host host;
    std::shared_ptr<AppDelegate> app;

    // `scanner`: the libraries the worker reads, `library` unless given.
    explicit Shell(bool playerCapture = false,
                   std::optional<std::filesystem::path> executable = "/usr/bin/quillabrenta",
                   MusicLibraryScanning* scanner = nullptr) {
        // One song in the fake library gives the launch scan something to report. That report is
        // the single pending upload the diagnostics later show when no account is connected.
        library.setTracks({song("000000000000000A", 1)});
        // The real capture pass reads the given scanner or the fake library. Its baseline and
        // runtime state live in the temporary directory, and the state lock is the one the app
        // receives too.
        auto pass = std::make_shared<CaptureScanWorker>(
            scanner ? *scanner : library, CaptureBaselineStore(dir.path()),
            CaptureRuntimeStore(dir.path()), *stateLock);
        // Each run passes the hand clock, in whole seconds, as the scan time. Scan times therefore
        // move only when the test advances ManualTime.
        worker->setBody([this, pass](const std::string& trigger) {
            return pass->run(trigger, wholeSeconds(time.now));
        });
        // makeWorker ignores both arguments and always hands back the same worker. One ManualTime
        // serves as the one-shot timers, the heartbeat and the clock.
        app = AppDelegate::create({
            .stateDirectory = dir.path(),
            .executable = executable,
            .makeWorker = [this](const auto&, const auto&) { return worker; },
            .stateLock = stateLock,
            .http = http,
            .credentials = credentials,
            .player = player,
            .timers = time,
            .heartbeat = time,
            .mainExecutor = mainThread.executor(),
            .alerts = alerts,
            .browser = desktop,
            .clipboard = desktop,
            .loginItem = loginItem,
            .surface = surface,
            .host = host,
            .playerCaptureEnabled = playerCapture,
            .productionBaseURL = base,
            .facts = {"1.0.0", "7", "Linux", "Debian GNU/Linux 12, kernel 6.1", false, {}, {}},
            .clock = [this] { return time.now.load(); },
            .uptime = [this] { return time.now.load() - startTime; },
        });
    }

    // Until the service, the network and the main thread have nothing left to do.
    void settle() {
        // Each round waits for the network to go quiet, reads the service status, then runs the
        // queued main-thread tasks. Settling ends after the first round in which neither the
        // network nor the main thread had anything to do.
        for (int round = 0; round < 50; ++round) {
            const bool network = http.waitIdle();
            if (app->service()) app->service()->status();
            const size_t ran = mainThread.runAll();
            if (!network && ran == 0) return;
        }
        // Reaching 50 rounds means each round keeps producing new work. FAIL records a fatal
        // failure and returns from settle() only.
        FAIL() << "the shell did not settle";
    }
    void start() {
        // After settling, the launch scan and the network traffic it caused are finished.
        app->start();
        settle();
    }
    // Later scans run at once instead of trailing the first by the minimum interval.
    void passMinimumInterval() {
        // One second past the minimum interval, so the next requested scan is not held back by the
        // launch scan.
        time.advance(CaptureController::minimumScanInterval + 1);
        settle();
    }
    std::vector<std::string> triggers() const { return worker->triggers(); }
};

// The whole launch sequence, with a stored credential that lacks an email and a player journal
// left behind on disk.
TEST(AppDelegate, StartsUpInOrder) {
    Shell shell;
    shell.credentials.stored = credential("token-1", "acct-1");
    NonLibrarySessionStore journal(shell.dir.path());
    journal.createIfMissing(); // left by an earlier run with player capture on
    ASSERT_TRUE(journal.exists());

    // This answer supplies the email that the stored credential lacks.
    shell.http.answer("/api/native/capture/mac/identity",
                      {200, R"({"ok":true,"account_email":"me@example.com"})", ""});
    shell.start();

    EXPECT_EQ(shell.host.triggersRegistered, 1);
    EXPECT_EQ(shell.triggers(), (std::vector<std::string>{"launch"}));
    EXPECT_EQ(shell.host.scansCompleted, 1); // the library is looked for again
    EXPECT_FALSE(journal.exists());          // player capture is off
    EXPECT_EQ(shell.app->playerSessions(), nullptr);
    EXPECT_TRUE(shell.app->nowPlaying()->enabled());
    // The forced availability check, and the e-mail filled in from the identity answer.
    EXPECT_EQ(shell.http.requests("/api/native/capture/ratings").at(0).method, "GET");
    EXPECT_EQ(shell.credentials.stored->accountEmail, "me@example.com");
    ASSERT_FALSE(shell.surface.statuses.empty());
    EXPECT_EQ(shell.surface.statuses.back().accountEmail, "me@example.com");
    EXPECT_FALSE(shell.surface.statuses.back().status.installID.empty());
    EXPECT_TRUE(shell.alerts.shown.empty());
    EXPECT_FALSE(shell.host.terminated);
}

// Without an executable the app shows one alert, terminates, and never builds a service or
// registers triggers.
TEST(AppDelegate, WithoutItsExecutableItSaysSoAndEnds) {
    Shell shell(false, std::nullopt);
    shell.start();
    EXPECT_EQ(shell.alerts.shown, (std::vector<Alert>{{"Quillabrenta for Linux",
                                                       "Could not locate the signed capture "
                                                       "executable.",
                                                       {}}}));
    EXPECT_TRUE(shell.host.terminated);
    EXPECT_EQ(shell.app->service(), nullptr);
    EXPECT_EQ(shell.host.triggersRegistered, 0);
}

// One pending request at most: each event replaces it, trigger and delay included.
struct DebounceCase {
    const char* name;
    // Times are relative to the first event. Recognised events are player, library, wake and
    // active, and any other string does nothing.
    std::vector<std::pair<double, std::string>> events; // seconds after the first, event
    std::string trigger;
    // The request must not run before this time. It must have run 0.01 s after it.
    double scanAt; // seconds after the first event
};

// gtest prints the case by its name alone.
void PrintTo(const DebounceCase& c, std::ostream* out) {
    *out << c.name;
}

class AppDelegateDebounce : public ::testing::TestWithParam<DebounceCase> {};

TEST_P(AppDelegateDebounce, OneScanRequestFollowsTheLastEvent) {
    const DebounceCase& c = GetParam();
    Shell shell;
    shell.start();
    shell.passMinimumInterval();
    // All event times are measured from here, once the minimum interval has passed.
    const double first = shell.time.now;
    for (const auto& [at, event] : c.events) {
        // Advances by the difference, so the clock reaches the absolute time first + at and any
        // timer falling due on the way fires.
        shell.time.advance(first + at - shell.time.now);
        if (event == "player") shell.app->playerInfoChanged(playing("A", "T"));
        if (event == "library") shell.app->libraryChanged();
        if (event == "wake") shell.app->didWake();
        if (event == "active") shell.app->applicationBecameActive();
    }
    // For ThreePlayerEvents the last event is at 6 and scanAt is 14. The clock stops at 13.99,
    // where only the launch trigger exists, and the next advance reaches 14.01, where the scan has
    // run.
    shell.time.advance(first + c.scanAt - 0.01 - shell.time.now);
    shell.settle();
    EXPECT_EQ(shell.triggers().size(), 1u) << "scanned too early";
    shell.time.advance(0.02);
    shell.settle();
    EXPECT_EQ(shell.triggers(), (std::vector<std::string>{"launch", c.trigger}));
    // Thirty more seconds show that the replaced requests never run.
    shell.time.advance(30);
    shell.settle();
    EXPECT_EQ(shell.triggers().size(), 2u) << "more than one request";
}

// The data implies these delays after the last event: 8 s for a player event or a library change,
// 3 s for a wake, 1 s for becoming active. In both two-event cases the later event's trigger wins.
INSTANTIATE_TEST_SUITE_P(
    Cases, AppDelegateDebounce,
    ::testing::Values(DebounceCase{"ThreePlayerEvents",
                                   {{0, "player"}, {3, "player"}, {6, "player"}},
                                   "music_boundary_hint",
                                   14},
                      DebounceCase{
                          "WakeThenLibrary", {{0, "wake"}, {2, "library"}}, "library_changed", 10},
                      DebounceCase{"LibraryThenWake", {{0, "library"}, {2, "wake"}}, "wake", 5},
                      DebounceCase{"ApplicationActive", {{0, "active"}}, "application_active", 1}),
    [](const auto& info) { return std::string(info.param.name); });

// Once the periodic timer fires, the player's pending request is gone. The 20 s that follow pass
// its 8 s mark without a third trigger.
TEST(AppDelegate, ThePeriodicTimerReplacesAPendingRequest) {
    Shell shell;
    shell.start();
    // Just before the periodic timer fires, a player event asks for a scan in 8 s.
    shell.time.advance(AppDelegate::periodicSeconds - 2);
    shell.settle();
    shell.app->playerInfoChanged(playing("A", "T"));
    // Counted before the periodic scan, to show that scan sends no availability check.
    const size_t availabilityChecks = shell.http.requests("/api/native/capture/ratings").size();
    shell.time.advance(2);
    shell.settle();
    EXPECT_EQ(shell.triggers(), (std::vector<std::string>{"launch", "periodic"}));
    shell.time.advance(20);
    shell.settle();
    EXPECT_EQ(shell.triggers().size(), 2u);
    // The unforced check is not due yet, so it sends nothing new.
    EXPECT_EQ(shell.http.requests("/api/native/capture/ratings").size(), availabilityChecks);
}

// A session is journalled when the next track closes it, and only if a credential is stored at
// that moment.
TEST(AppDelegate, PlayerSessionsAreJournalledOnlyWithAUsableCredential) {
    Shell shell(true);
    shell.start();
    ASSERT_NE(shell.app->playerSessions(), nullptr);
    NonLibrarySessionStore journal(shell.dir.path());
    ASSERT_TRUE(journal.exists());

    // The scan each change asks for runs before the clock moves on.
    auto play = [&](const std::string& track) {
        shell.app->playerInfoChanged(playing("Artist", track));
        shell.time.advance(AppDelegate::playerBoundaryDelay + 1);
        shell.settle();
        shell.time.advance(200 - AppDelegate::playerBoundaryDelay - 1);
        shell.settle();
    };
    // At the end, "One" has been closed while no credential was stored, "Two" and "Three" were
    // closed with one, and "Four" is still open.
    play("One");
    play("Two"); // closes "One" while no credential is stored: dropped
    EXPECT_TRUE(journal.load().sessions.empty());

    shell.credentials.stored = credential("token-1", "acct-1");
    play("Three");
    play("Four");
    std::vector<std::pair<std::string, int64_t>> journalled;
    for (const auto& session : journal.load().sessions)
        journalled.emplace_back(session.track, session.playingMS);
    EXPECT_EQ(journalled,
              (std::vector<std::pair<std::string, int64_t>>{{"Two", 200000}, {"Three", 200000}}));
    EXPECT_EQ(shell.surface.nowPlaying, "Now: Artist \u2013 Four");
}

// Loop plays 200 s before the restart ends it. The 100 s replay that the switch ends is not
// journalled. Other's 50 s are closed by Third. Neither journalled session has an observed
// boundary.
TEST(AppDelegate, AReplayEndsOneSessionAndASwitchStartsOneWithoutBoundary) {
    Shell shell(true);
    shell.credentials.stored = credential("token-1", "acct-1");
    shell.start();
    NonLibrarySessionStore journal(shell.dir.path());
    shell.app->playerInfoChanged(playing("Artist", "Loop"));
    shell.time.advance(200);
    shell.app->playerRestarted(); // the same song from its start
    shell.time.advance(100);
    shell.app->playerSwitched(); // another player: its session has no known start
    shell.app->playerInfoChanged(playing("Artist", "Other"));
    shell.time.advance(50);
    shell.app->playerInfoChanged(playing("Artist", "Third"));
    shell.settle();
    std::vector<std::tuple<std::string, int64_t, bool>> journalled;
    for (const auto& session : journal.load().sessions)
        journalled.emplace_back(session.track, session.playingMS, session.boundaryObserved);
    EXPECT_EQ(journalled, (std::vector<std::tuple<std::string, int64_t, bool>>{
                              {"Loop", 200000, false}, {"Other", 50000, false}}));
}

// Pausing empties the now-playing text and marks the companion as paused at once. The service sees
// the pause only after the main thread runs.
TEST(AppDelegate, PauseAndResume) {
    Shell shell(true);
    shell.credentials.stored = credential("token-1", "acct-1");
    shell.start();
    shell.app->playerInfoChanged(playing("Artist", "One"));
    shell.settle();
    ASSERT_EQ(shell.surface.nowPlaying, "Now: Artist \u2013 One");

    // These effects are visible right away, without settling.
    shell.app->togglePause();
    EXPECT_TRUE(shell.app->status().paused);
    EXPECT_FALSE(shell.app->nowPlaying()->enabled());
    EXPECT_EQ(shell.surface.nowPlaying, "");
    EXPECT_TRUE(shell.surface.companion->capturePaused);
    shell.settle();
    EXPECT_TRUE(shell.app->service()->status().paused);
    // The open session was discarded: resuming and changing track journals nothing.
    shell.app->togglePause();
    EXPECT_TRUE(shell.app->nowPlaying()->enabled());
    shell.app->playerInfoChanged(playing("Artist", "Two"));
    shell.settle();
    EXPECT_TRUE(NonLibrarySessionStore(shell.dir.path()).load().sessions.empty());
    EXPECT_FALSE(shell.surface.statuses.back().status.paused);
}

// Answer 1 picks the second button, Cancel, and leaves the credential in place. Answer 0 confirms
// the disconnect.
TEST(AppDelegate, DisconnectingThisMac) {
    Shell shell;
    shell.credentials.stored = credential("token-1", "acct-1", "me@example.com");
    shell.start();
    const std::string installID = shell.app->status().installID;

    shell.alerts.answers = {1}; // Cancel
    shell.app->forgetMac();
    EXPECT_EQ(shell.alerts.shown.back(),
              (Alert{"Disconnect this computer?",
                     "This disconnects the account and removes the local capture baseline and "
                     "pending uploads. The next scan starts a new forward-only baseline.",
                     {"Disconnect Computer", "Cancel"}}));
    EXPECT_TRUE(shell.credentials.stored);

    shell.alerts.answers = {0};
    shell.app->forgetMac();
    shell.settle();
    EXPECT_FALSE(shell.credentials.stored);
    const auto disconnects = shell.http.requests("/api/native/capture/mac/disconnect");
    ASSERT_EQ(disconnects.size(), 1u);
    EXPECT_EQ(disconnects[0].method, "POST");
    EXPECT_FALSE(shell.app->nowPlaying()->enabled());
    // After the disconnect the service has a new install ID, no last scan, and no connection.
    const CaptureServiceStatus after = shell.app->service()->status();
    EXPECT_NE(after.installID, installID);
    EXPECT_FALSE(after.lastScanAt);
    EXPECT_FALSE(after.connected);
    EXPECT_EQ(shell.alerts.shown.size(), 2u);
}

// The disconnect request still carries the old bearer token. Because the key store reports that it
// kept the credential, the last alert is the locked-store text.
TEST(AppDelegate, DisconnectingWhileTheKeyStoreStaysLockedSaysSo) {
    Shell shell;
    shell.credentials.stored = credential("token-1", "acct-1");
    shell.credentials.keepOnForget = true;
    shell.start();
    shell.alerts.answers = {0};
    shell.app->forgetMac();
    shell.settle();
    const auto disconnects = shell.http.requests("/api/native/capture/mac/disconnect");
    ASSERT_EQ(disconnects.size(), 1u);
    const auto& headers = disconnects[0].headers;
    EXPECT_NE(std::find(headers.begin(), headers.end(),
                        std::pair<std::string, std::string>{"Authorization", "Bearer token-1"}),
              headers.end());
    EXPECT_EQ(shell.alerts.shown.back(),
              (Alert{"Quillabrenta for Linux", AppDelegate::lockedKeyStoreText, {}}));
}

// The key store's unavailability text becomes the status's last error and appears in the
// diagnostics.
TEST(AppDelegate, AKeyStoreThatDoesNotAnswerIsTheLastErrorShown) {
    Shell shell;
    shell.credentials.unavailableBecause = "The key store is not answering.";
    shell.start();
    EXPECT_EQ(shell.surface.statuses.back().status.lastError, "The key store is not answering.");
    EXPECT_NE(shell.app->diagnosticsText().find("Last error: The key store is not answering."),
              std::string::npos);
}

TEST(AppDelegate, AdoptingACredential) {
    Shell shell;
    shell.credentials.stored = credential("token-1", "acct-1");
    // Two queued payloads and the launch scan's first report, which the service cannot take now.
    CaptureRuntimeStore store(shell.dir.path());
    CaptureRuntimeState seeded = store.load();
    for (int i = 0; i < 2; ++i)
        seeded.pending.push_back(pendingPayload("p" + std::to_string(i), i));
    store.save(seeded);
    shell.http.answer("/api/native/capture/reconcile", {503, "{}", ""});
    shell.start();
    ASSERT_EQ(shell.app->service()->status().pending, 3);

    // Same account, or no account on one side: saved without a question.
    shell.app->applyNewCredential(credential("token-2", "acct-1"));
    shell.app->applyNewCredential(credential("token-3", ""));
    EXPECT_TRUE(shell.alerts.shown.empty());
    EXPECT_EQ(shell.credentials.stored->token, "token-3");
    // Puts acct-1 back, because token-3 was saved with an empty account.
    shell.credentials.stored = credential("token-3", "acct-1");

    const Alert question{"Switch Quillabrenta account?",
                         "This computer has 3 pending play(s) queued for the previous account. "
                         "Switching accounts discards them and starts a fresh capture baseline "
                         "for the new account.",
                         {"Switch Account", "Cancel"}};
    // Cancelling leaves both the stored credential and the three pending uploads untouched.
    shell.alerts.answers = {1};
    shell.app->applyNewCredential(credential("token-4", "acct-2"));
    EXPECT_EQ(shell.alerts.shown, std::vector<Alert>{question});
    EXPECT_EQ(shell.credentials.stored->token, "token-3");
    EXPECT_EQ(shell.app->service()->status().pending, 3);

    shell.alerts.answers = {0};
    // Confirming the switch stores the new credential and discards every pending upload.
    shell.app->applyNewCredential(credential("token-4", "acct-2"));
    shell.settle();
    EXPECT_EQ(shell.credentials.stored->token, "token-4");
    EXPECT_EQ(shell.app->service()->status().pending, 0);

    // Back again with nothing pending: the other text.
    shell.alerts.answers = {1};
    shell.app->applyNewCredential(credential("token-5", "acct-1"));
    EXPECT_EQ(shell.alerts.shown.back().informativeText,
              "This computer was connected to a different Quillabrenta account. Switching starts a "
              "fresh capture baseline for the new account.");

    // A refused save shows the storage alert.
    shell.credentials.refuseSaves = true;
    shell.app->applyNewCredential(credential("token-6", "acct-2"));
    EXPECT_EQ(
        shell.alerts.shown.back(),
        (Alert{"Quillabrenta for Linux", "Could not store the capture credential securely.", {}}));
}

// Covers a bad callback, an expired code, and a good exchange.
TEST(AppDelegate, PairingCallbacks) {
    Shell shell;
    shell.start();
    // Neither URL is a valid pairing callback, and only one alert results from the two together.
    shell.app->openURLs({"https://elsewhere.example/?code=1",
                         "quillabrenta-capture://other?code=1&base_url=https%3A%2F%2Fsvc.example"});
    shell.settle();
    EXPECT_EQ(shell.alerts.shown,
              (std::vector<Alert>{
                  {"Quillabrenta for Linux", "Quillabrenta returned an invalid connection.", {}}}));

    // A 410 answer to the exchange shows the expired-or-used text.
    shell.http.answer("/api/native/capture/mac/exchange", {410, "{}", ""});
    shell.app->openURLs(
        {"quillabrenta-capture://auth?code=old&base_url=https%3A%2F%2Fsvc.example"});
    shell.settle();
    EXPECT_EQ(shell.alerts.shown.back().informativeText,
              "The connection expired or was already used.");

    shell.http.answer("/api/native/capture/mac/exchange",
                      {200,
                       R"({"ok":true,"token":"fresh","base_url":"https://svc.example",)"
                       R"("account_id":"acct-9","account_email":"me@example.com"})",
                       ""});
    shell.app->openURLs(
        {"quillabrenta-capture://auth?code=good&base_url=https%3A%2F%2Fsvc.example"});
    shell.settle();
    ASSERT_TRUE(shell.credentials.stored);
    EXPECT_EQ(shell.credentials.stored->token, "fresh");
    // The successful exchange adds no third alert.
    EXPECT_EQ(shell.alerts.shown.size(), 2u);
    const auto exchanges = shell.http.requests("/api/native/capture/mac/exchange");
    // The exchange body carries the code and this install's ID.
    EXPECT_EQ(Json::parse(exchanges.back().body),
              (Json{{"code", "good"}, {"install_id", shell.app->status().installID}}));
    EXPECT_TRUE(shell.app->status().connected);
}

// A listener with Rhythmbox, Strawberry, Elisa from Flatpak and an old export: the diagnostics
// name every library the first pass read, where it was found and how many songs it gave.
TEST(AppDelegate, TheDiagnosticsNameEveryLibraryWithItsSongs) {
    // UTC and the C locale make the formatted last-scan time the same on every machine.
    ScopedEnvironment utc;
    utc.set("TZ", "UTC");
    ::tzset();
    QLocale::setDefault(QLocale::c());
    TemporaryHome home;
    const ListenersLibraries libraries(home.path());
    const auto& [rhythmbox, strawberry, elisa, exported] = libraries;
    saveRhythmdb(rhythmbox, rhythmboxSong("One", "Band", "file:///m/one.flac") +
                                rhythmboxSong("Two", "Band", "file:///m/two.flac"));
    StrawberryDatabase(strawberry)
        .add({.url = "file:///m/three.flac", .title = "Three", .artist = "Band", .playCount = 3});
    ElisaDatabase(elisa).add("file:///m/one.flac", "One", "Band");
    std::filesystem::copy_file(sourceDir() / "samples/Library.xml", exported);

    // The real scanner replaces the fake library, so the worker reads the four libraries set up
    // under the temporary home.
    const auto scanner = makeLibraryScanner();
    Shell shell(false, "/usr/bin/quillabrenta", scanner.get());
    shell.start();
    shell.app->copyDiagnostics();
    // Each library line gives the kind of library, its path and its song count. The copied export
    // sample accounts for the 11 songs.
    EXPECT_EQ(shell.desktop.clipboard,
              "Quillabrenta for Linux diagnostics\nApp version: 1.0.0 (7)\n"
              "Linux: Debian GNU/Linux 12, kernel 6.1\nInstall ID: " +
                  shell.app->status().installID +
                  "\nPaired: no\nLaunch at login: off\nLast scan: 22:13:20\nLast upload: Never"
                  "\nPending: 1\nLibrary: Rhythmbox library " +
                  rhythmbox.string() + ": 2 songs\nLibrary: Strawberry library " +
                  strawberry.string() + ": 1 song\nLibrary: Elisa library " + elisa.string() +
                  ": 1 song\nLibrary: Library.xml export " + exported.string() +
                  ": 11 songs\nPlayer: org.mpris.MediaPlayer2.vlc (VLC media player): followed, "
                  "its desktop entry vlc is an audio player");
}

TEST(AppDelegate, MenuCommands) {
    ScopedEnvironment utc;
    utc.set("TZ", "UTC");
    ::tzset();
    QLocale::setDefault(QLocale::c());
    Shell shell;
    shell.start();
    shell.app->connectAccount();
    shell.app->openQuillabrenta();
    EXPECT_EQ(shell.desktop.opened,
              (std::vector<std::string>{
                  base + "/native/mac-capture/connect?install_id=" + shell.app->status().installID,
                  base + "/live"}));

    shell.app->toggleLaunchAtLogin();
    EXPECT_TRUE(shell.loginItem.registered);
    EXPECT_TRUE(shell.surface.statuses.back().launchAtLogin);
    // With failure set, the second toggle shows an alert carrying the error text and leaves launch
    // at login on.
    shell.loginItem.failure = "permission denied: /home/u/.config/autostart";
    shell.app->toggleLaunchAtLogin();
    EXPECT_EQ(shell.alerts.shown.back().informativeText,
              "Could not change Launch at login: permission denied: /home/u/.config/autostart");
    EXPECT_TRUE(shell.surface.statuses.back().launchAtLogin);

    shell.app->copyDiagnostics();
    const std::string installID = shell.app->status().installID;
    EXPECT_EQ(shell.desktop.clipboard,
              "Quillabrenta for Linux diagnostics\nApp version: 1.0.0 (7)\n"
              "Linux: Debian GNU/Linux 12, kernel 6.1\nInstall ID: " +
                  installID +
                  "\nPaired: no\nLaunch at login: on\nLast scan: 22:13:20"
                  // The first scan's report waits for an account; the library lines tell which.
                  "\nLast upload: Never\nPending: 1\nLibrary: Rhythmbox library /m/rhythmdb.xml"
                  "\nLibrary: Elisa library /m/elisaDatabase.db\nPlayer: "
                  "org.mpris.MediaPlayer2.vlc (VLC media player): followed, its desktop entry vlc "
                  "is an audio player");

    // Clicking the status item shows the popover. Opening the operational menu closes it first.
    shell.app->statusItemClicked();
    EXPECT_TRUE(shell.surface.popover);
    shell.app->showOperationalMenu();
    EXPECT_FALSE(shell.surface.popover);
    EXPECT_EQ(shell.surface.menus, 1);
    shell.app->quit();
    EXPECT_TRUE(shell.host.terminated);
}

// A 401 answer to the launch reconcile makes the app forget the stored credential and report
// itself disconnected.
TEST(AppDelegate, ARejectedCredentialIsForgotten) {
    Shell shell;
    shell.credentials.stored = credential("token-1", "acct-1");
    shell.http.answer("/api/native/capture/reconcile", {401, "{}", ""});
    shell.start();
    EXPECT_FALSE(shell.credentials.stored);
    EXPECT_FALSE(shell.app->service()->status().connected);
}

} // namespace
