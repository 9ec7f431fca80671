/*
 * Exercises HttpClient over TLS against a scripted FakeService. Requests go through send, which
 * reports through a completion callback; sendAndWait turns that into one blocking call so scripted
 * answers are consumed in a fixed order. Statuses the server sends, redirects included, come back
 * unchanged with an empty error. Failures before or during transport (refused scheme, bad header,
 * timeout, reset, oversize body, untrusted certificate) come back as status 0 with a non-empty
 * error. Each fixture test gets a fresh service and a client trusting only that service's CA file.
 */
#include "platform/linux/http/HttpClient.hpp"
#include "Eventually.hpp"
#include "FakeService.hpp"
#include "TestSupport.hpp"

#include <arpa/inet.h>
#include <atomic>
#include <future>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace qb {
namespace {

using test::FakeService;
using test::sendAndWait;

// Timeout defaults to 10 seconds; tests shorten it to provoke a timeout (0.5) or lengthen it under
// load (30).
HttpRequest request(const std::string& method, const std::string& url, double timeout = 10) {
    HttpRequest r;
    r.method = method;
    r.url = url;
    r.timeoutSeconds = timeout;
    return r;
}

// Only the extra CA file is set; every other option keeps its default.
HttpClient::Options trusting(const std::string& caFile) {
    HttpClient::Options options;
    options.extraCAFile = caFile;
    return options;
}

// A loopback port on which nothing listens: bound, so nobody else can take it meanwhile, but
// never listening, so a connection is refused.
class ClosedPort {
  public:
    // The zeroed sin_port of 0 lets the kernel pick a free port, which getsockname then reads
    // back.
    ClosedPort() : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(fd_, reinterpret_cast<sockaddr*>(&address), length);
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        // The port arrives in network byte order, so ntohs converts it before storing.
        port_ = ntohs(address.sin_port);
    }
    ~ClosedPort() { ::close(fd_); }
    int port() const { return port_; }

  private:
    int fd_;
    int port_ = 0;
};

// Members are built in declaration order, so the service and its CA file exist before the client
// that trusts it is constructed.
class HttpClientTest : public ::testing::Test {
  protected:
    FakeService service;
    HttpClient client{trusting(service.caFile())};

    std::string url(const std::string& path) const { return service.baseURL() + path; }
};

TEST_F(HttpClientTest, PostDeliversMethodHeadersAndBodyAndReturnsAnswer) {
    service.script("/echo", "POST", Json::array({{{"status", 201}, {"body", {{"seen", true}}}}}));
    // The service decodes the query, so y=a%20b is recorded as the single value "a b" in an array.
    HttpRequest post = request("POST", url("/echo?x=1&y=a%20b"));
    post.headers = {{"Content-Type", "application/json"}, {"Authorization", "Bearer t0k"}};
    post.body = R"({"install_id":"i-1"})";

    HttpResponse response = sendAndWait(client, post);

    EXPECT_EQ(response.status, 201);
    EXPECT_EQ(Json::parse(response.body), Json({{"seen", true}}));
    EXPECT_EQ(response.error, "");
    Json recorded = service.requestsTo("/echo").at(0);
    EXPECT_EQ(recorded["method"], "POST");
    EXPECT_EQ(recorded["query"]["y"], Json::array({"a b"}));
    // Header names are recorded lowercased, so lookups use lowercase keys.
    EXPECT_EQ(recorded["headers"]["authorization"], "Bearer t0k");
    EXPECT_EQ(recorded["headers"]["content-type"], "application/json");
    EXPECT_EQ(recorded["body"], post.body);
}

TEST_F(HttpClientTest, GetPassesStatusesAndBodiesThrough) {
    // The three scripted answers are served one per request in order, which the sequential
    // sendAndWait calls keep deterministic.
    service.script("/status", "GET",
                   Json::array({{{"status", 404}, {"body", "gone"}},
                                {{"status", 500}, {"body", {{"error", "x"}}}},
                                {{"status", 204}}}));
    HttpResponse notFound = sendAndWait(client, request("GET", url("/status")));
    HttpResponse serverError = sendAndWait(client, request("GET", url("/status")));
    HttpResponse noContent = sendAndWait(client, request("GET", url("/status")));

    EXPECT_EQ(notFound.status, 404);
    EXPECT_EQ(notFound.body, "gone");
    EXPECT_EQ(serverError.status, 500);
    EXPECT_EQ(noContent.status, 204);
    EXPECT_EQ(noContent.body, "");
    for (const auto& r : {notFound, serverError, noContent})
        EXPECT_EQ(r.error, "");
    for (const auto& recorded : service.requestsTo("/status")) {
        EXPECT_EQ(recorded["method"], "GET");
        EXPECT_EQ(recorded["body"], "");
    }
}

// An empty body with no Content-Type header must go out with Content-Length 0 and no form content
// type added.
TEST_F(HttpClientTest, PostWithoutContentTypeSendsNoFormType) {
    sendAndWait(client, request("POST", url("/api/native/capture/mac/disconnect")));
    Json recorded = service.requestsTo("/api/native/capture/mac/disconnect").at(0);
    EXPECT_FALSE(recorded["headers"].contains("content-type"));
    EXPECT_EQ(recorded["headers"]["content-length"], "0");
}

// The 307 carries a Location on the same service; an empty request list for that target proves the
// client did not follow it.
TEST_F(HttpClientTest, RedirectIsHandedBackNotFollowed) {
    service.script(
        "/moved", "POST",
        Json::array({{{"status", 307}, {"headers", {{"Location", url("/elsewhere")}}}}}));
    HttpRequest post = request("POST", url("/moved"));
    post.body = "{}";
    EXPECT_EQ(sendAndWait(client, post).status, 307);
    EXPECT_TRUE(service.requestsTo("/elsewhere").empty());
}

TEST_F(HttpClientTest, TransportFailuresGiveStatusZeroAndDescription) {
    // The /slow answer is delayed 5 seconds while the request allows only 0.5, so the client gives
    // up first.
    service.script("/slow", "", Json::array({{{"status", 200}, {"delay", 5}}}));
    service.script("/reset", "", Json::array({{{"reset", true}}}));

    HttpResponse timedOut = sendAndWait(client, request("GET", url("/slow"), 0.5));
    HttpResponse reset = sendAndWait(client, request("GET", url("/reset")));
    // The port stays bound until the object goes out of scope after the request, so nothing else
    // can start listening on it meanwhile.
    const ClosedPort closed;
    HttpResponse refused = sendAndWait(
        client, request("GET", "https://127.0.0.1:" + std::to_string(closed.port()) + "/"));

    EXPECT_EQ(timedOut.status, 0);
    EXPECT_NE(timedOut.error.find("timed out"), std::string::npos) << timedOut.error;
    EXPECT_EQ(reset.status, 0);
    EXPECT_FALSE(reset.error.empty());
    EXPECT_EQ(refused.status, 0);
    EXPECT_FALSE(refused.error.empty());
}

TEST_F(HttpClientTest, OnlyHttpAndHttpsAreAllowed) {
    // Each target must fail before any transfer: a non-HTTP scheme or an unparsable URL gives
    // status 0, an error and no body.
    for (const std::string& target : {std::string("file:///etc/hostname"),
                                      std::string("ftp://127.0.0.1/"), std::string("not a url")}) {
        HttpResponse response = sendAndWait(client, request("GET", target));
        EXPECT_EQ(response.status, 0) << target;
        EXPECT_FALSE(response.error.empty()) << target;
        EXPECT_EQ(response.body, "") << target;
    }
}

TEST_F(HttpClientTest, HeaderWithLineBreakIsRefusedBeforeSending) {
    HttpRequest injected = request("GET", url("/injected"));
    // The CR LF inside the value would start a second header line, so the client refuses the
    // request and the service records nothing.
    injected.headers = {{"Authorization", "Bearer a\r\nX-Evil: 1"}};
    HttpResponse response = sendAndWait(client, injected);
    EXPECT_EQ(response.status, 0);
    EXPECT_TRUE(service.requestsTo("/injected").empty());
}

TEST_F(HttpClientTest, OversizedAnswerFailsAsTransportError) {
    HttpClient::Options options = trusting(service.caFile());
    // With a limit of 1000 bytes, the 5000-byte body fails with an error naming the limit, while a
    // body of exactly 1000 bytes passes, so the limit is inclusive.
    options.maxResponseBytes = 1000;
    HttpClient small(options);
    service.script("/big", "GET",
                   Json::array({{{"status", 200}, {"body", std::string(5000, 'x')}},
                                {{"status", 200}, {"body", std::string(1000, 'y')}}}));

    HttpResponse tooBig = sendAndWait(small, request("GET", url("/big")));
    HttpResponse atLimit = sendAndWait(small, request("GET", url("/big")));

    EXPECT_EQ(tooBig.status, 0);
    EXPECT_EQ(tooBig.body, "");
    EXPECT_NE(tooBig.error.find("1000"), std::string::npos) << tooBig.error;
    EXPECT_EQ(atLimit.status, 200);
    EXPECT_EQ(atLimit.body.size(), 1000u);
}

TEST_F(HttpClientTest, ServerIsRefusedWithoutItsCertificateAuthority) {
    test::TempDir other;
    // A self-signed CA unrelated to the service, used as the wrong trust anchor.
    auto made = test::runProcess("/usr/bin/openssl",
                                 {"req", "-x509", "-newkey", "ec", "-pkeyopt",
                                  "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
                                  (other / "key.pem").string(), "-out", (other / "ca.pem").string(),
                                  "-subj", "/CN=Some Other CA", "-days", "2"});
    ASSERT_EQ(made.status, 0) << made.err;

    // Neither client trusts the service's CA, so the handshake fails before any HTTP request
    // reaches it, and the error must mention the certificate.
    HttpClient systemOnly{HttpClient::Options{}};
    HttpClient wrongCA{trusting((other / "ca.pem").string())};
    for (HttpClient* untrusting : {&systemOnly, &wrongCA}) {
        HttpResponse response = sendAndWait(*untrusting, request("GET", url("/refused")));
        EXPECT_EQ(response.status, 0);
        EXPECT_NE(response.error.find("certificate"), std::string::npos) << response.error;
    }
    EXPECT_TRUE(service.requestsTo("/refused").empty());
}

TEST(HttpClientHostTest, CertificateForAnotherHostIsRefused) {
    // The certificate names 127.0.0.1 and localhost only.
    FakeService elsewhere(FakeService::Options{"127.0.0.2"});
    HttpClient client{trusting(elsewhere.caFile())};
    HttpResponse response = sendAndWait(client, request("GET", elsewhere.baseURL() + "/x"));
    EXPECT_EQ(response.status, 0);
    EXPECT_FALSE(response.error.empty());
    EXPECT_NE(response.error.find("127.0.0.2"), std::string::npos) << response.error;
}

TEST_F(HttpClientTest, EnvironmentCertificateAuthorityIsTrusted) {
    // FakeService exports its CA in QUILLABRENTA_CA_FILE.
    HttpClient fromEnvironment;
    EXPECT_EQ(sendAndWait(fromEnvironment, request("GET", url("/api/native/capture/mac/identity")))
                  .status,
              200);
}

TEST_F(HttpClientTest, ManyConcurrentRequestsCompleteExactlyOnce) {
    // 4 threads × 15 requests give 60 requests with distinct ids 0 to 59.
    constexpr int perThread = 15;
    constexpr int threads = 4;
    std::mutex mutex;
    std::map<int, int> completions;
    std::map<int, HttpResponse> responses;
    std::atomic<int> done{0};
    std::vector<std::thread> senders;
    for (int t = 0; t < threads; ++t)
        senders.emplace_back([&, t] {
            for (int i = 0; i < perThread; ++i) {
                // For example, t = 2 and i = 3 give id 2 × 15 + 3 = 33.
                int id = t * perThread + i;
                client.send(request("GET", url("/many?id=" + std::to_string(id)), 30),
                            [&, id](HttpResponse response) {
                                std::lock_guard lock(mutex);
                                ++completions[id];
                                responses[id] = std::move(response);
                                ++done;
                            });
            }
        });
    // Joining only means every send has been issued; completions may still be pending, hence the
    // poll of up to 60 seconds every 10 ms.
    for (auto& s : senders)
        s.join();
    ASSERT_TRUE(test::eventually([&] { return done == threads * perThread; },
                                 std::chrono::seconds(60), std::chrono::milliseconds(10)));
    // None is completed twice: a second completion would come right after the first.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));

    std::lock_guard lock(mutex);
    // One map entry per id shows every request completed; the count of 1 per entry shows none
    // completed twice.
    ASSERT_EQ(completions.size(), static_cast<size_t>(threads * perThread));
    for (const auto& [id, count] : completions) {
        EXPECT_EQ(count, 1) << id;
        // An unknown path: the service's own answer.
        EXPECT_EQ(responses[id].status, 404) << id << " " << responses[id].error;
    }
    // The query string is not part of the recorded path, so all 60 requests count under /many.
    EXPECT_EQ(service.requestsTo("/many").size(), static_cast<size_t>(threads * perThread));
}

// Sending from inside a completion must not block or deadlock the client; the promise carries the
// second, unscripted response (404) back to the test thread.
TEST_F(HttpClientTest, CompletionMaySendTheNextRequest) {
    std::promise<HttpResponse> second;
    client.send(request("GET", url("/first")), [&](HttpResponse) {
        client.send(request("GET", url("/second")),
                    [&](HttpResponse response) { second.set_value(std::move(response)); });
    });
    EXPECT_EQ(second.get_future().get().status, 404);
}

TEST_F(HttpClientTest, DestructionCancelsRequestsInFlight) {
    // Answers for /hang are delayed 20 seconds, far longer than the client lives.
    service.script("/hang", "", Json::array(), Json({{"status", 200}, {"delay", 20}}));
    std::mutex mutex;
    std::vector<HttpResponse> results;
    {
        HttpClient doomed{trusting(service.caFile())};
        for (int i = 0; i < 3; ++i)
            doomed.send(request("GET", url("/hang"), 30), [&](HttpResponse response) {
                std::lock_guard lock(mutex);
                results.push_back(std::move(response));
            });
        // Waiting until the service has received all three means they are really in flight when
        // the client is destroyed.
        ASSERT_TRUE(test::eventually([&] { return service.requestsTo("/hang").size() == 3; },
                                     std::chrono::seconds(20), std::chrono::milliseconds(20)));
    }
    // The results are checked right after the scope closes, so the destructor must have invoked
    // every pending completion with status 0 and "cancelled" before returning.
    ASSERT_EQ(results.size(), 3u);
    for (const auto& r : results) {
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.error, "cancelled");
    }
}

} // namespace
} // namespace qb
