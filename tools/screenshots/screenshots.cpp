// Renders what the user sees to PNG files, so a person (and the suite) can look at it:
//
//   quillabrenta-screenshots DIR          the popover in each state, the icon with each badge
//                                         at 1x and 2x, and the menu (offscreen platform)
//   quillabrenta-screenshots --grab FILE  the whole screen of the current display, once the
//                                         popover has been drawn on it

#include "app/CompanionPopover.hpp"
#include "app/CompanionPresenter.hpp"
#include "app/MenuBarIcon.hpp"
#include "app/TraySurface.hpp"

#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QScreen>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <cstring>

using namespace qb;
using namespace qb::app;

namespace {

// Reports the failing file on stderr and returns false, so callers can fold every result into one
// exit code instead of stopping at the first failure.
bool save(const QImage& image, const QString& file) {
    if (image.save(file)) return true;
    std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
    return false;
}

// adjustSize gives the widget its size hint first. The image is then allocated at size × ratio
// pixels but tagged with the ratio, so render draws in logical coordinates: a 300×200 widget at
// ratio 2 yields a 600×400 image.
QImage renderWidget(QWidget& widget, qreal ratio) {
    widget.adjustSize();
    QImage image(widget.size() * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    // A transparent fill keeps the areas the widget does not paint see-through in the PNG.
    image.fill(Qt::transparent);
    widget.render(&image);
    return image;
}

// The install ID and scan time are fixed, so renders do not vary between runs; passing
// scanned=false leaves lastScanAt at its default.
CaptureServiceStatus status(bool connected, bool paused, int64_t pending, std::string error,
                            bool scanned = true) {
    CaptureServiceStatus s;
    s.installID = "5d0c3f9e-2b1a-4c8e-9f00-0123456789ab";
    s.connected = connected;
    s.paused = paused;
    s.pending = pending;
    s.lastError = std::move(error);
    if (scanned) s.lastScanAt = 1'765'300'000;
    return s;
}

// Base for the playing states: the same non-ASCII artist and track, capturing health and an
// account email, with only the album and paused flag varying.
CompanionViewState playing(std::string album, bool paused) {
    CompanionViewState state;
    state.hero = CompanionViewState::NowPlaying{"Beyoncé", "Déjà vu", std::move(album), paused};
    state.captureHealth = CaptureDisplayState::capturing();
    state.accountEmail = "listener@example.com";
    return state;
}

// Each state the popover can be in, by file name.
std::vector<std::pair<QString, CompanionViewState>> popoverStates() {
    std::vector<std::pair<QString, CompanionViewState>> states;
    states.emplace_back("popover-signed-out", CompanionViewState::disconnected());

    CompanionViewState idle;
    idle.hero = CompanionViewState::Idle{};
    idle.captureHealth = CaptureDisplayState::waitingForListening();
    idle.accountEmail = "listener@example.com";
    states.emplace_back("popover-idle", idle);

    CompanionViewState full = playing("B'Day", false);
    full.personalContext = CompanionPersonalContext{12, 3, 7};
    full.receipt = CompanionCaptureReceipt{"Queen", "Bohemian Rhapsody", 1, 1};
    states.emplace_back("popover-playing", full);

    // An empty album, paused, and a context in which only the first of its three values is
    // present.
    CompanionViewState trackOnly = playing("", true);
    trackOnly.personalContext = CompanionPersonalContext{1, std::nullopt, std::nullopt};
    states.emplace_back("popover-paused-track-rank", trackOnly);

    CompanionViewState noRanks = playing("B'Day", false);
    noRanks.personalContext = CompanionPersonalContext{};
    states.emplace_back("popover-no-ranks", noRanks);

    // Combines offline health with paused capture in a single state.
    CompanionViewState offlinePaused = playing("B'Day", false);
    offlinePaused.captureHealth = CaptureDisplayState::offlineRetrying();
    offlinePaused.capturePaused = true;
    states.emplace_back("popover-capture-paused", offlinePaused);

    CompanionViewState offline = playing("B'Day", false);
    offline.captureHealth = CaptureDisplayState::offlineRetrying();
    states.emplace_back("popover-offline", offline);

    CompanionViewState attention = playing("B'Day", false);
    attention.captureHealth = CaptureDisplayState::attentionNeeded("payload_rejected_422");
    states.emplace_back("popover-attention", attention);

    // Album, track, email and receipt strings that are longer than usual, to show how the popover
    // lays out overlong text.
    CompanionViewState longTexts =
        playing("An Album Whose Title Goes On And On Past The Edge", false);
    std::get<CompanionViewState::NowPlaying>(longTexts.hero).track =
        "A Very Long Song Title That Needs More Than One Line And Then Some More Words";
    longTexts.accountEmail = "a.very.long.address.for.someone@subdomain.example.com";
    longTexts.receipt = CompanionCaptureReceipt{"X", "Another Song With A Long Name Indeed", 1, 1};
    states.emplace_back("popover-long-texts", longTexts);
    return states;
}

const char* badgeName(MenuBarIcon::Badge badge) {
    switch (badge) {
    case MenuBarIcon::Badge::none:
        return "none";
    case MenuBarIcon::Badge::dot:
        return "dot";
    case MenuBarIcon::Badge::ring:
        return "ring";
    case MenuBarIcon::Badge::triangle:
        return "triangle";
    }
    // Reached only for a value outside the four named badges, such as one cast from an integer.
    return "?";
}

int renderAll(const QString& directory) {
    // mkpath creates missing parents and accepts an existing directory; its result is not checked,
    // so a failure here shows up as save errors instead.
    QDir().mkpath(directory);
    bool ok = true;
    // One popover is reused for every state; present() replaces its contents before each render.
    CompanionPopover popover;
    for (const auto& [name, state] : popoverStates()) {
        popover.present(CompanionPresenter::present(state));
        // The &= operator keeps going after a failed save, so every file is attempted and the exit
        // code still reports any failure.
        ok &= save(renderWidget(popover, 1), directory + "/" + name + ".png");
        ok &= save(renderWidget(popover, 2), directory + "/" + name + "@2x.png");
    }
    for (auto badge : {MenuBarIcon::Badge::none, MenuBarIcon::Badge::dot, MenuBarIcon::Badge::ring,
                       MenuBarIcon::Badge::triangle}) {
        for (bool dimmed : {false, true}) {
            for (int ratio : {1, 2}) {
                const QString name = QString("icon-%1%2@%3x.png")
                                         .arg(badgeName(badge), dimmed ? "-dimmed" : "")
                                         .arg(ratio);
                ok &= save(MenuBarIcon::image(badge, dimmed, Qt::black, ratio),
                           directory + "/" + name);
            }
        }
    }
    // Without the mark resource: the zigzag.
    ok &= save(MenuBarIcon::image(MenuBarIcon::Badge::none, false, Qt::black, 2, QImage()),
               directory + "/icon-fallback@2x.png");

    TraySurface surface;
    // The menu fixture: connected, not paused, with 3 pending items and an error, plus diagnostics
    // and a ratings summary filled in below before showStatus.
    StatusView view{status(true, false, 3, "http_503"), "listener@example.com", true};
    view.status.diagnostics = CaptureDiagnostics{};
    view.status.diagnostics->metrics.trackCount = 11;
    view.status.diagnostics->metrics.totalMS = 2500;
    view.status.ratings = RatingsSyncSummary{0, 1'765'300'000, 1234, 56, true, ""};
    surface.showStatus(view);
    surface.showNowPlaying("Now: Beyoncé \u2013 Déjà vu");
    // The menu is written only at 2x.
    ok &= save(renderWidget(surface.menu(), 2), directory + "/menu@2x.png");
    return ok ? 0 : 1;
}

// Whether a row of the screen's top holds the popover's panel from edge to edge: it has been
// drawn, not merely mapped.
bool showsPopover(const QImage& screen) {
    // Pixels are compared as exact RGB values, so any blending or tinting of the panel colour
    // breaks a run.
    const QRgb panel = CompanionPopover::background.rgb();
    // Only the top 160 rows are examined, or fewer on a shorter screen.
    for (int y = 0; y < std::min(screen.height(), 160); ++y) {
        int run = 0;
        for (int x = 0; x < screen.width(); ++x) {
            // run counts consecutive panel-coloured pixels and resets on any other colour; a row
            // matches once run equals the popover's width.
            run = screen.pixel(x, y) == panel ? run + 1 : 0;
            if (run == CompanionPopover::width) return true;
        }
    }
    return false;
}

// The whole screen once the popover shows on it, or after ten seconds as it is then.
int grabScreen(const QString& file) {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) {
        std::fputs("no screen to grab\n", stderr);
        return 1;
    }
    // grabWindow(0) captures the entire screen, not a single window.
    QImage image = screen->grabWindow(0).toImage();
    // Up to 100 retries 100 ms apart, about ten seconds in all; after that the last grab is saved
    // whether or not the popover appeared.
    for (int attempt = 0; attempt < 100 && !showsPopover(image); ++attempt) {
        QThread::msleep(100);
        image = screen->grabWindow(0).toImage();
    }
    return save(image, file) ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    // --grab needs exactly one file argument; any other three-argument form is a usage error with
    // exit code 2.
    const bool grab = argc == 3 && std::strcmp(argv[1], "--grab") == 0;
    if (argc != 2 && !grab) {
        std::fputs("usage: quillabrenta-screenshots DIR | --grab FILE\n", stderr);
        return 2;
    }
    // Rendering to files needs no display, so the offscreen platform is forced before QApplication
    // reads the variable. Grabbing keeps the real platform because it must capture a real screen.
    if (!grab) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication application(argc, argv);
    return grab ? grabScreen(argv[2]) : renderAll(argv[1]);
}
