#pragma once

#include <string>
#include <vector>

namespace qb::app {

// What the application's delegate asks of the desktop program it runs in.
class ApplicationHost {
  public:
    virtual ~ApplicationHost() = default;
    // Subscribes the desktop's events (library changes, players, wake-ups, a second copy) to
    // the delegate; called once at start-up, after the surface exists.
    virtual void registerTriggers() = 0;
    virtual void terminate() = 0;
    // After each scan: a library may have moved or appeared (another player, a new export).
    virtual void libraryScanned() = 0;
    // For the diagnostics, one line each: the libraries the scans read (none when none was
    // found), and the media players on the bus, which one is followed and why the others not.
    virtual std::vector<std::string> libraryDescriptions() = 0;
    virtual std::vector<std::string> playerDescriptions() = 0;
};

} // namespace qb::app
