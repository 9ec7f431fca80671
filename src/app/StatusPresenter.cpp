/*
 * Turns a capture service status and account view into the menu's text lines, the icon's badge and
 * dimming, and the tooltip. present derives one display kind from the status through
 * CaptureDisplayState, and that kind picks the title, badge and tooltip through three switch
 * helpers. Paused and scanning override only the title. Counts and times go through DisplayFormat
 * with the given locale, except the scan duration.
 */
#include "app/StatusPresenter.hpp"

#include "app/DisplayFormat.hpp"
#include "app/PlatformWords.hpp"
#include "core/service/CaptureDisplayState.hpp"

#include <charconv>

namespace qb::app::StatusPresenter {

namespace {
using Kind = CaptureDisplayState::Kind;
using Badge = MenuBarIcon::Badge;

// Every Kind has a case; the empty return is reached only for a value outside the enum.
std::string displayTitle(Kind kind) {
    switch (kind) {
    case Kind::capturing:
        return "Capturing";
    case Kind::waitingForListening:
        return "Waiting for playback";
    case Kind::offlineRetrying:
        return "Offline — will retry";
    case Kind::signInRequired:
        return "Sign-in required";
    case Kind::attentionNeeded:
        return "Needs attention";
    }
    return {};
}

// Capturing and waiting leave the icon plain; only the three problem states get a badge.
Badge badgeFor(Kind kind) {
    switch (kind) {
    case Kind::offlineRetrying:
        return Badge::ring;
    case Kind::signInRequired:
        return Badge::dot;
    case Kind::attentionNeeded:
        return Badge::triangle;
    default:
        return Badge::none;
    }
}

// Offline adds the pending count and attention adds status.lastError as it stands, after the
// product name and a dash.
std::string tooltipFor(const CaptureServiceStatus& status, Kind kind) {
    const std::string name = std::string(words.product) + " — ";
    switch (kind) {
    case Kind::capturing:
        return name + "Listening Capture is active";
    case Kind::waitingForListening:
        return name + "waiting for listening";
    case Kind::offlineRetrying:
        return name + "offline, will retry (" + std::to_string(status.pending) + " pending)";
    case Kind::signInRequired:
        return name + "sign-in required";
    case Kind::attentionNeeded:
        return name + "needs attention (" + status.lastError + ")";
    }
    return {};
}
} // namespace

std::string ratingsTitle(const RatingsSyncSummary& ratings, const QLocale& locale) {
    const std::string counts = DisplayFormat::count(ratings.userRated, locale) + " stars · " +
                               DisplayFormat::count(ratings.favourites, locale) + " Favourites";
    const std::string title = std::string(words.ratings) + ": ";
    // Outstanding sends win over everything else, e.g. "sending (3 left) · …"; with none and no
    // sync yet the line shows only the waiting text, without counts.
    if (ratings.pending >= 1)
        return title + "sending (" + std::to_string(ratings.pending) + " left) · " + counts;
    if (!ratings.lastSyncedAt) return title + "waiting for first scan";
    return title + counts + " · synced " + DisplayFormat::time(ratings.lastSyncedAt, locale);
}

StatusPresentation present(const StatusView& view, const QLocale& locale) {
    const CaptureServiceStatus& status = view.status;
    const Kind kind = CaptureDisplayState::from(status).kind();
    StatusPresentation p;
    // Paused beats scanning, which beats the kind's title.
    p.captureState = "Listening Capture: " + std::string(status.paused     ? "Paused"
                                                         : status.scanning ? "Scanning..."
                                                                           : displayTitle(kind));
    // An unconnected account reads "Connect required" even when an email is known.
    if (!status.connected)
        p.accountState = "Account: Connect required";
    else if (!view.accountEmail.empty())
        p.accountState = "Account: " + view.accountEmail;
    else
        p.accountState = "Account: Connected";
    p.lastScan = "Last scan: " + DisplayFormat::time(status.lastScanAt, locale);
    p.pending = "Pending: " + std::to_string(status.pending);
    if (status.diagnostics) {
        // A point whatever the process locale says (QApplication sets it from the desktop).
        char seconds[32];
        // Fixed notation with one decimal: totalMS 12345 gives "12.3", then "s" is appended.
        const auto end =
            std::to_chars(seconds, seconds + sizeof seconds,
                          static_cast<double>(status.diagnostics->metrics.totalMS) / 1000.0,
                          std::chars_format::fixed, 1);
        std::string line = "Library: " + std::to_string(status.diagnostics->metrics.trackCount) +
                           " tracks · " + std::string(seconds, end.ptr) + "s";
        // A library the last pass could not read; the diagnostics text says where and why.
        if (status.diagnostics->libraries)
            for (const LibraryReadout& library : *status.diagnostics->libraries)
                if (library.error) line += " · " + library.kind + " not read";
        p.diagnostics = std::move(line);
    }
    if (status.ratings) p.ratings = ratingsTitle(*status.ratings, locale);
    p.pauseTitle = status.paused ? "Resume capture" : "Pause capture";
    p.launchAtLogin = view.launchAtLogin;
    // Dimming follows paused alone; the badge below is still computed, and MenuBarIcon::draw drops
    // it while dimmed.
    p.dimmed = status.paused;
    p.badge = badgeFor(kind);
    p.tooltip = tooltipFor(status, kind);
    return p;
}

} // namespace qb::app::StatusPresenter
