/*
 * Shows an alert as a modal warning box, or prints it to standard error when the Qt platform
 * cannot show windows. Either way the caller gets the index of a button: the first accepts and is
 * the default, and the last is the escape button and the answer when nothing else was chosen.
 */
#include "app/QtDialogs.hpp"

#include "app/PlatformWords.hpp"

#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>

#include <cstdio>

namespace qb::app {

bool QtDialogs::canShowWindows() {
    const QString platform = QGuiApplication::platformName();
    // These platforms show nothing on screen, so a modal box there would wait for a click that
    // cannot come.
    return platform != "offscreen" && platform != "minimal";
}

size_t QtDialogs::show(const Alert& alert) {
    const std::vector<std::string> buttons =
        alert.buttons.empty() ? std::vector<std::string>{"OK"} : alert.buttons;
    if (!canShowWindows()) {
        const std::string name = words.product;
        // A message equal to the product name is left out so the line does not say the name twice.
        const std::string heading = alert.message == name ? "" : alert.message + " ";
        std::fprintf(stderr, "%s: %s%s\n", name.c_str(), heading.c_str(),
                     alert.informativeText.c_str());
        // Without windows the answer is the last button, the same as pressing Escape.
        return buttons.size() - 1;
    }
    QMessageBox box;
    box.setIcon(QMessageBox::Warning);
    box.setWindowTitle(words.product);
    box.setText(QString::fromStdString(alert.message));
    box.setInformativeText(QString::fromStdString(alert.informativeText));
    std::vector<QAbstractButton*> added;
    for (size_t i = 0; i < buttons.size(); ++i) {
        const auto role = i == 0 ? QMessageBox::AcceptRole : QMessageBox::RejectRole;
        added.push_back(box.addButton(QString::fromStdString(buttons[i]), role));
    }
    box.setDefaultButton(static_cast<QPushButton*>(added.front()));
    box.setEscapeButton(added.back());
    box.raise();
    box.activateWindow();
    box.exec();
    for (size_t i = 0; i < added.size(); ++i)
        if (box.clickedButton() == added[i]) return i;
    return added.size() - 1;
}

} // namespace qb::app
