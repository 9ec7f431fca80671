/*
 * Assembles the support text from the capture status and the desktop facts, one fact per line
 * after a title line. Libraries come from the last pass's readout when there is one, with the song
 * count or the read error for each. Otherwise they come from the description lines found now.
 * Players follow, then the last error when there is one.
 */
#include "app/DiagnosticsText.hpp"

#include "app/DisplayFormat.hpp"
#include "app/PlatformWords.hpp"

namespace qb::app {

namespace {

std::string whatWasRead(const LibraryReadout& library, const QLocale& locale) {
    // A read error wins over any count.
    if (library.error) return "not read: " + *library.error;
    // One song is singular; every other count, zero included, is formatted for the locale with
    // "songs".
    if (library.songCount == 1) return "1 song";
    return DisplayFormat::count(library.songCount, locale) + " songs";
}

} // namespace

std::string diagnosticsText(const CaptureServiceStatus& status, const DiagnosticsFacts& facts,
                            const QLocale& locale) {
    // Only the version and the build fall back to "unknown"; system name, install ID and the other
    // fields print as they are, even when empty.
    auto orUnknown = [](const std::string& s) { return s.empty() ? std::string("unknown") : s; };
    std::string text = std::string(words.product) + " diagnostics";
    text +=
        "\nApp version: " + orUnknown(facts.appVersion) + " (" + orUnknown(facts.appBuild) + ")";
    text += "\n" + facts.systemName + ": " + facts.systemVersion;
    text += "\nInstall ID: " + status.installID;
    text += std::string("\nPaired: ") + (status.connected ? "yes" : "no");
    text += std::string("\nLaunch at login: ") + (facts.launchAtLogin ? "on" : "off");
    text += "\nLast scan: " + DisplayFormat::time(status.lastScanAt, locale);
    text += "\nLast upload: " + DisplayFormat::time(status.lastUploadAt, locale);
    text += "\nPending: " + std::to_string(status.pending);
    // What the last pass read says more than what is found now: the song counts and why a
    // library could not be read.
    if (status.diagnostics && status.diagnostics->libraries) {
        for (const LibraryReadout& library : *status.diagnostics->libraries)
            text += "\nLibrary: " + library.name() + ": " + whatWasRead(library, locale);
    } else {
        for (const std::string& library : facts.libraries)
            text += "\nLibrary: " + library;
    }
    for (const std::string& player : facts.players)
        text += "\nPlayer: " + player;
    // The error line is added only when there is an error. Every line starts with its own line
    // feed, so the text never ends with one.
    if (!status.lastError.empty()) text += "\nLast error: " + status.lastError;
    return text;
}

} // namespace qb::app
