#include "app/ApplicationMode.hpp"

#include "app/AppDelegate.hpp"
#include "app/DesktopApplication.hpp"
#include "app/InstanceChannel.hpp"
#include "app/PlatformWords.hpp"
#include "app/QtDialogs.hpp"
#include "core/account/PairingClient.hpp"
#include "platform/linux/desktop/CapturePaths.hpp"
#include "platform/linux/files/SingleInstanceGuard.hpp"

#include <QApplication>

#include <cstdio>
#include <cstdlib>

namespace qb::app {

namespace {

const std::string urlPrefix = std::string(PairingClient::callbackScheme) + ":";

std::vector<std::string> callbackURLs(const std::vector<std::string>& arguments) {
    std::vector<std::string> urls;
    for (size_t i = 1; i < arguments.size(); ++i)
        if (arguments[i].rfind(urlPrefix, 0) == 0) urls.push_back(arguments[i]);
    return urls;
}

std::optional<std::filesystem::path> ownExecutable() {
    std::error_code error;
    std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error || path.empty()) return std::nullopt;
    return path;
}

// Without any display the application still captures: Qt then draws nowhere.
void chooseHeadlessWithoutDisplay() {
    if (std::getenv("QT_QPA_PLATFORM")) return;
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if ((!x11 || !*x11) && (!wayland || !*wayland)) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
}

// A copy without a status item shows its companion as a window instead: an alert pointing
// at a menu bar that has no item would leave the user nowhere.
int alreadyRunning(const std::filesystem::path& socket) {
    if (InstanceChannel::send(socket, {{}, true}) == std::string("shown")) return 0;
    QtDialogs().show(
        {std::string(words.product) + " is already running.",
         std::string("Only one copy can run at a time. Check ") + words.statusArea + ".",
         {}});
    return 0;
}

constexpr const char* linkNotTakenText =
    "The running copy did not take the connection link. Open the link again in a moment.";

} // namespace

int runApplication(int argc, char** argv) {
    chooseHeadlessWithoutDisplay();
    QApplication application(argc, argv);
    QApplication::setApplicationName(words.product);
    QApplication::setDesktopFileName("quillabrenta-capture");
    // An accessory: no main window, and closing the popover or an alert never quits.
    QApplication::setQuitOnLastWindowClosed(false);

    const std::vector<std::string> urls = callbackURLs(std::vector<std::string>(argv, argv + argc));
    const std::filesystem::path stateDirectory = CapturePaths::applicationSupportDirectory();
    const std::filesystem::path socket = InstanceChannel::socketPath(stateDirectory);

    SingleInstanceGuard guard;
    if (!guard.acquire(CapturePaths::singleInstanceLockURL())) {
        if (urls.empty()) return alreadyRunning(socket);
        if (InstanceChannel::handOver(socket, {urls, false})) return 0;
        // Started by the browser, there is no terminal to read this.
        QtDialogs().show({words.product, linkNotTakenText, {}});
        return 1;
    }

    const std::optional<std::filesystem::path> executable = ownExecutable();
    // Without it no scan can run; nothing else is created.
    if (!executable) {
        QtDialogs().show({AppDelegate::alertTitle, AppDelegate::executableMissingText, {}});
        return 0;
    }
    DesktopApplication desktop(stateDirectory, *executable);
    desktop.start(urls);
    return QApplication::exec();
}

} // namespace qb::app
