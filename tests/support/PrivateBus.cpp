/*
 * Starts a private dbus-daemon from a session config written into a temporary directory, reads its
 * address from the first output line, and exports it as DBUS_SESSION_BUS_ADDRESS; busNameOwned
 * asks that bus through dbus-send.
 */
#include "PrivateBus.hpp"

#include <stdexcept>

namespace qb::test {

PrivateBus::PrivateBus(Options options) {
    const std::filesystem::path sockets =
        options.socketDirectory.empty() ? dir_ / "sockets" : options.socketDirectory;
    std::filesystem::create_directories(sockets);
    std::filesystem::create_directories(dir_ / "services");
    // The service file's Exec is /bin/false, so the name counts as activatable but starting it
    // fails.
    if (options.secretsActivatable)
        writeFile(dir_ / "services" / "org.freedesktop.secrets.service",
                  "[D-BUS Service]\nName=org.freedesktop.secrets\nExec=/bin/false\n");
    // The policy lets any name be owned and any destination be reached, with eavesdropping, and
    // the only service directory is the generated one.
    writeFile(dir_ / "bus.conf",
              "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
              "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
              "<busconfig><type>session</type><listen>unix:dir=" +
                  sockets.string() + "</listen><servicedir>" + (dir_ / "services").string() +
                  "</servicedir><policy context=\"default\"><allow send_destination=\"*\" "
                  "eavesdrop=\"true\"/><allow eavesdrop=\"true\"/><allow own=\"*\"/></policy>"
                  "</busconfig>\n");
    daemon_ = std::make_unique<Child>(
        std::vector<std::string>{"dbus-daemon", "--config-file=" + (dir_ / "bus.conf").string(),
                                 "--nofork", "--print-address=1"},
        true);
    // --print-address=1 writes the address to standard output; an empty line means the daemon did
    // not start.
    address_ = daemon_->readLine();
    if (address_.empty()) throw std::runtime_error("dbus-daemon did not start");
    environment_.set("DBUS_SESSION_BUS_ADDRESS", address_);
}

PrivateBus::~PrivateBus() {
    stop();
}

void PrivateBus::stop() {
    // Ends the daemon; the environment is restored only when the object is destroyed.
    if (daemon_) daemon_->terminate();
}

bool busNameOwned(const std::string& name) {
    // Looks for "boolean true" in the printed reply, so any failure of dbus-send gives false.
    return runProcess("dbus-send", {"--session", "--print-reply", "--dest=org.freedesktop.DBus",
                                    "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
                                    "string:" + name})
               .out.find("boolean true") != std::string::npos;
}

} // namespace qb::test
