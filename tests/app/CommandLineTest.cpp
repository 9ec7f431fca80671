/*
 * Checks the command-line helpers: how argument picks a flag's value out of an argument vector,
 * and what the built program prints and returns for its help and version flags when it is run as a
 * child process.
 */
#include "app/CommandLine.hpp"

#include "TestSupport.hpp"

#include <gtest/gtest.h>

using qb::app::argument;

// argument returns the element right after the first match of the flag, whatever that element is,
// so a following flag is taken as the value; a flag in last place, or no flag at all, gives
// nullopt.
TEST(CommandLine, ArgumentIsTheElementBehindTheFirstOccurrence) {
    std::vector<std::string> args{"prog", "--trigger", "a", "--trigger", "b"};
    EXPECT_EQ(argument(args, "--trigger"), "a");
    EXPECT_EQ(argument({"prog", "--state-directory", "--trigger"}, "--state-directory"),
              "--trigger");
    EXPECT_EQ(argument({"prog", "--trigger"}, "--trigger"), std::nullopt);
    EXPECT_EQ(argument({"prog"}, "--trigger"), std::nullopt);
    // The program path takes part in the search.
    EXPECT_EQ(argument({"--trigger", "x"}, "--trigger"), "x");
}

// Runs the real executable through executablePath for both help spellings; each help text must
// name every listed worker flag, environment variable, state file and the autostart entry, and
// each run must exit with status 0.
TEST(CommandLine, HelpAndVersionSayWhatTheyShouldAndEndWell) {
    for (const char* flag : {"--help", "-h"}) {
        const auto help = qb::test::runProcess(qb::test::executablePath(), {flag});
        EXPECT_EQ(help.status, 0);
        for (const char* named :
             {"--run-capture-worker", "--scan-library-json", "QUILLABRENTA_LIBRARY",
              "QUILLABRENTA_PLAYER", "QUILLABRENTA_BASE_URL", "QUILLABRENTA_CA_FILE",
              "capture-runtime.json", "settings.json", "credential.json", "autostart"})
            EXPECT_NE(help.out.find(named), std::string::npos) << named;
    }
    const auto version = qb::test::runProcess(qb::test::executablePath(), {"--version"});
    EXPECT_EQ(version.status, 0);
    // The version output is compared whole, trailing newline included, so any extra text fails.
    EXPECT_EQ(version.out, "quillabrenta 1.0.0\n");
}
