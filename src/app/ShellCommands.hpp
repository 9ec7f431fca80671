#pragma once

namespace qb::app {

// What a person can ask of the application from its status item, its menu and its popover.
class ShellCommands {
  public:
    virtual ~ShellCommands() = default;
    virtual void statusItemClicked() = 0;
    // From the popover's settings button.
    virtual void showOperationalMenu() = 0;
    virtual void connectAccount() = 0;
    // Opening the menu is this accessory application's way of becoming active.
    virtual void applicationBecameActive() = 0;
    virtual void scanNow() = 0;
    virtual void openQuillabrenta() = 0;
    virtual void togglePause() = 0;
    virtual void toggleLaunchAtLogin() = 0;
    virtual void forgetMac() = 0;
    virtual void copyDiagnostics() = 0;
    virtual void quit() = 0;
};

} // namespace qb::app
