/*
 * Ties the desktop application together: it builds the capture controller, the now-playing
 * observer and uploader, and the companion context client in start, in that order, and then turns
 * desktop events into debounced scan requests and account changes into resets and credential
 * notices. Callbacks from these components hold only a weak reference and move their work to the
 * main executor through onMain, so none of them keeps the delegate alive. status_ holds the last
 * status received from the controller; rendering, pause state and the install ID are read from it.
 * Event handlers do nothing until started() holds, because the members they use are created during
 * start.
 */
#include "app/AppDelegate.hpp"

#include "core/account/AccountEmailBackfill.hpp"
#include "core/account/AccountSwitchPolicy.hpp"
#include "core/common/ServiceEndpoints.hpp"

namespace qb::app {

namespace {
// Request timeouts, in seconds, one for each HTTP transport.
constexpr double reconcileTimeoutSeconds = 20;
constexpr double ratingsTimeoutSeconds = 30;
constexpr double nowPlayingTimeoutSeconds = 10;
constexpr double companionTimeoutSeconds = 10;
} // namespace

// Always owned by a shared_ptr, which the weak_from_this calls in the callbacks need.
std::shared_ptr<AppDelegate> AppDelegate::create(Environment environment) {
    return std::shared_ptr<AppDelegate>(new AppDelegate(std::move(environment)));
}

// No I/O here: the start-up does it, in its order.
AppDelegate::AppDelegate(Environment environment)
    : env_(std::move(environment)), pairing_(env_.http, env_.productionBaseURL, env_.clock),
      refreshCoordinator_(env_.clock) {}

// The task runs only if the delegate still exists when the executor gets to it; otherwise it is
// dropped.
void AppDelegate::onMain(std::function<void(AppDelegate&)> task) {
    env_.mainExecutor([weak = weak_from_this(), task = std::move(task)] {
        if (auto self = weak.lock()) task(*self);
    });
}

void AppDelegate::start() {
    // Without the executable no worker can be made, so the application alerts and quits before
    // creating anything.
    if (!env_.executable) {
        alert(executableMissingText);
        env_.host.terminate();
        return;
    }
    // The order matters: startCapture creates service_, startNowPlaying creates the observer and
    // uploader, and startCompanion attaches callbacks to both. Triggers are registered only after
    // that, so no handler finds a missing member.
    startCapture();
    startNowPlaying();
    startCompanion();
    // The surface exists already; from here the desktop's events reach the handlers below.
    env_.host.registerTriggers();
    registerPeriodicTimer();

    // The first render fills status_, so the paused flag read next comes from the controller.
    render(service_->status());

    nowPlaying_->setEnabled(!status_.paused);
    nowPlaying_->start();

    // The launch scan and the first ratings check start only after the view shows the stored
    // status.
    service_->scan("launch", false);
    service_->refreshRatingsAvailability(true);
    backfillAccountEmailIfNeeded();
}

// Loads the credential again on each call, so a credential saved or cleared later is seen by the
// next request. Once the delegate is gone, it yields nothing.
CaptureController::CredentialProvider AppDelegate::credentialProvider() {
    return [weak = weak_from_this()]() -> std::optional<UploadCredential> {
        if (auto self = weak.lock()) return self->env_.credentials.load();
        return std::nullopt;
    };
}

void AppDelegate::startCapture() {
    CaptureController::Options options;
    options.stateDirectory = env_.stateDirectory;
    // Dereferences the executable, which start has already checked.
    options.worker = env_.makeWorker(*env_.executable, env_.stateDirectory);
    options.stateLock = env_.stateLock;
    options.transport =
        std::make_shared<HttpReconcileTransport>(env_.http, reconcileTimeoutSeconds);
    options.ratingsTransport =
        std::make_shared<HttpRatingsTransport>(env_.http, ratingsTimeoutSeconds);
    options.credentialProvider = credentialProvider();
    options.mainExecutor = env_.mainExecutor;
    options.clock = env_.clock;
    service_ = CaptureController::make(std::move(options));
    std::weak_ptr<AppDelegate> weak = weak_from_this();

    // The controller already delivers on the main executor.
    service_->setOnStatusChange([weak](const CaptureServiceStatus& status) {
        if (auto self = weak.lock()) self->render(status);
    });

    // The session accumulator exists only while player capture is enabled; every later use checks
    // for it.
    if (env_.playerCaptureEnabled) {
        playerSessions_ = std::make_unique<PlayerSessionAccumulator>();
        service_->prepareNonLibrarySessions();
    } else {
        service_->discardNonLibrarySessions(); // a disabled feature leaves no journal behind
    }

    service_->setOnCredentialRejected([weak] {
        if (auto self = weak.lock()) self->credentialRejected();
    });
}

void AppDelegate::startNowPlaying() {
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    // The uploader is given a reference to this transport, which is kept in a member of this
    // object.
    nowPlayingTransport_ =
        std::make_unique<HttpNowPlayingTransport>(env_.http, nowPlayingTimeoutSeconds);
    nowPlayingUploader_ =
        NowPlayingUploader::create(*nowPlayingTransport_, credentialProvider(), env_.clock);
    nowPlaying_ = NowPlayingObserver::create(
        *nowPlayingUploader_,
        [weak]() -> std::string {
            if (auto self = weak.lock()) return self->installID();
            return {};
        },
        env_.player, env_.heartbeat, env_.clock, env_.playerIdentifier);

    nowPlaying_->setOnNowPlayingChange([weak](const std::string& text) {
        if (auto self = weak.lock()) {
            // An empty text clears the shown line; any other text gets the "Now: " prefix.
            self->nowPlayingText_ = text.empty() ? "" : "Now: " + text;
            self->env_.surface.showNowPlaying(self->nowPlayingText_);
        }
    });
}

void AppDelegate::startCompanion() {
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    companionTransport_ =
        std::make_unique<HttpCompanionContextTransport>(env_.http, companionTimeoutSeconds);
    companionContext_ = CompanionContextClient::create(*companionTransport_, credentialProvider(),
                                                       env_.mainExecutor, env_.clock);
    companionContext_->setOnContextChange([weak](const std::optional<CompanionContext>&) {
        if (auto self = weak.lock()) self->refreshCompanionState();
    });
    companionContext_->setOnReceiptChange([weak](const std::optional<CompanionCaptureReceipt>&) {
        if (auto self = weak.lock()) self->refreshCompanionState();
    });

    // Wired here and not in startNowPlaying because the handler feeds companionContext_, which
    // exists only now.
    nowPlaying_->setOnSampleChange([weak](const std::optional<MusicPlayerInfoSample>& sample) {
        if (auto self = weak.lock()) self->sampleChanged(sample);
    });

    // Whatever thread this arrives on, the refresh coordinator is touched only inside onMain.
    nowPlayingUploader_->setOnAccepted([weak](const std::string& artist, const std::string& track) {
        auto self = weak.lock();
        if (!self) return;
        self->onMain([artist, track](AppDelegate& app) {
            if (auto request = app.refreshCoordinator_.publishAccepted(artist, track))
                app.companionContext_->refresh(request->artist, request->track, request->since);
        });
    });
}

void AppDelegate::registerPeriodicTimer() {
    // Every periodicSeconds, an undelayed scan request and a ratings check with false.
    periodicTimer_ = env_.timers.start(periodicSeconds, true, [this] {
        scheduleScan("periodic", 0);
        service_->refreshRatingsAvailability(false);
    });
}

// One pending request at most: a later one replaces an earlier one, trigger included. The
// controller then applies its minimum interval and trailing scan.
void AppDelegate::scheduleScan(const std::string& trigger, double delay) {
    // Dropping the old timer cancels its request. For example, a library change followed by a wake
    // within the delay yields a single "wake" scan after wakeDelay.
    debounceTimer_.reset();
    debounceTimer_ = env_.timers.start(delay, false, [this, trigger] {
        // Cleared before scanning, so no request counts as pending while the scan runs.
        debounceTimer_.reset();
        service_->scan(trigger, false);
    });
}

void AppDelegate::libraryChanged() {
    if (started()) scheduleScan("library_changed", libraryChangedDelay);
}

void AppDelegate::playerInfoChanged(const PlayerInfo& info) {
    if (!started()) return;
    nowPlaying_->playerInfoChanged(info);
    scheduleScan("music_boundary_hint", playerBoundaryDelay);
}

void AppDelegate::playerQuit(const std::string& identifier) {
    if (!started()) return;
    nowPlaying_->runningApplicationTerminated(identifier);
    scheduleScan("music_boundary_hint", playerBoundaryDelay);
}

void AppDelegate::playerSwitched() {
    // Not guarded by started(): it only drops whatever session the accumulator holds.
    if (playerSessions_) playerSessions_->discard();
}

void AppDelegate::playerRestarted() {
    if (!started() || !playerSessions_) return;
    const std::optional<MusicPlayerInfoSample>& current = nowPlaying_->current();
    if (!current) return;
    // A stop and the same song again, as the accumulator would have seen them.
    const MusicPlayerInfoSample sample = *current;
    sampleChanged(std::nullopt);
    sampleChanged(sample);
    scheduleScan("music_boundary_hint", playerBoundaryDelay);
}

void AppDelegate::didWake() {
    if (started()) scheduleScan("wake", wakeDelay);
}

void AppDelegate::applicationBecameActive() {
    if (started()) scheduleScan("application_active", applicationActiveDelay);
}

// The accumulator sees the sample at once, on the caller's thread; the companion refresh is posted
// to the main executor.
void AppDelegate::sampleChanged(const std::optional<MusicPlayerInfoSample>& sample) {
    if (playerSessions_) {
        // Returns a record when the sample closes a session, stamped with both the wall clock and
        // the uptime.
        std::optional<PlayerSessionRecord> record =
            playerSessions_->observe(sample, env_.clock(), env_.uptime());
        // Without a usable credential nobody could receive it.
        if (record && usableCredentialStored()) service_->recordPlayerSession(std::move(*record));
    }
    // Empty artist and track stand for no sample.
    const std::string artist = sample ? sample->artist : "";
    const std::string track = sample ? sample->track : "";
    onMain([artist, track](AppDelegate& app) {
        if (auto request = app.refreshCoordinator_.trackChanged(artist, track))
            app.companionContext_->refresh(request->artist, request->track, request->since);
        app.refreshCompanionState();
    });
}

// On the controller's work queue: only the key store and asynchronous calls.
void AppDelegate::credentialRejected() {
    // Drops the unfinished session and the rejected credential, then tells both uploaders to read
    // the credential again.
    if (playerSessions_) playerSessions_->discard();
    env_.credentials.clear();
    service_->noteCredentialChanged();
    nowPlayingUploader_->noteCredentialChanged();
}

// Prefers the install ID from the last status; asks the controller while that is empty, as before
// the first status or after a reset clears it.
std::string AppDelegate::installID() {
    if (!status_.installID.empty()) return status_.installID;
    return service_->installID();
}

std::string AppDelegate::accountEmail() const {
    const std::optional<UploadCredential> credential = env_.credentials.load();
    return credential ? credential->accountEmail : "";
}

bool AppDelegate::usableCredentialStored() const {
    const std::optional<UploadCredential> credential = env_.credentials.load();
    return credential && credential->isUsable();
}

void AppDelegate::alert(const std::string& text) {
    env_.alerts.show({alertTitle, text, {}});
}

// The previous status is kept to detect changes: a new scan time notifies the host, and a new
// upload time triggers a confirmation check.
void AppDelegate::render(const CaptureServiceStatus& status) {
    const CaptureServiceStatus previous = std::exchange(status_, status);
    if (status_.lastScanAt != previous.lastScanAt) env_.host.libraryScanned();
    if (status_.lastUploadAt && previous.lastUploadAt != status_.lastUploadAt) {
        if (auto request = refreshCoordinator_.currentConfirmationCheck())
            companionContext_->refresh(request->artist, request->track, request->since);
    }
    renderStatusView();
    refreshCompanionState();
}

void AppDelegate::renderStatusView() {
    const std::string email = accountEmail();
    env_.surface.showStatus({shownStatus(), email, env_.loginItem.isRegistered()});
}

// Works on a copy, so the key store's reason replaces lastError only on screen, never in status_.
CaptureServiceStatus AppDelegate::shownStatus() const {
    CaptureServiceStatus shown = status_;
    // Not connected, and why: the key store keeps the credential from us.
    if (std::string why = env_.credentials.unavailability(); !why.empty())
        shown.lastError = std::move(why);
    return shown;
}

void AppDelegate::refreshCompanionState() {
    // Before start, nowPlaying_ and companionContext_ have not been created.
    if (!started()) return;
    env_.surface.showCompanion(CompanionViewState::build(
        status_, nowPlaying_->current(), accountEmail(), companionContext_->currentContext(),
        companionContext_->currentReceipt(), env_.clock()));
}

std::string AppDelegate::diagnosticsText() const {
    DiagnosticsFacts facts = env_.facts;
    facts.launchAtLogin = env_.loginItem.isRegistered();
    facts.libraries = env_.host.libraryDescriptions();
    facts.players = env_.host.playerDescriptions();
    return app::diagnosticsText(shownStatus(), facts);
}

void AppDelegate::openURLs(const std::vector<std::string>& urls) {
    // A URL counts only if it starts with the callback scheme and a colon; rfind from position 0
    // tests exactly that prefix.
    const std::string prefix = std::string(PairingClient::callbackScheme) + ":";
    for (const std::string& url : urls) {
        if (url.rfind(prefix, 0) != 0) continue;
        std::weak_ptr<AppDelegate> weak = weak_from_this();
        // The exchange answers on its own schedule; the result is handled on the main executor,
        // and only while the delegate still exists.
        pairing_.exchange(url, installID(), [weak](PairingClient::ExchangeResult result) {
            auto self = weak.lock();
            if (!self) return;
            self->onMain([result = std::move(result)](AppDelegate& app) mutable {
                app.handleExchange(std::move(result));
            });
        });
    }
}

void AppDelegate::handleExchange(PairingClient::ExchangeResult result) {
    // An error is shown as an alert; anything else is the new credential.
    if (const auto* error = std::get_if<PairingError>(&result)) {
        alert(error->description);
        return;
    }
    applyNewCredential(std::get<UploadCredential>(result));
}

void AppDelegate::applyNewCredential(const UploadCredential& credential) {
    const std::optional<UploadCredential> previous = env_.credentials.load();
    // A different account must be confirmed. The wording depends on whether plays are still
    // pending, and any answer other than the first button leaves everything as it was.
    if (AccountSwitchPolicy::isAccountSwitch(previous, credential)) {
        const int64_t pending = service_->status().pending;
        const std::string text =
            pending < 1 ? std::string(words.ThisOne) +
                              " was connected to a different Quillabrenta account. Switching "
                              "starts a fresh capture baseline for the new account."
                        : std::string(words.ThisOne) + " has " + std::to_string(pending) +
                              " pending play(s) queued for the previous account. Switching "
                              "accounts discards them and starts a fresh capture baseline for "
                              "the new account.";
        if (env_.alerts.show(
                {"Switch Quillabrenta account?", text, {"Switch Account", "Cancel"}}) != 0)
            return;
        if (playerSessions_) playerSessions_->discard();
        try {
            // A failed reset alerts and stops before the new credential is saved.
            service_->reset();
        } catch (const std::exception& error) {
            alert(error.what());
            return;
        }
        status_.installID.clear(); // a reset makes a new one
        if (playerSessions_) service_->prepareNonLibrarySessions();
        refreshCoordinator_.reset();
    }
    // If saving fails, no component is told and the previous state stays.
    if (!env_.credentials.save(credential)) {
        alert("Could not store the capture credential securely.");
        return;
    }
    // After saving, every component reads the credential again, the now-playing observer follows
    // the pause state, and the queue is drained.
    service_->noteCredentialChanged();
    nowPlayingUploader_->noteCredentialChanged();
    nowPlaying_->setEnabled(!status_.paused);
    companionContext_->noteAccountChanged();
    service_->drain();
}

void AppDelegate::backfillAccountEmailIfNeeded() {
    const std::optional<UploadCredential> stored = env_.credentials.load();
    // The request is made with the credential stored now; credentialToSave gets both that
    // credential and the one stored when the answer arrives.
    if (!accountEmailBackfill::isNeeded(stored)) return;
    const UploadCredential requested = *stored;
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    pairing_.fetchIdentity(requested, [weak, requested](std::optional<std::string> email) {
        auto self = weak.lock();
        // A missing or empty address changes nothing.
        if (!self || !email || email->empty()) return;
        self->onMain([requested, email](AppDelegate& app) {
            auto update = accountEmailBackfill::credentialToSave(requested, email,
                                                                 app.env_.credentials.load());
            // Only the e-mail changed. A status read now could be newer than snapshots still on
            // their way here, which would then be rendered after it, out of order.
            if (update && app.env_.credentials.save(*update)) {
                app.renderStatusView();
                app.refreshCompanionState();
            }
        });
    });
}

void AppDelegate::scanNow() {
    service_->scan("manual", true);
}

void AppDelegate::openQuillabrenta() {
    env_.browser.open(pairing_.productionBaseURL() + endpoints::livePagePath);
}

void AppDelegate::togglePause() {
    // Pausing drops the unfinished session; resuming enables now-playing again. status_.paused is
    // set here, so the view changes before the controller sends its next status.
    const bool paused = status_.paused;
    if (!paused && playerSessions_) playerSessions_->discard();
    service_->setPaused(!paused);
    nowPlaying_->setEnabled(paused);
    status_.paused = !paused;
    renderStatusView();
    refreshCompanionState();
}

void AppDelegate::toggleLaunchAtLogin() {
    try {
        // Flips the registration; on failure the alert names the error, and the view is redrawn
        // either way.
        env_.loginItem.setRegistered(!env_.loginItem.isRegistered());
    } catch (const std::exception& error) {
        alert(std::string("Could not change Launch at login: ") + error.what());
    }
    renderStatusView();
}

void AppDelegate::connectAccount() {
    // If no URL can be built, the browser is not opened.
    const std::optional<std::string> url = pairing_.connectURL(installID());
    if (!url) {
        alert("Could not build the Quillabrenta connection URL.");
        return;
    }
    env_.browser.open(*url);
}

void AppDelegate::forgetMac() {
    // Answer 0 is the first button, Disconnect; any other answer changes nothing.
    const size_t answer = env_.alerts.show(
        {std::string("Disconnect ") + words.thisOne + "?",
         "This disconnects the account and removes the local capture baseline and pending "
         "uploads. The next scan starts a new forward-only baseline.",
         {std::string("Disconnect ") + words.computer, "Cancel"}});
    if (answer != 0) return;
    // Read even from a locked key store (the user may be asked to unlock it), so that the
    // service hears of it; refused from now on even where it cannot be deleted.
    const ForgottenCredential forgotten = env_.credentials.forget();
    // The server is told of the disconnect only when the forgotten credential is usable.
    if (forgotten.credential && forgotten.credential->isUsable())
        pairing_.disconnect(*forgotten.credential);
    if (playerSessions_) playerSessions_->discard();
    // Now-playing stays off until a new credential is applied.
    nowPlaying_->setEnabled(false);
    nowPlayingUploader_->noteCredentialChanged();
    companionContext_->noteAccountChanged();
    refreshCoordinator_.reset();
    // Unlike the account switch, a failed reset alerts and still finishes clearing the local
    // state.
    try {
        service_->reset();
    } catch (const std::exception& error) {
        alert(error.what());
    }
    status_.installID.clear();
    if (playerSessions_) service_->prepareNonLibrarySessions();
    // The credential could not be deleted from the key store, so the user is told it is locked.
    if (!forgotten.removed) alert(lockedKeyStoreText);
}

void AppDelegate::copyDiagnostics() {
    env_.clipboard.setText(diagnosticsText());
}

void AppDelegate::quit() {
    env_.host.terminate();
}

void AppDelegate::statusItemClicked() {
    // A click while the popover is shown only closes it.
    if (env_.surface.isPopoverShown()) {
        env_.surface.closePopover();
        return;
    }
    if (auto request = refreshCoordinator_.currentConfirmationCheck())
        companionContext_->refresh(request->artist, request->track, request->since);
    refreshCompanionState();
    env_.surface.showPopover();
    // Opening the popover is this accessory application's way of becoming active.
    applicationBecameActive();
}

void AppDelegate::showOperationalMenu() {
    env_.surface.closePopover();
    env_.surface.showOperationalMenu(); // opening it counts as becoming active (the surface says)
}

} // namespace qb::app
