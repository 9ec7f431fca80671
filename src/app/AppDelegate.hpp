#pragma once

#include "app/Alerting.hpp"
#include "app/ApplicationHost.hpp"

#include "app/ClipboardWriting.hpp"
#include "app/DiagnosticsText.hpp"
#include "app/PlatformWords.hpp"
#include "app/ShellCommands.hpp"
#include "app/ShellSurface.hpp"
#include "app/TimerStarting.hpp"
#include "app/UrlOpening.hpp"
#include "core/account/CredentialStoring.hpp"
#include "core/account/PairingClient.hpp"
#include "core/common/Clock.hpp"
#include "core/common/HttpSending.hpp"
#include "core/common/LoginItemRegistering.hpp"
#include "core/companion/CompanionContextClient.hpp"
#include "core/companion/CompanionRefreshCoordinator.hpp"
#include "core/companion/HttpCompanionContextTransport.hpp"
#include "core/nowplaying/HttpNowPlayingTransport.hpp"
#include "core/nowplaying/NowPlayingObserver.hpp"
#include "core/nowplaying/NowPlayingUploader.hpp"
#include "core/player/PlayerSessionAccumulator.hpp"
#include "core/ratings/HttpRatingsTransport.hpp"
#include "core/service/CaptureController.hpp"
#include "core/service/HttpReconcileTransport.hpp"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qb::app {

// The application's logic around its components: creates each of them once, wires their
// callbacks, turns desktop events into debounced scan requests, runs the timers, handles the
// pairing callback and carries out the user's commands. Main thread only, except where a
// handler says otherwise. Every platform service arrives through the environment, so the
// whole shell runs in tests without a desktop; DesktopApplication gives it the real ones.
class AppDelegate : public std::enable_shared_from_this<AppDelegate>, public ShellCommands {
  public:
    static constexpr const char* alertTitle = words.product;
    static constexpr const char* executableMissingText =
        "Could not locate the signed capture executable.";
    static constexpr const char* lockedKeyStoreText =
        "The key store stayed locked, so the old connection is still in it. Quillabrenta will "
        "not use it again.";
    static constexpr double periodicSeconds = 1200;
    static constexpr double libraryChangedDelay = 8;
    static constexpr double playerBoundaryDelay = 8;
    static constexpr double wakeDelay = 3;
    static constexpr double applicationActiveDelay = 1;

    struct Environment {
        std::filesystem::path stateDirectory;
        std::optional<std::filesystem::path> executable; // absent: it could not be found
        std::function<std::shared_ptr<CaptureWorkerRunning>(const std::filesystem::path& executable,
                                                            const std::filesystem::path& directory)>
            makeWorker;
        // The state directory's lock, which the workers take too.
        std::shared_ptr<StateLocking> stateLock;
        HttpSending& http;
        CredentialStoring& credentials;
        PlayerRunningChecking& player;
        TimerStarting& timers;
        RepeatingTimerStarting& heartbeat;
        Executor mainExecutor;
        Alerting& alerts;
        UrlOpening& browser;
        ClipboardWriting& clipboard;
        LoginItemRegistering& loginItem;
        ShellSurface& surface;
        ApplicationHost& host;
        bool playerCaptureEnabled = false;
        std::string productionBaseURL;
        DiagnosticsFacts facts; // launchAtLogin is read afresh
        WallClock clock = systemWallTime;
        UptimeClock uptime = systemUptime;
        std::string playerIdentifier = NowPlayingObserver::musicPlayerIdentifier;
    };

    static std::shared_ptr<AppDelegate> create(Environment environment);

    // The start-up sequence; the application then runs until terminated.
    void start();
    bool started() const { return service_ != nullptr; }

    // Desktop events.
    void libraryChanged();
    void playerInfoChanged(const PlayerInfo& info);
    void playerQuit(const std::string& identifier);
    // Another player is followed now: its session did not start at a boundary anybody saw.
    void playerSwitched();
    // The followed player started its song over: one play ended, another begins.
    void playerRestarted();
    void didWake();
    void applicationBecameActive() override;
    void openURLs(const std::vector<std::string>& urls);

    // ShellCommands: the user's.
    void scanNow() override;
    void openQuillabrenta() override;
    void togglePause() override;
    void toggleLaunchAtLogin() override;
    void connectAccount() override;
    void forgetMac() override;
    void copyDiagnostics() override;
    void quit() override;
    void statusItemClicked() override;
    void showOperationalMenu() override;

    void applyNewCredential(const UploadCredential& credential);
    void render(const CaptureServiceStatus& status);
    void refreshCompanionState();
    std::string diagnosticsText() const;

    const CaptureServiceStatus& status() const { return status_; }
    const std::shared_ptr<CaptureController>& service() const { return service_; }
    const std::shared_ptr<NowPlayingObserver>& nowPlaying() const { return nowPlaying_; }
    PlayerSessionAccumulator* playerSessions() const { return playerSessions_.get(); }

  private:
    explicit AppDelegate(Environment environment);

    // The controller with its worker and transports, and the player-session journal.
    void startCapture();
    // The player's observer and the reports of what plays.
    void startNowPlaying();
    // The companion's context and receipts, fed by what plays and what was uploaded.
    void startCompanion();
    CaptureController::CredentialProvider credentialProvider();

    void registerPeriodicTimer();
    void scheduleScan(const std::string& trigger, double delay);
    void sampleChanged(const std::optional<MusicPlayerInfoSample>& sample);
    void credentialRejected();
    void backfillAccountEmailIfNeeded();
    void handleExchange(PairingClient::ExchangeResult result);
    // The stored credential's e-mail; empty without one.
    std::string accountEmail() const;
    bool usableCredentialStored() const;
    void renderStatusView();
    // The status as shown: with the key store's trouble as the last error.
    CaptureServiceStatus shownStatus() const;
    void alert(const std::string& text);
    // The last rendered install ID, so that a report need not wait for a running scan.
    std::string installID();
    // Posts to the main thread while this object exists.
    void onMain(std::function<void(AppDelegate&)> task);

    Environment env_;
    PairingClient pairing_;
    std::shared_ptr<CaptureController> service_;

    std::unique_ptr<HttpNowPlayingTransport> nowPlayingTransport_;
    std::shared_ptr<NowPlayingUploader> nowPlayingUploader_;
    std::shared_ptr<NowPlayingObserver> nowPlaying_;
    std::unique_ptr<HttpCompanionContextTransport> companionTransport_;
    std::shared_ptr<CompanionContextClient> companionContext_;
    CompanionRefreshCoordinator refreshCoordinator_;
    std::unique_ptr<PlayerSessionAccumulator> playerSessions_;
    std::unique_ptr<Timer> periodicTimer_;
    std::unique_ptr<Timer> debounceTimer_;
    CaptureServiceStatus status_;
    std::string nowPlayingText_;
};

} // namespace qb::app
