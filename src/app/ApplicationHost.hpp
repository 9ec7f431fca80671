#pragma once

#include <string>

namespace qb::app {

// What the application's delegate asks of the desktop program it runs in.
class ApplicationHost {
  public:
    virtual ~ApplicationHost() = default;
    // Subscribes the desktop's events (library changes, players, wake-ups, a second copy) to
    // the delegate; called once at start-up, after the surface exists.
    virtual void registerTriggers() = 0;
    virtual void terminate() = 0;
    // After each scan: the library may have moved (another player, a new export).
    virtual void libraryScanned() = 0;
    // The library the scans read, for the diagnostics; empty when none was found.
    virtual std::string libraryDescription() = 0;
};

} // namespace qb::app
