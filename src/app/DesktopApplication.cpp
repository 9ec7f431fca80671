/*
 * Builds the desktop services once, hands them to the delegate, and routes desktop events to it.
 * The constructor picks a tray surface when windows can be shown and a headless one otherwise,
 * then creates the delegate. start begins it and queues the launch links. registerTriggers begins
 * library relocation, player following, wake-up handling and the second-copy channel.
 * relocateLibraries keeps the located libraries and their watchers, and rebuilds the watchers only
 * when the watched folders or names change.
 */
#include "app/DesktopApplication.hpp"

#include "app/PlatformWords.hpp"
#include "core/common/ServiceEndpoints.hpp"
#include "core/player/NonLibraryCapture.hpp"
#include "platform/linux/desktop/UserSettings.hpp"
#include "platform/linux/files/FileLock.hpp"
#include "platform/linux/http/HttpClient.hpp"
#include "platform/linux/keystore/CredentialStore.hpp"
#include "platform/linux/process/SubprocessCaptureWorker.hpp"

#include <QApplication>
#include <QSysInfo>
#include <QTimer>

#include <algorithm>
#include <cstdio>

namespace qb::app {

DesktopApplication::DesktopApplication(std::filesystem::path stateDirectory,
                                       std::filesystem::path executable)
    : stateDirectory_(std::move(stateDirectory)), executable_(std::move(executable)),
      credentials_(std::make_unique<CredentialStore>()),
      player_(MprisPlayerBridge::preferenceFromEnvironment()), playerNotifier_(player_),
      loginItem_(executable_, words.product) {
    // Exactly one of tray_ and headless_ is set before the delegate is made, so surface() below
    // returns the chosen one.
    if (QtDialogs::canShowWindows())
        tray_ = std::make_unique<TraySurface>();
    else
        headless_ = std::make_unique<HeadlessSurface>();
    delegate_ = AppDelegate::create({
        .stateDirectory = stateDirectory_,
        .executable = executable_,
        .makeWorker =
            [](const std::filesystem::path& exe, const std::filesystem::path& directory) {
                return std::make_shared<SubprocessCaptureWorker>(exe, directory);
            },
        .stateLock = FileLock::forStateDirectory(stateDirectory_),
        .http = HttpClient::shared(),
        .credentials = credentials_,
        .player = player_,
        .timers = timers_,
        .heartbeat = timers_,
        .mainExecutor =
            [](std::function<void()> task) {
                // A task handed over from any thread is posted to qApp's thread and runs on a
                // later turn of its event loop, not inline.
                QMetaObject::invokeMethod(qApp, std::move(task), Qt::QueuedConnection);
            },
        .alerts = dialogs_,
        .browser = desktop_,
        .clipboard = desktop_,
        .loginItem = loginItem_,
        .surface = surface(),
        .host = *this,
        .playerCaptureEnabled = UserSettings().flag(NonLibraryCapture::defaultsKey),
        .productionBaseURL = endpoints::effectiveBaseURL(),
        .facts = diagnosticsFacts(),
        .playerIdentifier = MprisPlayerBridge::playerIdentifier,
    });
    // Only the tray surface takes the delegate as its command target.
    if (tray_) tray_->setCommands(*delegate_);
}

DesktopApplication::~DesktopApplication() {
    // Released in the body, before any member is destroyed, so this object's reference goes before
    // the services it was handed.
    delegate_.reset();
}

ShellSurface& DesktopApplication::surface() {
    if (tray_) return *tray_;
    // Without a tray, the constructor set headless_.
    return *headless_;
}

void DesktopApplication::start(std::vector<std::string> urls) {
    // The tray's answer comes over D-Bus or X once the loop runs.
    QTimer::singleShot(3000, &context_, [this] { warnWithoutTray(); });
    delegate_->start();
    // As the platform delivers an open-URL event at launch: once start-up is done.
    if (!urls.empty())
        QTimer::singleShot(0, &context_, [this, urls] { delegate_->openURLs(urls); });
}

void DesktopApplication::registerTriggers() {
    // One scan at once, then one every relocationInterval, 60,000 ms.
    relocateLibraries();
    relocation_.setInterval(relocationInterval);
    QObject::connect(&relocation_, &QTimer::timeout, &context_, [this] { relocateLibraries(); });
    relocation_.start();
    followPlayers();
    sleepWatcher_ = std::make_unique<SleepWatcher>([this] { delegate_->didWake(); });
    listenForSecondCopies();
}

void DesktopApplication::terminate() {
    // Quit is queued, so the caller's current work finishes before the loop stops.
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
}

void DesktopApplication::libraryScanned() {
    // A library may have moved: another player, a new export.
    relocateLibraries();
}

std::vector<std::string> DesktopApplication::libraryDescriptions() {
    std::vector<std::string> lines;
    for (const LocatedLibrary& library : libraries_)
        lines.push_back(library.description());
    return lines;
}

std::vector<std::string> DesktopApplication::playerDescriptions() {
    return PlayerChoice::lines(player_.playerChoices());
}

void DesktopApplication::relocateLibraries() {
    std::vector<LocatedLibrary> found;
    try {
        // A scan that throws leaves found empty; if libraries were watched, that counts as a
        // change and drops every watcher.
        found = locateLibraries();
    } catch (const std::exception&) {
        // Nothing to watch: the scan's error says what was looked for.
    }
    const auto watched = [](const LocatedLibrary& a, const LocatedLibrary& b) {
        return a.watchFolder == b.watchFolder && a.watchNames == b.watchNames;
    };
    // The comparison follows order: the same libraries found in another order count as different
    // and rebuild the watchers.
    const bool same =
        std::equal(found.begin(), found.end(), libraries_.begin(), libraries_.end(), watched);
    // Only a library that appeared since start-up is news (the launch scan reads the first
    // ones); one gone has nothing left to scan.
    const bool appeared =
        located_ && std::any_of(found.begin(), found.end(), [&](const auto& library) {
            return std::none_of(libraries_.begin(), libraries_.end(),
                                [&](const auto& known) { return watched(library, known); });
        });
    libraries_ = std::move(found);
    located_ = true;
    // Unchanged watch places keep the existing watchers as they are.
    if (same) return;
    libraryWatchers_.clear();
    for (const LocatedLibrary& library : libraries_)
        libraryWatchers_.push_back(std::make_unique<LibraryWatcher>(
            library.watchFolder, library.watchNames, [this] { delegate_->libraryChanged(); }));
    // Both a watcher's callback and a newly appeared library end in the delegate's libraryChanged.
    if (appeared) delegate_->libraryChanged();
}

void DesktopApplication::followPlayers() {
    // The callbacks are set before start(), each passing a player event straight to the delegate.
    player_.setOnPlayerInfo([this](const PlayerInfo& info) { delegate_->playerInfoChanged(info); });
    player_.setOnPlayerQuit([this](const std::string& id) { delegate_->playerQuit(id); });
    player_.setOnPlayerSwitched([this] { delegate_->playerSwitched(); });
    player_.setOnPlayerRestarted([this] { delegate_->playerRestarted(); });
    // Without a session bus the app runs on with no player events and says so on stderr.
    if (!player_.start())
        std::fprintf(stderr, "%s: no session bus, so no media player is heard.\n", words.product);
    playerNotifier_.refresh();
}

void DesktopApplication::listenForSecondCopies() {
    const std::filesystem::path socket = InstanceChannel::socketPath(stateDirectory_);
    // The links go to the delegate first; the answer is showCompanion's result when show is asked,
    // else "ok".
    const bool listening = channel_.listen(socket, [this](const InstanceChannel::Request& request) {
        delegate_->openURLs(request.urls);
        return request.show ? showCompanion() : std::string("ok");
    });
    if (!listening)
        std::fprintf(stderr, "%s: cannot listen on %s for connection links.\n", words.product,
                     socket.c_str());
}

std::string DesktopApplication::showCompanion() {
    if (!tray_) return "headless";
    // The second copy points the user at the status item instead.
    if (tray_->hasStatusItem()) return "tray";
    // The state is refreshed before the window is shown, so it opens on current data.
    delegate_->refreshCompanionState();
    tray_->showCompanionWindow();
    return "shown";
}

void DesktopApplication::warnWithoutTray() {
    // Warns when there is no tray at all, or when the tray has no status item.
    if (tray_ && tray_->hasStatusItem()) return;
    std::fprintf(stderr,
                 "%s: this desktop has no system tray, so there is no status item; "
                 "listening capture runs all the same.\n",
                 words.product);
}

DiagnosticsFacts DesktopApplication::diagnosticsFacts() {
    DiagnosticsFacts facts;
    facts.appVersion = std::string(QB_VERSION);
    facts.appBuild = std::string(QB_BUILD);
    // The kernel type "linux" is shown capitalised; any other kernel name passes through as it is.
    facts.systemName =
        QSysInfo::kernelType() == "linux" ? "Linux" : QSysInfo::kernelType().toStdString();
    facts.systemVersion =
        (QSysInfo::prettyProductName() + ", kernel " + QSysInfo::kernelVersion()).toStdString();
    return facts;
}

} // namespace qb::app
