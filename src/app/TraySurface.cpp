/*
 * Builds and drives the desktop shell: a tray icon, its menu of status lines and commands, and the
 * companion popover. The constructor lays the menu out once and keeps pointers to the lines that
 * later change. showStatus fills them from StatusPresenter and rebuilds the icon only when badge
 * or dimming changes. Every click goes through run to the ShellCommands given to setCommands and
 * does nothing before that. The icon is also rebuilt with fresh ink whenever the application
 * palette changes.
 */
#include "app/TraySurface.hpp"

#include "app/PlatformWords.hpp"
#include "app/TrayIconEngine.hpp"

#include <QApplication>
#include <QCursor>
#include <QEvent>

namespace qb::app {

TraySurface::TraySurface() {
    // The title line never changes, so its action is not kept.
    addLine(words.product);
    captureState_ = addLine("Listening Capture: Starting...");
    accountState_ = addLine("Account: Not connected");
    lastScan_ = addLine("Last scan: Never");
    pending_ = addLine("Pending: 0");
    // These three stay empty and hidden until showStatus or showNowPlaying gives them text.
    diagnostics_ = addLine("");
    ratings_ = addLine("");
    nowPlaying_ = addLine("");
    for (QAction* hidden : {diagnostics_, ratings_, nowPlaying_})
        hidden->setVisible(false);
    menu_.addSeparator();
    addCommand("Scan now", &ShellCommands::scanNow, QKeySequence(Qt::CTRL | Qt::Key_R));
    addCommand("Open Quillabrenta", &ShellCommands::openQuillabrenta,
               QKeySequence(Qt::CTRL | Qt::Key_O));
    pause_ = addCommand("Pause capture", &ShellCommands::togglePause);
    launchAtLogin_ = addCommand("Launch at login", &ShellCommands::toggleLaunchAtLogin);
    launchAtLogin_->setCheckable(true);
    addCommand("Connect account", &ShellCommands::connectAccount);
    addCommand((std::string("Disconnect ") + words.thisOne + "...").c_str(),
               &ShellCommands::forgetMac);
    menu_.addSeparator();
    addCommand("Copy diagnostics", &ShellCommands::copyDiagnostics);
    menu_.addSeparator();
    addCommand("Quit", &ShellCommands::quit, QKeySequence(Qt::CTRL | Qt::Key_Q));
    // Each opening of the menu reports the application active before anything in it is chosen.
    connect(&menu_, &QMenu::aboutToShow, this,
            [this] { run(&ShellCommands::applicationBecameActive); });

    popover_.setOnConnectAccount([this] { run(&ShellCommands::connectAccount); });
    popover_.setOnShowMenu([this] { run(&ShellCommands::showOperationalMenu); });

    // A left click opens the companion; several panels only ever send a context-menu request,
    // and Linux users expect the menu on a right click, so it is the tray's context menu too.
    tray_.setContextMenu(&menu_);
    connect(&tray_, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason why) {
                // Only a plain click runs statusItemClicked; other activation reasons are left to
                // the context menu.
                if (why == QSystemTrayIcon::Trigger) run(&ShellCommands::statusItemClicked);
            });
    // shown_ still holds a default StatusPresentation here, so the first icon uses its default
    // badge and dimming.
    redrawIcon();
    tray_.setToolTip(words.product);
    tray_.show();
    // The drawn icon follows the desktop's theme.
    qApp->installEventFilter(this);
}

void TraySurface::setCommands(ShellCommands& commands) {
    commands_ = &commands;
}

void TraySurface::run(void (ShellCommands::*command)()) {
    // Without commands every click is a no-op.
    if (commands_) (commands_->*command)();
}

QAction* TraySurface::addLine(const char* title) {
    QAction* action = menu_.addAction(title);
    // Disabled actions serve as read-only text lines.
    action->setEnabled(false);
    return action;
}

QAction* TraySurface::addCommand(const char* title, void (ShellCommands::*command)(),
                                 const QKeySequence& key) {
    QAction* action = menu_.addAction(title);
    if (!key.isEmpty()) action->setShortcut(key);
    // The captured member pointer is called through run at click time, so commands_ set after
    // construction is still reached.
    connect(action, &QAction::triggered, this, [this, command] { run(command); });
    return action;
}

bool TraySurface::hasStatusItem() const {
    // True only when a tray exists and the icon is shown on it.
    return QSystemTrayIcon::isSystemTrayAvailable() && tray_.isVisible();
}

bool TraySurface::eventFilter(QObject* watched, QEvent* event) {
    // Only palette changes on the application trigger a redraw; every event is still passed on.
    if (watched == qApp && event->type() == QEvent::ApplicationPaletteChange) redrawIcon();
    return QObject::eventFilter(watched, event);
}

void TraySurface::redrawIcon() {
    const QColor ink =
        TrayIconEngine::inkFor(qEnvironmentVariable("XDG_CURRENT_DESKTOP").toStdString(),
                               QApplication::palette().color(QPalette::Window));
    // The engine's state is fixed, so each redraw hands the QIcon a new engine with the current
    // badge, dimming and ink.
    tray_.setIcon(QIcon(new TrayIconEngine(shown_.badge, shown_.dimmed, ink)));
}

void TraySurface::showStatus(const StatusView& view) {
    const StatusPresentation p = StatusPresenter::present(view);
    captureState_->setText(QString::fromStdString(p.captureState));
    accountState_->setText(QString::fromStdString(p.accountState));
    lastScan_->setText(QString::fromStdString(p.lastScan));
    pending_->setText(QString::fromStdString(p.pending));
    diagnostics_->setVisible(p.diagnostics.has_value());
    if (p.diagnostics) diagnostics_->setText(QString::fromStdString(*p.diagnostics));
    ratings_->setVisible(p.ratings.has_value());
    if (p.ratings) ratings_->setText(QString::fromStdString(*p.ratings));
    pause_->setText(QString::fromStdString(p.pauseTitle));
    launchAtLogin_->setChecked(p.launchAtLogin);
    // Compared before shown_ is overwritten; afterwards the change could not be seen.
    const bool iconChanged = p.badge != shown_.badge || p.dimmed != shown_.dimmed;
    shown_ = p;
    if (iconChanged) redrawIcon();
    tray_.setToolTip(QString::fromStdString(p.tooltip));
}

void TraySurface::showNowPlaying(const std::string& text) {
    nowPlaying_->setText(QString::fromStdString(text));
    // Empty text hides the line rather than showing a blank entry.
    nowPlaying_->setVisible(!text.empty());
}

void TraySurface::showCompanion(const CompanionViewState& state) {
    popover_.present(CompanionPresenter::present(state));
}

bool TraySurface::isPopoverShown() const {
    return popover_.isVisible();
}

QRect TraySurface::anchor() const {
    const QRect item = tray_.geometry();
    // An empty tray geometry falls back to a 1×1 rect at the pointer; a pointer at (0, 0) counts
    // as unknown and gives an invalid rect.
    if (item.isValid() && !item.isEmpty()) return item;
    const QPoint pointer = QCursor::pos();
    if (!pointer.isNull()) return QRect(pointer, QSize(1, 1));
    return {};
}

void TraySurface::showPopover() {
    // Wayland does not let a window place itself: there the compositor decides.
    popover_.popUp(anchor());
}

void TraySurface::closePopover() {
    popover_.hide();
}

void TraySurface::showCompanionWindow() {
    popover_.showAsWindow();
}

void TraySurface::showOperationalMenu() {
    const QRect at = anchor();
    // Popped up from the popover's window when there is no status item.
    menu_.popup(at.isValid() ? operationalMenuPosition(at) : QCursor::pos());
}

QPoint TraySurface::operationalMenuPosition(const QRect& button) {
    // Not bottomLeft(): a QRect's bottom is its last row, one above the height.
    return button.topLeft() + QPoint(0, button.height() + 4);
}

} // namespace qb::app
