#pragma once

#include "Child.hpp"
#include "ScopedEnvironment.hpp"
#include "TestSupport.hpp"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace qb::test {

// A session bus of our own, so that no player, tray or key store of the machine takes part; the
// code under test finds it through DBUS_SESSION_BUS_ADDRESS like any session bus, and the old
// address comes back with the object. It starts nothing on anybody's behalf: the system's
// service files are not read.
class PrivateBus {
  public:
    struct Options {
        // Where its socket goes; a directory of its own when empty.
        std::filesystem::path socketDirectory;
        // A Secret Service the bus could start (one that fails to): libsecret counts it.
        bool secretsActivatable = false;
    };

    PrivateBus() : PrivateBus(Options{}) {}
    explicit PrivateBus(Options options);
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    const std::string& address() const { return address_; }
    void stop();

  private:
    TempDir dir_;
    std::unique_ptr<Child> daemon_;
    std::string address_;
    ScopedEnvironment environment_;
};

// Whether a name has an owner on the session bus, asked as any other client asks.
bool busNameOwned(const std::string& name);

} // namespace qb::test
