/*
 * Tests the presenters that turn capture status into text and icon state: StatusPresenter for the
 * tray menu and tooltip, diagnosticsText for the diagnostics report, CompanionPresenter for the
 * popover, and TraySurface for where the menu opens. Inputs are built as StatusView or
 * CompanionViewState values, and outputs are compared whole as StatusPresentation or
 * CompanionPresentation aggregates, so each expected initialiser must follow the field order of
 * its type. Times are rendered in UTC and numbers in an English (UK) locale, which fixes the
 * expected strings. One test also switches the C numeric locale to German to show that the library
 * line does not follow it.
 */
#include "app/CompanionPresenter.hpp"
#include "app/DiagnosticsText.hpp"
#include "app/StatusPresenter.hpp"
#include "app/TraySurface.hpp"

#include "ScopedEnvironment.hpp"
#include "TestSupport.hpp"

#include <gtest/gtest.h>

#include <clocale>

#include <cstdlib>
#include <ctime>

using namespace qb;
using namespace qb::app;
using namespace qb::test;
using Badge = MenuBarIcon::Badge;

namespace {

// Builds a connected or disconnected status with a pending count, an error code and a last scan
// time; the default 1'700'000'000 seconds falls at 22:13 UTC, which is why the expectations read
// "Last scan: 22:13".
StatusView view(bool connected, int64_t pending = 0, std::string error = "",
                std::optional<int64_t> lastScanAt = 1'700'000'000) {
    StatusView v;
    v.status.installID = "install";
    v.status.connected = connected;
    v.status.pending = pending;
    v.status.lastError = std::move(error);
    v.status.lastScanAt = lastScanAt;
    return v;
}

class StatusPresenterTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // TZ is set and tzset is called so that timestamps convert to local time as UTC, whatever
        // the machine's zone.
        utc.set("TZ", "UTC");
        ::tzset();
    }
    ScopedEnvironment utc;
    StatusPresentation present(const StatusView& v) {
        // A fixed English (UK) locale keeps digit grouping and wording independent of the machine.
        return StatusPresenter::present(v, QLocale(QLocale::English, QLocale::UnitedKingdom));
    }
};

} // namespace

// Five states in turn: connected with a scan is capturing; connected without a scan is waiting;
// disconnected needs sign-in with a dot badge; a retryable HTTP error with pending items is
// offline with a ring badge and the count in the tooltip; a rejected payload needs attention with
// a triangle badge and the error code in the tooltip.
TEST_F(StatusPresenterTest, EachDisplayStateHasItsTitleBadgeAndTooltip) {
    const std::string at = "Last scan: 22:13";
    EXPECT_EQ(
        present(view(true)),
        (StatusPresentation{"Listening Capture: Capturing", "Account: Connected", at, "Pending: 0",
                            std::nullopt, std::nullopt, "Pause capture", false, Badge::none, false,
                            "Quillabrenta for Linux — Listening Capture is active"}));
    // A lastScanAt of nullopt both changes the state to waiting and prints "Never" as the scan
    // time.
    EXPECT_EQ(present(view(true, 0, "", std::nullopt)),
              (StatusPresentation{"Listening Capture: Waiting for playback", "Account: Connected",
                                  "Last scan: Never", "Pending: 0", std::nullopt, std::nullopt,
                                  "Pause capture", false, Badge::none, false,
                                  "Quillabrenta for Linux — waiting for listening"}));
    EXPECT_EQ(
        present(view(false)),
        (StatusPresentation{"Listening Capture: Sign-in required", "Account: Connect required", at,
                            "Pending: 0", std::nullopt, std::nullopt, "Pause capture", false,
                            Badge::dot, false, "Quillabrenta for Linux — sign-in required"}));
    EXPECT_EQ(present(view(true, 3, "http_503")),
              (StatusPresentation{"Listening Capture: Offline — will retry", "Account: Connected",
                                  at, "Pending: 3", std::nullopt, std::nullopt, "Pause capture",
                                  false, Badge::ring, false,
                                  "Quillabrenta for Linux — offline, will retry (3 pending)"}));
    EXPECT_EQ(present(view(true, 1, "payload_rejected_422")),
              (StatusPresentation{
                  "Listening Capture: Needs attention", "Account: Connected", at, "Pending: 1",
                  std::nullopt, std::nullopt, "Pause capture", false, Badge::triangle, false,
                  "Quillabrenta for Linux — needs attention (payload_rejected_422)"}));
}

TEST_F(StatusPresenterTest, PauseScanningAndTheOptionalLines) {
    // Paused wins over the error in the menu and dims the icon; the tooltip keeps the state.
    StatusView paused = view(true, 3, "http_503");
    paused.status.paused = true;
    paused.status.scanning = true;
    paused.accountEmail = "me@example.com";
    paused.launchAtLogin = true;
    const StatusPresentation p = present(paused);
    EXPECT_EQ(p.captureState, "Listening Capture: Paused");
    EXPECT_EQ(p.accountState, "Account: me@example.com");
    EXPECT_EQ(p.pauseTitle, "Resume capture");
    EXPECT_TRUE(p.dimmed);
    EXPECT_TRUE(p.launchAtLogin);
    EXPECT_EQ(p.badge, Badge::ring); // the icon draws no badge while dimmed
    EXPECT_EQ(p.tooltip, "Quillabrenta for Linux — offline, will retry (3 pending)");

    // Scanning with diagnostics shows "Scanning..." and a library line built from the metrics: 11
    // tracks, and 2500 ms printed as 2.5s.
    StatusView scanning = view(true);
    scanning.status.scanning = true;
    scanning.status.diagnostics = CaptureDiagnostics{};
    scanning.status.diagnostics->metrics.trackCount = 11;
    scanning.status.diagnostics->metrics.totalMS = 2500;
    EXPECT_EQ(present(scanning).captureState, "Listening Capture: Scanning...");
    EXPECT_EQ(present(scanning).diagnostics, "Library: 11 tracks · 2.5s");

    const QLocale uk(QLocale::English, QLocale::UnitedKingdom);
    // Going by the expected strings, the first value is the count still to send, the second a sync
    // time, the third the stars and the fourth the Favourites; nothing pending and no sync reads
    // as waiting, and 1234567 is grouped as 1,234,567 under the UK locale.
    EXPECT_EQ(StatusPresenter::ratingsTitle({0, std::nullopt, 4000, 12, false, ""}, uk),
              "Library ratings: waiting for first scan");
    EXPECT_EQ(StatusPresenter::ratingsTitle({2, std::nullopt, 4000, 12, false, ""}, uk),
              "Library ratings: sending (2 left) · 4,000 stars · 12 Favourites");
    EXPECT_EQ(StatusPresenter::ratingsTitle({0, 1'700'000'000, 1234567, 0, true, ""}, uk),
              "Library ratings: 1,234,567 stars · 0 Favourites · synced 22:13");
}

// A library the last pass could not read is named in the menu; the diagnostics say where, how
// many songs each library gave, and why the other was not read.
TEST_F(StatusPresenterTest, ALibraryThatWasNotReadIsNamed) {
    // One library read with 1234 songs and one that failed with a reason: the menu line names only
    // the failed library, and 800 ms prints as 0.8s.
    StatusView partial = view(true);
    partial.status.diagnostics = CaptureDiagnostics{};
    partial.status.diagnostics->metrics.trackCount = 1234;
    partial.status.diagnostics->metrics.totalMS = 800;
    partial.status.diagnostics->libraries = std::vector<LibraryReadout>{
        {"Rhythmbox library", "/home/u/.local/share/rhythmbox/rhythmdb.xml", 1234, std::nullopt},
        {"Elisa library", "/home/u/.local/share/elisa/elisaDatabase.db", 0, "database is locked"}};
    partial.status.lastError = "Music library unavailable: Elisa library "
                               "/home/u/.local/share/elisa/elisaDatabase.db: database is locked";
    EXPECT_EQ(present(partial).diagnostics, "Library: 1234 tracks · 0.8s · Elisa library not read");

    // In the expected report the libraries line of the facts does not appear, and each
    // LibraryReadout from the last pass is listed instead, while the players line is printed as
    // given; the song count is grouped as 1,234 here but ungrouped in the menu line.
    DiagnosticsFacts facts;
    facts.systemName = "Linux";
    facts.systemVersion = "Debian GNU/Linux 12";
    facts.libraries = {"found now, but the last pass says more"};
    facts.players = {"no MPRIS player on the session bus"};
    EXPECT_EQ(
        diagnosticsText(partial.status, facts, QLocale(QLocale::English, QLocale::UnitedKingdom)),
        "Quillabrenta for Linux diagnostics\nApp version: unknown (unknown)\nLinux: "
        "Debian GNU/Linux 12\nInstall ID: install\nPaired: yes\nLaunch at login: off\n"
        "Last scan: 22:13\nLast upload: Never\nPending: 0\n"
        "Library: Rhythmbox library /home/u/.local/share/rhythmbox/rhythmdb.xml: 1,234 "
        "songs\n"
        "Library: Elisa library /home/u/.local/share/elisa/elisaDatabase.db: not read: "
        "database is locked\n"
        "Player: no MPRIS player on the session bus\n"
        "Last error: Music library unavailable: Elisa library "
        "/home/u/.local/share/elisa/elisaDatabase.db: database is locked");
}

// A disconnected state gives a magenta sign-in chip and the signed-out hero; an idle hero while
// waiting for listening still shows a cyan "Capturing" chip with empty text and no ranks.
TEST(CompanionPresenter, ChipHeroRanksReceiptAndFooter) {
    using P = CompanionPresentation;
    EXPECT_EQ(CompanionPresenter::present(CompanionViewState::disconnected()),
              (P{"Sign-in required",
                 P::ChipColour::magenta,
                 P::Hero::signedOut,
                 "",
                 "",
                 false,
                 {},
                 std::nullopt,
                 ""}));

    CompanionViewState idle;
    idle.hero = CompanionViewState::Idle{};
    idle.captureHealth = CaptureDisplayState::waitingForListening();
    EXPECT_EQ(
        CompanionPresenter::present(idle),
        (P{"Capturing", P::ChipColour::cyan, P::Hero::idle, "", "", false, {}, std::nullopt, ""}));

    // Pause wins over the offline health, so the chip reads "Capture paused" in dim white; only
    // the rank fields that are set become rows, so a context with only the track rank 12 gives one
    // row, and the receipt shows its song title, not its artist.
    CompanionViewState playing;
    playing.hero = CompanionViewState::NowPlaying{"Artist", "Track", "", true};
    playing.captureHealth = CaptureDisplayState::offlineRetrying();
    playing.capturePaused = true;
    playing.personalContext = CompanionPersonalContext{12, std::nullopt, std::nullopt};
    playing.receipt = CompanionCaptureReceipt{"Other", "Earlier Song", 1, 2};
    playing.accountEmail = "me@example.com";
    EXPECT_EQ(CompanionPresenter::present(playing), (P{"Capture paused",
                                                       P::ChipColour::dimWhite,
                                                       P::Hero::playing,
                                                       "Track",
                                                       "Artist",
                                                       true,
                                                       {{"TRACK", "#12"}},
                                                       "Earlier Song — Added to your Archive",
                                                       "me@example.com"}));

    // With an album the subtitle joins artist and album with a middle dot; an empty personal
    // context yields no rank rows at all.
    playing.hero = CompanionViewState::NowPlaying{"Artist", "Track", "Album", false};
    playing.capturePaused = false;
    playing.personalContext = CompanionPersonalContext{};
    const P shown = CompanionPresenter::present(playing);
    EXPECT_EQ(shown.chipLabel, "Offline — retrying");
    EXPECT_EQ(shown.subtitle, "Artist \u00B7 Album");
    EXPECT_TRUE(shown.ranks.empty()); // no empty row

    playing.captureHealth = CaptureDisplayState::attentionNeeded("payload_rejected_422");
    // With all three ranks set, the rows come in the order TRACK, ARTIST, ALBUM.
    playing.personalContext = CompanionPersonalContext{1, 2, 3};
    EXPECT_EQ(CompanionPresenter::present(playing).chipLabel, "Needs attention");
    EXPECT_EQ(CompanionPresenter::present(playing).ranks,
              (std::vector<P::Rank>{{"TRACK", "#1"}, {"ARTIST", "#2"}, {"ALBUM", "#3"}}));
}

// The library line must keep a decimal point even when LC_NUMERIC is German, where C number
// formatting would print a comma; localedef compiles de_DE into a temporary directory and LOCPATH
// points setlocale there, so no installed system locale is needed.
TEST(StatusPresenter, TheScanTimeHasAPointWhateverTheDesktopsLanguage) {
    // QApplication makes the desktop's locale the process's: here a German one.
    TempDir locales;
    const ProcessResult made = runProcess(
        "/usr/bin/localedef", {"-i", "de_DE", "-f", "UTF-8", (locales / "de_DE.UTF-8").string()});
    if (made.status != 0) QB_SKIP_OR_FAIL("localedef cannot make de_DE: " << made.err);
    ScopedEnvironment environment;
    environment.set("LOCPATH", locales.path().string());
    // The previous locale is copied into a string because the pointer setlocale returns can be
    // overwritten by the next call; it is restored before the check so a failure does not leave
    // the process in German.
    const std::string before = std::setlocale(LC_NUMERIC, nullptr);
    ASSERT_NE(std::setlocale(LC_NUMERIC, "de_DE.UTF-8"), nullptr);
    StatusView scanning;
    scanning.status.diagnostics = CaptureDiagnostics{};
    scanning.status.diagnostics->metrics.trackCount = 11;
    scanning.status.diagnostics->metrics.totalMS = 2500;
    const auto german = StatusPresenter::present(scanning).diagnostics;
    std::setlocale(LC_NUMERIC, before.c_str());
    EXPECT_EQ(german, "Library: 11 tracks · 2.5s");
}

TEST(TraySurface, TheMenuOpensFourPixelsBelowTheButton) {
    // With a 22-pixel-high button at y 0, the menu's y is 0 + 22 + 4 = 26 and its x is the
    // button's left edge.
    EXPECT_EQ(TraySurface::operationalMenuPosition(QRect(100, 0, 24, 22)), QPoint(100, 26));
}
