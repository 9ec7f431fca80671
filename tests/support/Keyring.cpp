/*
 * Runs gnome-keyring-daemon with only its secrets component, feeds it the unlock password on
 * standard input, and judges it ready by polling the bus and the login keyring file; item() reads
 * the stored entry with secret-tool.
 */
#include "Keyring.hpp"

#include "Eventually.hpp"
#include "PrivateBus.hpp"
#include "TestSupport.hpp"

#include <cstdlib>
#include <filesystem>

namespace qb::test {

namespace {

std::filesystem::path loginKeyring() {
    const char* data = std::getenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    // An empty XDG_DATA_HOME counts as unset; with no HOME either, the base falls back to
    // /.local/share.
    const std::filesystem::path base =
        data && *data ? std::filesystem::path(data)
                      : std::filesystem::path(home ? home : "/") / ".local" / "share";
    return base / "keyrings" / "login.keyring";
}

} // namespace

Keyring::Keyring()
    : daemon_({"gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"},
              Child::Options{.discardErrors = true}) {
    // The password unlocks, and first makes, the login keyring: the default collection.
    daemon_.write("test-password");
    // Closing input ends the password for the daemon.
    daemon_.closeInput();
}

bool Keyring::ready() {
    return eventually(
        [] {
            return busNameOwned("org.freedesktop.secrets") &&
                   std::filesystem::exists(loginKeyring());
        },
        std::chrono::seconds(10), std::chrono::milliseconds(50));
}

std::string Keyring::item() {
    return runProcess("secret-tool", {"lookup", "service", "io.quillabrenta.capture.mac", "account",
                                      "native-capture-upload"})
        .out;
}

} // namespace qb::test
