/*
 * Exercises pairing, and the calls that use its credential, against the in-process fake service,
 * whose base URL SetUp places in the environment so endpoints::effectiveBaseURL resolves to it.
 * The fixture's pair helper fetches the connect page, takes the callback from its 302 response and
 * exchanges it for a credential. Each test then checks what the service recorded: the exchange and
 * its single-use code, a companion-context query with awkward characters, and the reconcile upload
 * of a controller that reads the credential from the file store. Callback APIs are made blocking
 * with promises, and later effects are polled with eventually.
 */
#include "Eventually.hpp"
#include "FakeService.hpp"
#include "ScopedEnvironment.hpp"
#include "TestStateLock.hpp"
#include "TestSupport.hpp"
#include "core/account/PairingClient.hpp"
#include "core/common/ManualExecutor.hpp"
#include "core/common/ServiceEndpoints.hpp"
#include "core/companion/CompanionContextClient.hpp"
#include "core/companion/HttpCompanionContextTransport.hpp"
#include "core/service/CaptureController.hpp"
#include "core/service/HttpReconcileTransport.hpp"
#include "core/worker/CaptureScanWorker.hpp"
#include "platform/linux/keystore/FileCredentialStore.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <thread>

using namespace qb;
using namespace qb::test;

namespace {

// One install identifier is used for both connectURL and exchange, so the test can find it again
// in the recorded connect query and exchange body.
const std::string installID = "5d0c3f9e-2b1a-4c8e-9f00-0123456789ab";

// future.get() waits with no timeout, so an exchange whose callback never fires hangs the test.
// The promise is shared with the callback rather than moved into it, which keeps the lambda
// copyable.
PairingClient::ExchangeResult exchangeAndWait(const PairingClient& client,
                                              const std::string& callbackURL) {
    auto promise = std::make_shared<std::promise<PairingClient::ExchangeResult>>();
    auto future = promise->get_future();
    client.exchange(callbackURL, installID, [promise](PairingClient::ExchangeResult result) {
        promise->set_value(std::move(result));
    });
    return future.get();
}

// The same blocking pattern for fetchIdentity; the result is the optional email exactly as the
// client reports it.
std::optional<std::string> identityAndWait(const PairingClient& client,
                                           const UploadCredential& credential) {
    auto promise = std::make_shared<std::promise<std::optional<std::string>>>();
    auto future = promise->get_future();
    client.fetchIdentity(credential, [promise](std::optional<std::string> email) {
        promise->set_value(std::move(email));
    });
    return future.get();
}

// Bounds for every eventually poll in this file: checked every 10 ms, abandoned after 15 s.
constexpr auto waitLimit = std::chrono::seconds(15);
constexpr auto waitStep = std::chrono::milliseconds(10);

// A one-song library scanned in process, so the controller has something to upload.
struct OneSongLibrary : MusicLibraryScanning {
    // Fields left unset keep LibraryTrack's defaults; the two trailing members of the scan are
    // empty.
    LibraryScan scan() override {
        LibraryTrack track;
        track.persistentID = "000000000000002A";
        track.artist = "Artist";
        track.title = "Song";
        return {{track}, {}, {}};
    }
};

struct InProcessWorker : CaptureWorkerRunning {
    // The real CaptureScanWorker, run inside the test process. library and lock are declared
    // before worker, so they already exist when worker's initializer uses them; moving worker
    // above them would pass an unbuilt library and a null lock.
    explicit InProcessWorker(const std::filesystem::path& dir)
        : worker(library, CaptureBaselineStore(dir), CaptureRuntimeStore(dir), *lock) {}
    CaptureWorkerResult run(const std::string& trigger) override {
        // A fixed scan time, so every run is stamped the same.
        return worker.run(trigger, 1700000000);
    }
    OneSongLibrary library;
    // Held by shared_ptr so the controller can be handed the very lock the worker uses
    // (options.stateLock).
    std::shared_ptr<TestStateLock> lock = std::make_shared<TestStateLock>();
    CaptureScanWorker worker;
};

class PairingRoundTrip : public ::testing::Test {
  protected:
    void SetUp() override {
        environment.set(endpoints::baseURLEnvironmentVariable, service.baseURL());
    }

    // Connect page, callback, exchange: the credential the service issued.
    UploadCredential pair(const PairingClient& client, std::string* callbackURL = nullptr) {
        auto connect = client.connectURL(installID);
        EXPECT_TRUE(connect);
        HttpRequest request;
        request.url = connect.value_or("");
        auto page = sendAndWait(service.client(), request);
        // A non-302 answer means the connect page did not redirect to a callback, and the exchange
        // below cannot succeed.
        EXPECT_EQ(page.status, 302) << page.error;
        std::string callback = callbackFromPage(page.body);
        if (callbackURL) *callbackURL = callback;
        auto result = exchangeAndWait(client, callback);
        EXPECT_TRUE(std::holds_alternative<UploadCredential>(result)) << callback;
        // On an error result a default credential is returned, so the caller's expectations fail
        // instead of std::get throwing bad_variant_access.
        return std::holds_alternative<UploadCredential>(result) ? std::get<UploadCredential>(result)
                                                                : UploadCredential{};
    }

    FakeService service;
    ScopedEnvironment environment;
};

} // namespace

TEST_F(PairingRoundTrip, PairsThroughTheConnectPageAndUsesTheIssuedToken) {
    PairingClient client(service.client(), endpoints::effectiveBaseURL(), [] { return 1234.5; });
    // Equality shows the base URL override from SetUp reached the client.
    ASSERT_EQ(client.productionBaseURL(), service.baseURL());

    std::string callback;
    auto credential = pair(client, &callback);
    EXPECT_TRUE(credential.isUsable());
    EXPECT_EQ(credential.baseURL, service.baseURL());
    // The clock lambda's 1234.5 arrives as issuedAt 1234, the fraction dropped.
    EXPECT_EQ(credential.issuedAt, 1234);
    EXPECT_EQ(credential.accountID, "acct_fake_1");
    EXPECT_EQ(credential.accountEmail, "listener@example.com");

    auto connects = service.requestsTo("/native/mac-capture/connect");
    ASSERT_EQ(connects.size(), 1u);
    // The fake service records each query parameter as an array of its values.
    EXPECT_EQ(connects[0]["query"]["install_id"], Json::array({installID}));
    auto exchanges = service.requestsTo("/api/native/capture/mac/exchange");
    ASSERT_EQ(exchanges.size(), 1u);
    EXPECT_EQ(exchanges[0]["method"], "POST");
    // No authorization header: no token exists before the exchange.
    EXPECT_FALSE(exchanges[0]["headers"].contains("authorization"));
    EXPECT_EQ(exchanges[0]["headers"]["content-type"], "application/json");
    EXPECT_EQ(exchanges[0]["json"]["install_id"], installID);

    // The code is single-use.
    EXPECT_EQ(exchangeAndWait(client, callback),
              PairingClient::ExchangeResult(PairingError::exchangeRejected()));

    // Identity and disconnect carry the issued token.
    EXPECT_EQ(identityAndWait(client, credential), "listener@example.com");
    // disconnect reports nothing back, so the test waits until the service has recorded the
    // request before reading its headers.
    client.disconnect(credential);
    ASSERT_TRUE(eventually(
        [&] { return !service.requestsTo("/api/native/capture/mac/disconnect").empty(); },
        waitLimit, waitStep));
    for (const auto& path :
         {"/api/native/capture/mac/identity", "/api/native/capture/mac/disconnect"})
        EXPECT_EQ(service.requestsTo(path).at(0)["headers"]["authorization"],
                  "Bearer " + credential.token);
}

TEST_F(PairingRoundTrip, CompanionContextQueryArrivesUnchanged) {
    PairingClient pairing(service.client(), endpoints::effectiveBaseURL());
    auto credential = pair(pairing);
    // Slash, ampersand, plus, percent, equals, quote, hash, question mark and non-ASCII text all
    // need encoding in a query; the decoded query is compared with these originals.
    const std::string artist = "AC/DC & Friends + 🎸";
    const std::string track = "100% = \"Live\" #1 / ½?";
    service.script(
        "/api/native/capture/mac/companion-context", "GET",
        Json::array(
            {{{"status", 200},
              {"body",
               {{"ok", true},
                {"current_context", {{"artist", artist}, {"track", track}, {"track_rank", 4}}},
                {"latest_capture_confirmation",
                 {{"confirmed", true}, {"canonical_uts", 1700000000}}}}}}}));

    HttpCompanionContextTransport transport(service.client(), 10);
    ManualExecutor main;
    // The provider returns the paired credential on every call; the clock's 99.0 appears as the
    // receipt's last field.
    auto client = CompanionContextClient::create(
        transport, [&] { return std::optional(credential); }, main.executor(), [] { return 99.0; });
    client->refresh(artist, track, 1699999000);
    // The client posts its result to the manual executor; nothing is applied until runAll, so the
    // test waits for a pending task first.
    ASSERT_TRUE(eventually([&] { return main.pending() > 0; }, waitLimit, waitStep));
    main.runAll();

    auto requests = service.requestsTo("/api/native/capture/mac/companion-context");
    ASSERT_EQ(requests.size(), 1u);
    const Json& query = requests[0]["query"];
    EXPECT_EQ(query["artist"], Json::array({artist}));
    EXPECT_EQ(query["track"], Json::array({track}));
    EXPECT_EQ(query["since"], Json::array({"1699999000"}));
    EXPECT_EQ(requests[0]["headers"]["authorization"], "Bearer " + credential.token);

    // track_rank 4 fills the first of the three rank fields; the other two stay empty because the
    // script gave none.
    EXPECT_EQ(client->currentContext(),
              (CompanionContext{artist, track, {4, std::nullopt, std::nullopt}}));
    EXPECT_EQ(client->currentReceipt(), (CompanionCaptureReceipt{artist, track, 1700000000, 99}));
}

TEST_F(PairingRoundTrip, StoredCredentialIsWhatTheControllerUploadsWith) {
    PairingClient client(service.client(), endpoints::effectiveBaseURL());
    auto credential = pair(client);
    qb::test::TempDir dir;
    FileCredentialStore store(dir / "config" / "credential.json");
    ASSERT_TRUE(store.save(credential));

    HttpReconcileTransport transport(service.client(), 20);
    CaptureController::Options options;
    options.stateDirectory = dir / "state";
    auto worker = std::make_shared<InProcessWorker>(dir / "state");
    options.worker = worker;
    options.stateLock = worker->lock;
    // The transport lives on the stack, so the no-op deleter keeps the controller from deleting
    // it; it is declared before controller and therefore outlives it.
    options.transport = std::shared_ptr<ReconcileTransport>(&transport, [](ReconcileTransport*) {});
    options.credentialProvider = [&store] { return store.load(); };
    // Every task posted to the main executor is dropped, so the test observes progress only
    // through status().
    options.mainExecutor = [](std::function<void()>) {};
    auto controller = CaptureController::make(std::move(options));
    // connected already holds because the provider returns the credential saved above.
    ASSERT_TRUE(controller->status().connected);
    controller->scan("launch", false);
    ASSERT_TRUE(eventually(
        [&] {
            auto status = controller->status();
            return status.pending == 0 && status.lastUploadAt.has_value();
        },
        waitLimit, waitStep));

    auto uploads = service.requestsTo("/api/native/capture/reconcile");
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(uploads[0]["headers"]["authorization"], "Bearer " + credential.token);
    EXPECT_EQ(uploads[0]["json"]["install_id"], controller->installID());
    // The first upload from an empty state directory is a baseline.
    EXPECT_EQ(uploads[0]["json"]["completion_library"]["is_baseline"], true);
}
