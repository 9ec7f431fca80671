#pragma once

#include "app/MenuBarIcon.hpp"

#include <QIconEngine>

#include <string>

namespace qb::app {

// The status item's icon for the panels: it names the symbolic icon of its state, installed in
// the hicolor theme, so that a StatusNotifierItem host draws it in its own text colour; it draws
// the same image itself, at any size the panel asks for, where a panel cannot find the name
// (an uninstalled build) or takes pixmaps only (an XEmbed tray).
class TrayIconEngine : public QIconEngine {
  public:
    TrayIconEngine(MenuBarIcon::Badge badge, bool dimmed, QColor ink);

    // "quillabrenta-capture-symbolic", or its "-offline", "-signin", "-attention" or "-paused"
    // variant.
    static std::string themeName(MenuBarIcon::Badge badge, bool dimmed);
    // The ink of the drawn images: light where the panel is dark (GNOME's top bar always is,
    // elsewhere as dark as the desktop's palette), dark where it is light.
    static QColor inkFor(const std::string& currentDesktop, const QColor& paletteWindow);

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override;
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override;
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override;
    QString iconName() override;
    QString key() const override;
    QIconEngine* clone() const override;

  private:
    MenuBarIcon::Badge badge_;
    bool dimmed_;
    QColor ink_;
};

} // namespace qb::app
