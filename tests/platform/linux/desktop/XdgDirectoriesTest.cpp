/*
 * Checks that the XDG base-directory lookups never return a relative path. A relative HOME still
 * comes back absolute. Relative XDG data or runtime values are ignored in favour of the defaults
 * under home, or no runtime directory at all. Absolute values are used as given.
 */
#include "platform/linux/desktop/XdgDirectories.hpp"

#include "ScopedEnvironment.hpp"

#include <gtest/gtest.h>

using namespace qb;

// A relative HOME or XDG variable would put the state under whatever folder the application
// was started from.
TEST(XdgDirectories, NoPathIsEverRelative) {
    test::ScopedEnvironment environment;
    environment.set("HOME", "relative/home");
    environment.set("XDG_DATA_HOME", "data");
    environment.set("XDG_CONFIG_HOME", std::nullopt);
    environment.set("XDG_RUNTIME_DIR", "run");
    const std::filesystem::path home = xdg::home();
    EXPECT_TRUE(home.is_absolute()) << home;
    EXPECT_EQ(xdg::dataHome(), home / ".local" / "share");
    EXPECT_EQ(xdg::configHome(), home / ".config");
    // A relative runtime directory has no fallback under home, so none is reported.
    EXPECT_EQ(xdg::runtimeDirectory(), std::nullopt);

    environment.set("HOME", "/home/listener");
    environment.set("XDG_DATA_HOME", "/data");
    EXPECT_EQ(xdg::home(), "/home/listener");
    EXPECT_EQ(xdg::dataHome(), "/data");
    EXPECT_EQ(xdg::configHome(), "/home/listener/.config");
}
