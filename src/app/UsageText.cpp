/*
 * Builds the text printed for --help and --version. The usage text names the product through the
 * platform words, so its description follows the build's platform, while the command name,
 * options, environment variables and file paths stay fixed. versionText joins the build's
 * QB_VERSION between the program name and a newline.
 */
#include "app/UsageText.hpp"

#include "app/PlatformWords.hpp"

namespace qb::app {

std::string usageText() {
    // The first literal is wrapped in std::string so that + can join it with words.product, a
    // const char*; two raw literals and a pointer cannot be added.
    return std::string("Usage: quillabrenta [quillabrenta-capture:LINK...]\n"
                       "       quillabrenta --run-capture-worker --state-directory DIR "
                       "--trigger TRIGGER\n"
                       "       quillabrenta --scan-library-json\n"
                       "       quillabrenta --help | --version\n\n") +
           words.product +
           " puts every play of your music library into your\nQuillabrenta listening archive.\n\n"
           "Run modes:\n"
           "  (none)                the application: a status item in the system tray, one copy\n"
           "                        per user; links given are handed to the running copy\n"
           "  --run-capture-worker  one capture pass over the state directory, its result\n"
           "                        printed as JSON (the application starts one per scan)\n"
           "  --scan-library-json   the library's songs, printed as one JSON document\n\n"
           "Environment:\n"
           "  QUILLABRENTA_LIBRARY   the library file to read, of any kind, instead of the\n"
           "                         players' libraries and exports found on their own\n"
           "  QUILLABRENTA_PLAYER    the MPRIS player to follow (for example vlc)\n"
           "  QUILLABRENTA_BASE_URL  another Quillabrenta service (staging, tests)\n"
           "  QUILLABRENTA_CA_FILE   a certificate authority to trust besides the system's\n\n"
           "Files:\n"
           "  $XDG_DATA_HOME/QuillabrentaCapture/  capture state (capture-runtime.json,\n"
           "      capture-baseline.json, ratings-sync.json, nonlibrary-player-sessions.json)\n"
           "  $XDG_CONFIG_HOME/quillabrenta/settings.json  the player-session capture switch\n"
           "  $XDG_CONFIG_HOME/quillabrenta/credential.json  the connection, only where no\n"
           "      Secret Service (GNOME Keyring, KWallet) keeps it\n"
           "  $XDG_CONFIG_HOME/autostart/quillabrenta-capture.desktop  launch at login\n\n"
           "See quillabrenta(1).\n";
}

std::string versionText() {
    // The std::string start lets + append QB_VERSION, which the build must define as a string.
    return std::string("quillabrenta ") + QB_VERSION + "\n";
}

} // namespace qb::app
