/*
 * A QIconEngine that gives the tray two ways to show the status icon: a symbolic theme name for
 * hosts that look icons up by name, and MenuBarIcon's drawing at whatever size is asked for.
 * Badge, dimming and ink are fixed at construction, so a new state needs a new engine; clone
 * copies all three.
 */
#include "app/TrayIconEngine.hpp"

#include <QPainter>

#include <algorithm>
#include <cctype>

namespace qb::app {

TrayIconEngine::TrayIconEngine(MenuBarIcon::Badge badge, bool dimmed, QColor ink)
    : badge_(badge), dimmed_(dimmed), ink_(ink) {}

std::string TrayIconEngine::themeName(MenuBarIcon::Badge badge, bool dimmed) {
    using Badge = MenuBarIcon::Badge;
    // Paused outranks every badge, as draw drops the badge when dimmed.
    if (dimmed) return "quillabrenta-capture-paused-symbolic";
    switch (badge) {
    case Badge::ring:
        return "quillabrenta-capture-offline-symbolic";
    case Badge::dot:
        return "quillabrenta-capture-signin-symbolic";
    case Badge::triangle:
        return "quillabrenta-capture-attention-symbolic";
    case Badge::none:
        break;
    }
    return "quillabrenta-capture-symbolic";
}

QColor TrayIconEngine::inkFor(const std::string& currentDesktop, const QColor& paletteWindow) {
    std::string desktop = currentDesktop;
    std::transform(desktop.begin(), desktop.end(), desktop.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // Lower-casing lets "GNOME" or "ubuntu:GNOME" match; elsewhere a window colour below 128 of
    // 255 in lightness counts as a dark panel.
    const bool darkPanel =
        desktop.find("gnome") != std::string::npos || paletteWindow.lightness() < 128;
    // The foreground colours GNOME and Adwaita give symbolic icons.
    return darkPanel ? QColor(0xEE, 0xEE, 0xEC) : QColor(0x2E, 0x34, 0x36);
}

void TrayIconEngine::paint(QPainter* painter, const QRect& rect, QIcon::Mode, QIcon::State) {
    // The geometry is given in points of an 18-point image; any other size scales it whole.
    painter->save();
    painter->translate(rect.topLeft());
    // A 22-pixel rect scales by 22/18, about 1.22, so the 18-point geometry fills it exactly.
    painter->scale(rect.width() / MenuBarIcon::size, rect.height() / MenuBarIcon::size);
    MenuBarIcon::draw(*painter, QRectF(0, 0, MenuBarIcon::size, MenuBarIcon::size), badge_, dimmed_,
                      ink_, MenuBarIcon::lockedGlyph());
    painter->restore();
}

QPixmap TrayIconEngine::pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) {
    // The pixmap is the requested pixel size and paint fills all of it.
    QPixmap result(size);
    result.fill(Qt::transparent);
    QPainter painter(&result);
    paint(&painter, QRect(QPoint(0, 0), size), mode, state);
    return result;
}

QList<QSize> TrayIconEngine::availableSizes(QIcon::Mode, QIcon::State) {
    // What panels ask for: 16 to 24 points, and twice that on screens of high density.
    return {QSize(16, 16), QSize(22, 22), QSize(24, 24),
            QSize(32, 32), QSize(44, 44), QSize(48, 48)};
}

QString TrayIconEngine::iconName() {
    return QString::fromStdString(themeName(badge_, dimmed_));
}

// The same key for every state: what differs between engines is only their fields.
QString TrayIconEngine::key() const {
    return QStringLiteral("QuillabrentaTray");
}

QIconEngine* TrayIconEngine::clone() const {
    return new TrayIconEngine(*this);
}

} // namespace qb::app
