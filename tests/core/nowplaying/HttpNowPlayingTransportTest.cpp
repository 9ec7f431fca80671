/*
 * Tests the HTTP transport that posts now-playing reports and hands the answer's JSON object and
 * status to a callback. Each test scripts the fake service's replies for one path, calls the
 * blocking post helper, then checks both the answer and the requests the fake recorded. The last
 * test drives NowPlayingUploader over the same transport to confirm it reports through the service
 * and takes in the accepted flag and heartbeat interval.
 */
#include "core/nowplaying/HttpNowPlayingTransport.hpp"
#include "Eventually.hpp"
#include "FakeService.hpp"
#include "core/nowplaying/NowPlayingUploader.hpp"

#include <future>
#include <gtest/gtest.h>
#include <thread>

namespace qb {
namespace {

using test::FakeService;

// Holds the two callback arguments so a test can compare them once the future resolves.
struct Answer {
    std::optional<Json> json;
    int64_t status = -1;
};

class HttpNowPlayingTransportTest : public ::testing::Test {
  protected:
    FakeService service;
    HttpNowPlayingTransport transport{service.client(), 10};
    const std::string path = "/api/native/now-playing";

    UploadCredential credential() const { return {"t0k", service.baseURL(), 1, "acct", ""}; }

    // Turns the callback-based post into a blocking call; the promise sits in a shared_ptr because
    // the callback is copied into the transport and may run on another thread. If the callback
    // never fires, future.get() blocks forever.
    Answer post(const Json& payload, const UploadCredential& credential) {
        auto promise = std::make_shared<std::promise<Answer>>();
        auto future = promise->get_future();
        transport.post(payload, credential, [promise](std::optional<Json> json, int64_t status) {
            promise->set_value({std::move(json), status});
        });
        return future.get();
    }
};

TEST_F(HttpNowPlayingTransportTest, PostsTheReportWithBearerTokenAndPassesTheAnswerOn) {
    service.script(path, "POST",
                   Json::array({{{"status", 202}, {"body", {{"heartbeat_seconds", 30}}}}}));
    const Json payload = {{"artist", "Alpha"},
                          {"track", "Beta"},
                          {"duration_ms", nullptr},
                          {"observed_at", 1700000000}};

    Answer answer = post(payload, credential());

    EXPECT_EQ(answer.status, 202);
    EXPECT_EQ(answer.json, Json({{"heartbeat_seconds", 30}}));
    auto recorded = service.requestsTo(path);
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(recorded[0]["method"], "POST");
    EXPECT_EQ(recorded[0]["headers"]["authorization"], "Bearer t0k");
    EXPECT_EQ(recorded[0]["headers"]["content-type"], "application/json");
    EXPECT_EQ(recorded[0]["json"], payload);
    // Compact encoding: no spaces or line breaks outside strings.
    EXPECT_EQ(recorded[0]["body"].get<std::string>().find_first_of(" \n"), std::string::npos);
}

TEST_F(HttpNowPlayingTransportTest, AnswersThatAreNoJsonObjectArePassedOnWithoutJson) {
    // Scripted replies are used in order: an array body, HTML, no body, truncated JSON, an error
    // status with an object body, and finally a dropped connection.
    service.script(path, "POST",
                   Json::array({{{"status", 200}, {"body", Json::array({1, 2})}},
                                {{"status", 502}, {"body", "<html>bad gateway</html>"}},
                                {{"status", 204}},
                                {{"status", 200}, {"body", "{\"accepted\": tru"}},
                                {{"status", 401}, {"body", {{"error", "unauthorized"}}}},
                                {{"reset", true}}}));
    const Json payload = {{"artist", "A"}};
    // These statuses match the first four scripted replies; none has a JSON object body, so none
    // yields JSON.
    for (int64_t status : {200, 502, 204, 200}) {
        Answer answer = post(payload, credential());
        EXPECT_EQ(answer.status, status);
        EXPECT_EQ(answer.json, std::nullopt);
    }
    // An error status still passes its JSON object body on.
    Answer rejected = post(payload, credential());
    EXPECT_EQ(rejected.status, 401);
    EXPECT_EQ(rejected.json, Json({{"error", "unauthorized"}}));
    // The scripted reset drops the connection, which is reported as status 0.
    Answer dropped = post(payload, credential());
    EXPECT_EQ(dropped.status, 0);
    EXPECT_EQ(dropped.json, std::nullopt);
}

TEST_F(HttpNowPlayingTransportTest, NothingIsSentWithoutAUsableCredentialOrEncodableBody) {
    UploadCredential noToken = credential();
    noToken.token.clear();
    UploadCredential plainHttp = credential();
    plainHttp.baseURL = "http://127.0.0.1:1";
    UploadCredential upperScheme = credential();
    upperScheme.baseURL = "HTTPS://127.0.0.1:1";
    // An empty token, a plain http URL and an uppercase scheme are all refused before any request,
    // with status 0.
    for (const UploadCredential& unusable : {noToken, plainHttp, upperScheme}) {
        Answer answer = post({{"artist", "A"}}, unusable);
        EXPECT_EQ(answer.status, 0) << unusable.baseURL;
        EXPECT_EQ(answer.json, std::nullopt);
    }
    // The bytes are not valid UTF-8, so the body cannot be encoded and nothing is sent.
    Answer badText = post({{"artist", "\xff\xfe"}}, credential());
    EXPECT_EQ(badText.status, 0);
    Answer notAnObject = post(Json::array({1}), credential());
    EXPECT_EQ(notAnObject.status, 0);
    // Confirms that none of the refused calls reached the service.
    EXPECT_TRUE(service.requestsTo(path).empty());
}

TEST_F(HttpNowPlayingTransportTest, UploaderReportsThroughTheServiceAndLearnsItsAnswer) {
    std::promise<std::pair<std::string, std::string>> acceptedPromise;
    auto uploader = NowPlayingUploader::create(transport, [this] { return credential(); });
    uploader->setOnAccepted([&](const std::string& artist, const std::string& track) {
        acceptedPromise.set_value({artist, track});
    });
    service.script(path, "POST",
                   Json::array({{{"status", 200},
                                 {"body", {{"accepted", true}, {"heartbeat_seconds", 45}}}}}));

    // send only queues the report; acceptance arrives later on the network thread, hence the
    // 20-second wait below.
    ASSERT_TRUE(uploader->send("Alpha", "Beta", "", true, std::nullopt, "", "i-1", "Mac", 7));

    auto accepted = acceptedPromise.get_future();
    ASSERT_EQ(accepted.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_EQ(accepted.get(), std::make_pair(std::string("Alpha"), std::string("Beta")));
    // The interval is taken right after the acceptance, still on the network thread.
    EXPECT_TRUE(test::eventually([&] { return uploader->heartbeatSeconds() == 45; },
                                 std::chrono::seconds(5), std::chrono::milliseconds(10)));
    Json body = service.requestsTo(path).at(0)["json"];
    // The uploader adds the source field and sends a missing duration as null.
    EXPECT_EQ(body["source"], "native_apple");
    EXPECT_TRUE(body["duration_ms"].is_null());
}

} // namespace
} // namespace qb
