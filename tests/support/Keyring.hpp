#pragma once

#include "Child.hpp"

#include <string>

namespace qb::test {

// A GNOME Keyring answering as the Secret Service on the current session bus, its login
// keyring unlocked, as a desktop session has it. Its files go under $XDG_DATA_HOME (or
// $HOME/.local/share), so a test gives it a home of its own first.
class Keyring {
  public:
    Keyring();
    // Whether it answers on the bus with its login keyring made, within a few seconds.
    bool ready();
    // The application's stored item, as another client of the Secret Service reads it.
    static std::string item();

  private:
    Child daemon_;
};

} // namespace qb::test
