#pragma once

#include "platform/linux/dbus/MprisPlayerState.hpp"
#include "platform/linux/dbus/MprisRootProperties.hpp"

#include <systemd/sd-bus.h>

namespace qb::MprisPropertiesReader {

// Any program on the bus can claim a player's name: what one message can make us keep and copy
// is bounded, so that a million artists or a text of megabytes costs one pass over the message.
inline constexpr size_t maxArtists = 32;
inline constexpr size_t maxTextBytes = 4096;

// Reads an a{sv} of org.mpris.MediaPlayer2.Player properties (the body of a GetAll answer,
// or the second argument of PropertiesChanged) at the message's read position. Values of a
// type MPRIS does not define are skipped and count as absent; sd-bus has already checked
// that every string is valid UTF-8. Returns a negative errno when the message does not hold
// an a{sv} there; change is then unusable.
int read(sd_bus_message* message, MprisPropertiesChange& change);

// The same for an a{sv} of org.mpris.MediaPlayer2 properties: Identity and DesktopEntry, each
// within `maxTextBytes`.
int readRoot(sd_bus_message* message, MprisRootProperties& root);

} // namespace qb::MprisPropertiesReader
