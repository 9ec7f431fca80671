/*
 * Tests the channel one copy of the app uses to pass links to a copy already running: the text
 * form of a request, where its Unix socket is placed, that a link reaches only a server run by the
 * same user, and that handOver waits for a copy still starting. A request is a series of "open"
 * lines or a single "show" line, closed by an empty line. The helpers in the anonymous namespace
 * act as a plain socket server built on raw POSIX calls, so the client side is checked against
 * something other than the app's own server.
 */
#include "app/InstanceChannel.hpp"

#include "ScopedEnvironment.hpp"
#include "TestSupport.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace qb::app;
using namespace qb::test;

namespace {

// One pairing link with the show flag unset, shared by the socket tests.
const InstanceChannel::Request pairingLink{{"quillabrenta-capture://auth?code=c1"}, false};

// A plain Unix socket server that takes one message, answers "ok" and reports what it got.
int listenAt(const std::filesystem::path& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // snprintf truncates a path longer than sun_path rather than writing past it.
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, 4) != 0) {
        ::close(fd);
        // Returns -1 after closing the socket when bind or listen fails.
        return -1;
    }
    return fd;
}

std::string serveOnce(int listening, std::chrono::milliseconds limit) {
    pollfd ready{listening, POLLIN, 0};
    // Waits at most limit for a client; a timeout or a poll error returns an empty string, which
    // the callers read as nothing received.
    if (::poll(&ready, 1, static_cast<int>(limit.count())) != 1) return {};
    const int client = ::accept(listening, nullptr, nullptr);
    std::string message;
    char buffer[4096];
    // Reads until the message ends with the channel's closing blank line, or until the peer closes
    // or stays silent for 5 seconds.
    while (message.size() < 2 || message.compare(message.size() - 2, 2, "\n\n") != 0) {
        pollfd readable{client, POLLIN, 0};
        if (::poll(&readable, 1, 5000) != 1) break;
        const ssize_t n = ::read(client, buffer, sizeof buffer);
        if (n <= 0) break;
        message.append(buffer, static_cast<size_t>(n));
    }
    (void)!::send(client, "ok\n", 3, MSG_NOSIGNAL); // the sender may have gone
    ::close(client);
    return message;
}

} // namespace

// encode writes one "open <url>" line per link and ends with an empty line; parse must invert it
// exactly, and a lone "show" means no links with the show flag set.
TEST(InstanceChannel, HearsOnlyItsOwnMessageForm) {
    using Request = InstanceChannel::Request;
    const std::string url = "quillabrenta-capture://auth?code=a1&base_url=https%3A%2F%2Fq.example";
    const Request both{{url, url + "2"}, false};
    EXPECT_EQ(InstanceChannel::encode(both), "open " + url + "\nopen " + url + "2\n\n");
    EXPECT_EQ(InstanceChannel::parse(InstanceChannel::encode(both)), both);
    EXPECT_EQ(InstanceChannel::parse("show\n\n"), (Request{{}, true}));

    // Each message must be refused whole: empty or bare terminators, a missing terminator or text
    // after it, a link not of the app's scheme, extra words or control characters on a line,
    // upper-case verbs, a repeated or mixed show, an over-long link and an over-long run of
    // newlines.
    for (const std::string& message :
         {std::string(""), std::string("\n\n"), "open " + url + "\n", "open " + url + "\n\nx",
          std::string("open https://elsewhere.example/\n\n"), "open " + url + " extra\n\n",
          "open " + url + "\x01\n\n", "OPEN " + url + "\n\n", std::string("show\nshow\n\n"),
          "show\nopen " + url + "\n\n",
          "open quillabrenta-capture:" + std::string(5000, 'a') + "\n\n",
          std::string(20000, '\n')}) {
        EXPECT_EQ(InstanceChannel::parse(message), std::nullopt) << message.substr(0, 80);
    }
}

// socketPath is expected to use XDG_RUNTIME_DIR when that directory has mode 0700, and to fall
// back to the state directory when it is 0755 or unset.
TEST(InstanceChannel, TheSocketLivesWhereOnlyThisUserCanReachIt) {
    TempDir dir;
    const std::filesystem::path state = dir / "state";
    std::filesystem::create_directories(state);
    std::filesystem::create_directories(dir / "shared-run");
    std::filesystem::create_directories(dir / "private-run");
    ::chmod((dir / "shared-run").c_str(), 0755);
    ::chmod((dir / "private-run").c_str(), 0700);
    ScopedEnvironment environment;
    environment.set("XDG_RUNTIME_DIR", (dir / "private-run").string());
    EXPECT_EQ(InstanceChannel::socketPath(state),
              dir / "private-run" / InstanceChannel::socketName);
    environment.set("XDG_RUNTIME_DIR", (dir / "shared-run").string());
    EXPECT_EQ(InstanceChannel::socketPath(state), state / InstanceChannel::socketName);
    environment.set("XDG_RUNTIME_DIR", std::nullopt);
    EXPECT_EQ(InstanceChannel::socketPath(state), state / InstanceChannel::socketName);
    // A home so long that the path would not fit a socket address.
    const std::filesystem::path deep = dir / std::string(120, 'h') / "state";
    EXPECT_EQ(InstanceChannel::socketPath(deep),
              std::filesystem::path("/tmp/quillabrenta-" + std::to_string(::getuid())) /
                  InstanceChannel::socketName);
}

TEST(InstanceChannel, ALinkGoesOnlyToAServerOfThisUser) {
    // Running a child under another uid needs root, so the test runs only as root.
    if (::getuid() != 0) GTEST_SKIP() << "a server of another user needs root to start";
    // The directory is then made world-writable so the child, running as uid 65534, can create its
    // socket in it.
    TempDir dir;
    ::chmod(dir.path().c_str(), 0777);
    const std::filesystem::path path = dir / "socket";
    // A pipe carries two one-byte reports from the child: "L" once it has tried to listen, then
    // "+" or "-" for whether it got a message.
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    const pid_t other = ::fork();
    if (other == 0) {
        // Another user listens where the link would go.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
        const int listening = listenAt(path);
        (void)!::write(report[1], "L", 1);
        const std::string got = listening < 0 ? "" : serveOnce(listening, std::chrono::seconds(5));
        (void)!::write(report[1], got.empty() ? "-" : "+", 1);
        ::_exit(0);
    }
    ::close(report[1]);
    char state = 0;
    // Blocks until the child has a listening socket or has failed to make one, so send meets a
    // live server.
    ASSERT_EQ(::read(report[0], &state, 1), 1);
    // send is expected to refuse a socket owned by another user and return nullopt.
    EXPECT_EQ(InstanceChannel::send(path, pairingLink), std::nullopt);
    // What the other user's server took, once its wait is over.
    ASSERT_EQ(::read(report[0], &state, 1), 1);
    // "-" means the child's serveOnce came back with an empty message, so nothing was written to
    // its socket.
    EXPECT_EQ(state, '-') << "the other user's server got the link";
    ::waitpid(other, nullptr, 0);
    ::close(report[0]);
}

TEST(InstanceChannel, ALinkWaitsForACopyThatIsStillStarting) {
    TempDir dir;
    const std::filesystem::path path = dir / "socket";
    std::string received;
    // The server appears 1.5 seconds after handOver starts, so handOver must keep trying to
    // connect instead of failing at once.
    std::thread starting([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        const int listening = listenAt(path);
        received = serveOnce(listening, std::chrono::seconds(10));
        ::close(listening);
    });
    const bool handed = InstanceChannel::handOver(path, pairingLink);
    starting.join();
    EXPECT_TRUE(handed);
    // The server must receive the request byte for byte as encode produces it.
    EXPECT_EQ(received, InstanceChannel::encode(pairingLink));
}
