#pragma once

#include "app/AppDelegate.hpp"
#include "app/ApplicationHost.hpp"
#include "app/HeadlessSurface.hpp"
#include "app/InstanceChannel.hpp"
#include "app/LibraryWatcher.hpp"
#include "app/PollSourceNotifier.hpp"
#include "app/QtDesktop.hpp"
#include "app/QtDialogs.hpp"
#include "app/QtTimers.hpp"
#include "app/SleepWatcher.hpp"
#include "app/TraySurface.hpp"
#include "core/account/BoundedCredentialStore.hpp"
#include "platform/linux/dbus/MprisPlayerBridge.hpp"
#include "platform/linux/desktop/AutostartEntry.hpp"
#include "platform/linux/library/LibraryLocator.hpp"

#include <QObject>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qb::app {

// The composition root: every real desktop service is made here, once, and handed to the
// delegate; the desktop's events (library files, players, wake-ups, a second copy) are routed
// to it. Everything that decides lives in the delegate and the core.
class DesktopApplication : public ApplicationHost {
  public:
    DesktopApplication(std::filesystem::path stateDirectory, std::filesystem::path executable);
    ~DesktopApplication() override;

    // Starts the delegate, then hands it the links this copy was started with.
    void start(std::vector<std::string> urls);

    // How often the places of the libraries are looked at again.
    static constexpr int relocationInterval = 60'000; // milliseconds

    void registerTriggers() override;
    void terminate() override;
    void libraryScanned() override;
    std::vector<std::string> libraryDescriptions() override;
    std::vector<std::string> playerDescriptions() override;

  private:
    ShellSurface& surface();
    // Watches every library the scans read, found afresh; a library that was not there before
    // is a change.
    void relocateLibraries();
    void followPlayers();
    void listenForSecondCopies();
    // What the channel answers a second copy that wants the companion shown.
    std::string showCompanion();
    void warnWithoutTray();
    static DiagnosticsFacts diagnosticsFacts();

    const std::filesystem::path stateDirectory_;
    const std::filesystem::path executable_;
    QObject context_; // for queued calls that must not outlive this object
    // A Secret Service that stalls must never stall the main thread with it.
    BoundedCredentialStore credentials_;
    MprisPlayerBridge player_;
    PollSourceNotifier playerNotifier_;
    QtTimers timers_;
    QtDialogs dialogs_;
    QtDesktop desktop_;
    AutostartEntry loginItem_;
    std::unique_ptr<TraySurface> tray_;
    std::unique_ptr<HeadlessSurface> headless_;
    InstanceChannel channel_;
    std::vector<LocatedLibrary> libraries_;
    bool located_ = false;
    std::vector<std::unique_ptr<LibraryWatcher>> libraryWatchers_;
    // A player installed later creates its library where nothing was to be watched.
    QTimer relocation_;
    std::unique_ptr<SleepWatcher> sleepWatcher_;
    // Last: it goes first, before the services it was given.
    std::shared_ptr<AppDelegate> delegate_;
};

} // namespace qb::app
