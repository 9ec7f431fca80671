#pragma once

// sd-bus builds messages only for a bus that has started: this one starts on a socket pair that
// nobody answers, so a message can be built and read in memory as if a peer had sent it.

#include "platform/linux/dbus/SdBusPointers.hpp"

#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace qb::fuzz {

class OfflineBus {
  public:
    OfflineBus() {
        int fds[2];
        sd_bus* bus = nullptr;
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0 || sd_bus_new(&bus) < 0)
            throw std::runtime_error("no bus");
        bus_.reset(bus);
        peer_ = fds[1];
        if (sd_bus_set_fd(bus, fds[0], fds[0]) < 0 || sd_bus_start(bus) < 0)
            throw std::runtime_error("bus did not start");
    }
    ~OfflineBus() { ::close(peer_); }
    OfflineBus(const OfflineBus&) = delete;
    OfflineBus& operator=(const OfflineBus&) = delete;

    // An empty signal to append a body to.
    sdbus::Message signal() {
        sd_bus_message* message = nullptr;
        if (sd_bus_message_new_signal(bus_.get(), &message, "/org/mpris/MediaPlayer2",
                                      "org.freedesktop.DBus.Properties", "PropertiesChanged") < 0)
            throw std::runtime_error("no message");
        return sdbus::Message(message);
    }
    // Makes an appended message readable from its start; false when it is not well formed.
    static bool seal(sd_bus_message* message) {
        return sd_bus_message_seal(message, 1, 0) >= 0 && sd_bus_message_rewind(message, 1) >= 0;
    }

  private:
    sdbus::Bus bus_;
    int peer_ = -1;
};

} // namespace qb::fuzz
