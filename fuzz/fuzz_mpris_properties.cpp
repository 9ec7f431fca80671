// The MPRIS properties reader on any a{sv} a program on the bus could send: the known keys with
// the right and the wrong types, unknown keys, nested dictionaries, long arrays; read as the
// player's properties and as the root's.
#include "OfflineBus.hpp"
#include "platform/linux/dbus/MprisPropertiesReader.hpp"

#include <fuzzer/FuzzedDataProvider.h>

#include <iterator>

namespace {

// Half of the keys are picked from this list, so the reader's typed branches are reached and not
// only its unknown-key path.
const char* const keys[] = {"PlaybackStatus", "Metadata",    "xesam:title",
                            "xesam:artist",   "xesam:album", "mpris:length",
                            "mpris:trackid",  "Identity",    "DesktopEntry"};

// Declared ahead because appendValue and appendDictionary call each other for nested dictionaries.
void appendDictionary(sd_bus_message* m, FuzzedDataProvider& input, int depth);

// Appends one variant of nine shapes: text, a string array, an object path, four number types, a
// boolean, or, for the last choice only, a nested a{sv}.
void appendValue(sd_bus_message* m, FuzzedDataProvider& input, int depth) {
    switch (input.ConsumeIntegralInRange(0, 8)) {
    case 0:
        sd_bus_message_append(m, "v", "s", input.ConsumeRandomLengthString(64).c_str());
        break;
    case 1: {
        sd_bus_message_open_container(m, 'v', "as");
        sd_bus_message_open_container(m, 'a', "s");
        const std::string text = input.ConsumeRandomLengthString(8);
        // Up to 5000 copies of one short string give long arrays from only a few input bytes.
        for (size_t i = 0, n = input.ConsumeIntegralInRange<size_t>(0, 5000); i < n; ++i)
            sd_bus_message_append_basic(m, 's', text.c_str());
        // Two closes: the array first, then the variant around it.
        sd_bus_message_close_container(m);
        sd_bus_message_close_container(m);
        break;
    }
    case 2:
        // Only two fixed object paths are used, and both are well formed.
        sd_bus_message_append(m, "v", "o", input.ConsumeBool() ? "/track/1" : "/");
        break;
    case 3:
        sd_bus_message_append(m, "v", "x", input.ConsumeIntegral<int64_t>());
        break;
    case 4:
        sd_bus_message_append(m, "v", "t", input.ConsumeIntegral<uint64_t>());
        break;
    case 5:
        sd_bus_message_append(m, "v", "d", input.ConsumeFloatingPoint<double>());
        break;
    case 6:
        sd_bus_message_append(m, "v", "i", input.ConsumeIntegral<int32_t>());
        break;
    case 7:
        sd_bus_message_append(m, "v", "b", input.ConsumeBool());
        break;
    default:
        sd_bus_message_open_container(m, 'v', "a{sv}");
        appendDictionary(m, input, depth + 1);
        sd_bus_message_close_container(m);
    }
}

void appendDictionary(sd_bus_message* m, FuzzedDataProvider& input, int depth) {
    sd_bus_message_open_container(m, 'a', "{sv}");
    // Nesting stops at depth 3: a dictionary opened at that depth stays empty, so a nested value
    // chosen at depth 2 yields an empty a{sv}. At most 16 entries are added, and none once the
    // input is used up.
    for (int entries = 0; depth < 3 && entries < 16 && input.remaining_bytes() > 0; ++entries) {
        sd_bus_message_open_container(m, 'e', "sv");
        const std::string key =
            input.ConsumeBool() ? keys[input.ConsumeIntegralInRange<size_t>(0, std::size(keys) - 1)]
                                : input.ConsumeRandomLengthString(16);
        sd_bus_message_append_basic(m, 's', key.c_str());
        appendValue(m, input, depth);
        sd_bus_message_close_container(m);
    }
    sd_bus_message_close_container(m);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Kept across inputs, so each run builds its message on the same started bus.
    static qb::fuzz::OfflineBus bus;
    FuzzedDataProvider input(data, size);
    qb::sdbus::Message message = bus.signal();
    appendDictionary(message.get(), input, 0);
    // Text that is not UTF-8 makes a message sd-bus would never have delivered.
    if (!qb::fuzz::OfflineBus::seal(message.get())) return 0;
    qb::MprisPropertiesChange change;
    (void)qb::MprisPropertiesReader::read(message.get(), change);
    // Rewound so the same body is read a second time, now as the root object's properties; the
    // return values are ignored because only crashes count.
    if (sd_bus_message_rewind(message.get(), 1) < 0) return 0;
    qb::MprisRootProperties root;
    (void)qb::MprisPropertiesReader::readRoot(message.get(), root);
    return 0;
}
