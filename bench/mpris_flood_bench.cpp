// How long the MPRIS properties reader takes for what any program on the session bus can send:
// a Metadata with a million one-letter artists and a title of four megabytes. The main thread
// reads it once from the signal and once from the answer to GetAll.
#include "../fuzz/OfflineBus.hpp"
#include "platform/linux/dbus/MprisPropertiesReader.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

int main() {
    qb::fuzz::OfflineBus bus;
    const std::string title(4'000'000, 't');
    double best = 1e9;
    size_t artistBytes = 0;
    for (int round = 0; round < 5; ++round) {
        qb::sdbus::Message message = bus.signal();
        sd_bus_message* m = message.get();
        sd_bus_message_open_container(m, 'a', "{sv}");
        sd_bus_message_append(m, "{sv}", "PlaybackStatus", "s", "Playing");
        sd_bus_message_open_container(m, 'e', "sv");
        sd_bus_message_append_basic(m, 's', "Metadata");
        sd_bus_message_open_container(m, 'v', "a{sv}");
        sd_bus_message_open_container(m, 'a', "{sv}");
        sd_bus_message_append(m, "{sv}", "xesam:title", "s", title.c_str());
        sd_bus_message_open_container(m, 'e', "sv");
        sd_bus_message_append_basic(m, 's', "xesam:artist");
        sd_bus_message_open_container(m, 'v', "as");
        sd_bus_message_open_container(m, 'a', "s");
        for (int i = 0; i < 1'000'000; ++i)
            sd_bus_message_append_basic(m, 's', "a");
        for (int i = 0; i < 6; ++i)
            sd_bus_message_close_container(m);
        sd_bus_message_close_container(m);
        if (!qb::fuzz::OfflineBus::seal(m)) return 1;
        const auto start = std::chrono::steady_clock::now();
        qb::MprisPropertiesChange change;
        if (qb::MprisPropertiesReader::read(m, change) < 0) return 1;
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
        best = std::min(best, ms);
        artistBytes = change.metadata.artist ? change.metadata.artist->size() : 0;
    }
    std::printf("MPRIS Metadata with 1,000,000 artists and a 4 MB title: read in %.1f ms "
                "(best of 5), %zu bytes of artists kept\n",
                best, artistBytes);
    return 0;
}
