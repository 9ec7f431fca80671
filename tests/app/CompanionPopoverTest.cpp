// The popover as a keyboard and a screen reader meet it, and where it opens.
#include "app/CompanionPopover.hpp"
#include "ScopedEnvironment.hpp"

#include <QAccessible>
#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

using namespace qb::app;

namespace {

// Fixture that gives the whole suite one offscreen QApplication, since widgets need an application
// object and a platform plugin before any widget is built.
class CompanionPopoverTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // The environment is set before QApplication is made, so the offscreen platform plugin is
        // the one it picks; the ScopedEnvironment is held for the life of the suite.
        environment = std::make_unique<qb::test::ScopedEnvironment>(
            std::map<std::string, std::optional<std::string>>{{"QT_QPA_PLATFORM", "offscreen"}});
        // QApplication keeps references to argc and argv while it lives, hence statics that
        // outlive this function.
        static int argc = 1;
        static char name[] = "CompanionPopoverTest";
        static char* argv[] = {name, nullptr};
        application = std::make_unique<QApplication>(argc, argv);
    }
    static void TearDownTestSuite() {
        // The application is destroyed before the environment goes, the reverse of the setup
        // order.
        application.reset();
        environment.reset();
    }

    static inline std::unique_ptr<qb::test::ScopedEnvironment> environment;
    static inline std::unique_ptr<QApplication> application;
};

// What a screen reader finds in the popover: each accessible name with its role.
void collect(QAccessibleInterface* node, std::vector<std::pair<QString, QAccessible::Role>>& out) {
    if (!node) return;
    const QString name = node->text(QAccessible::Name);
    // Unnamed nodes are not recorded, but their children are still searched, so named widgets
    // nested inside unnamed containers are found.
    if (!name.isEmpty()) out.emplace_back(name, node->role());
    for (int i = 0; i < node->childCount(); ++i)
        collect(node->child(i), out);
}

bool found(const std::vector<std::pair<QString, QAccessible::Role>>& names, const QString& name,
           QAccessible::Role role) {
    // A match needs both the exact name and the exact role.
    return std::find(names.begin(), names.end(), std::pair(name, role)) != names.end();
}

// A now-playing presentation with accented and middle-dot text and two ranks, so every kind of row
// the popover can show is present.
CompanionPresentation playing() {
    CompanionPresentation p;
    p.chipLabel = "Capturing";
    p.chipColour = CompanionPresentation::ChipColour::cyan;
    p.hero = CompanionPresentation::Hero::playing;
    p.title = "Déjà vu";
    p.subtitle = "Beyoncé · B'Day";
    p.ranks = {{"TRACK", "#12"}, {"ARTIST", "#3"}};
    p.receipt = "Halo — Added to your Archive";
    p.accountEmail = "listener@example.com";
    return p;
}

} // namespace

TEST_F(CompanionPopoverTest, AScreenReaderHearsEveryRowAndButton) {
    CompanionPopover popover;
    popover.present(playing());
    popover.show();
    std::vector<std::pair<QString, QAccessible::Role>> names;
    collect(QAccessible::queryAccessibleInterface(&popover), names);
    // Chip, rank and receipt rows are expected as Client nodes with composed names, such as the
    // chip's "Listening capture: " prefix and "Track rank #12" built from the TRACK rank, while
    // title, subtitle and email are plain static text.
    for (const char* name : {"Listening capture: Capturing", "Track rank #12", "Artist rank #3",
                             "Halo — Added to your Archive"})
        EXPECT_TRUE(found(names, name, QAccessible::Client)) << name;
    for (const char* name : {"Déjà vu", "Beyoncé · B'Day", "listener@example.com"})
        EXPECT_TRUE(found(names, name, QAccessible::StaticText)) << name;
    EXPECT_TRUE(found(names, "Settings & diagnostics", QAccessible::Button));

    // Presenting again on the same popover must replace what a screen reader finds: the signed-out
    // presentation brings the connect button.
    CompanionPresentation signedOut;
    signedOut.chipLabel = "Sign-in required";
    popover.present(signedOut);
    names.clear();
    collect(QAccessible::queryAccessibleInterface(&popover), names);
    EXPECT_TRUE(found(names, "Connect account", QAccessible::Button));
    EXPECT_TRUE(found(names, "Listening capture: Sign-in required", QAccessible::Client));
}

TEST_F(CompanionPopoverTest, TheKeyboardReachesBothButtonsAndEscapeCloses) {
    CompanionPopover popover;
    int connects = 0, menus = 0;
    // Counters record each callback, so a key that reached the wrong button shows up as a wrong
    // count.
    popover.setOnConnectAccount([&] { ++connects; });
    popover.setOnShowMenu([&] { ++menus; });
    popover.present(CompanionPresentation{});
    // An empty anchor rectangle is accepted here.
    popover.popUp(QRect());
    // Key clicks go to the active window's focus widget, so the popover is made active before any
    // key is sent.
    QApplication::setActiveWindow(&popover);

    // The first Tab is expected to land on the connect button and the second on the menu button;
    // Return activates the first and Space the second.
    QTest::keyClick(&popover, Qt::Key_Tab);
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(connects, 1);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    EXPECT_EQ(menus, 1);

    ASSERT_TRUE(popover.isVisible());
    // Escape, sent to the focused child rather than the popover, must still hide the whole
    // popover.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_FALSE(popover.isVisible());
}

// placement is a pure function of anchor, popover size, available area and screen, so it is
// checked without any widget, on a 1024 by 640 screen with a 300 by 200 popover.
TEST(CompanionPopoverPlacement, OffThePanelOnTheSideOfTheClick) {
    const QSize size(300, 200);
    const QRect screen(0, 0, 1024, 640);
    struct Case {
        const char* what;
        QRect anchor;
        QRect area;
        QPoint at;
    };
    // Worked numbers from the table: with no anchor the expected point is (716, 8), that is 1024 −
    // 300 − 8 and 8; a bottom-panel item at y 614 gives y 410 = 614 − 200 − 4; and when the area
    // starts at y 48 the expected point is the area's corner (0, 48), with x 0 rather than 100 −
    // 150 = −50.
    for (const Case& c : std::vector<Case>{
             {"no anchor", QRect(), screen, QPoint(716, 8)},
             {"item on a top panel", QRect(900, 2, 22, 22), screen, QPoint(724, 28)},
             {"item on a bottom panel", QRect(400, 614, 22, 22), screen, QPoint(260, 410)},
             {"pointer on a top panel", QRect(500, 14, 1, 1), screen, QPoint(350, 42)},
             {"pointer on a tall bottom panel", QRect(500, 618, 1, 1), screen, QPoint(350, 390)},
             {"pointer where the panel's room is known", QRect(100, 10, 1, 1),
              QRect(0, 48, 1024, 592), QPoint(0, 48)},
         })
        EXPECT_EQ(CompanionPopover::placement(c.anchor, size, c.area, screen), c.at) << c.what;
}
