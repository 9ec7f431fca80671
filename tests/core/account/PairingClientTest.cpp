/*
 * Drives PairingClient through a fake HTTP layer that records each request and holds its
 * completion until the test answers it, so each outcome is checked at the moment a response
 * arrives. The tests cover parsing of the custom-scheme callback URL, the code exchange and how
 * its JSON answer becomes an UploadCredential or a PairingError, the identity and disconnect
 * requests, building the connect URL, and the account-email backfill rules. A fixed clock makes
 * issued-at times predictable.
 */
#include "core/account/PairingClient.hpp"
#include "core/account/AccountEmailBackfill.hpp"
#include "core/common/UrlQuery.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace qb;

namespace {

// A callback is accepted only when its decoded base_url equals this origin exactly;
// encodedProduction is the same text percent-encoded for use inside a query.
const std::string production = "https://quillabrenta.test";
const std::string encodedProduction = "https%3A%2F%2Fquillabrenta.test";

// Keeps requests and their completions; the test answers them.
class FakeHttp : public HttpSending {
  public:
    // Nothing is sent: the request is kept for inspection and its completion is stored at the same
    // index, so answer(response, i) completes the i-th request.
    void send(HttpRequest request, std::function<void(HttpResponse)> completion) override {
        requests.push_back(std::move(request));
        completions.push_back(std::move(completion));
    }
    void answer(HttpResponse response, size_t index = 0) {
        // The completion runs synchronously on the test thread; at() throws std::out_of_range if
        // no request was made at that index.
        completions.at(index)(std::move(response));
    }
    std::vector<HttpRequest> requests;
    std::vector<std::function<void(HttpResponse)>> completions;
};

using Headers = std::vector<std::pair<std::string, std::string>>;

// Builds a credential for the production origin with issuedAt 5 and account ID "acct"; the email
// defaults to empty, which the backfill tests rely on.
UploadCredential credential(std::string token = "tok", std::string email = "") {
    return UploadCredential{std::move(token), production, 5, "acct", std::move(email)};
}

struct Harness {
    FakeHttp http;
    // The clock returns 1'700'000'123.9, and a successful exchange stores issuedAt 1'700'000'123,
    // so the fractional seconds are dropped.
    PairingClient client{http, production, [] { return 1'700'000'123.9; }};
    std::vector<PairingClient::ExchangeResult> results;

    void exchange(const std::string& url) {
        client.exchange(url, "install-1", [this](PairingClient::ExchangeResult r) {
            results.push_back(std::move(r));
        });
    }
    // Exchanges a valid callback and answers it.
    PairingClient::ExchangeResult answered(HttpResponse response) {
        // The newest completion is answered, not index 0, because a Harness is reused for many
        // calls and earlier completions stay in the vector. The checks around the answer prove the
        // result arrives only when the response does, and exactly once; results is then emptied
        // for the next call.
        exchange("quillabrenta-capture://auth?code=c1&base_url=" + encodedProduction);
        EXPECT_TRUE(results.empty());
        http.answer(std::move(response), http.completions.size() - 1);
        EXPECT_EQ(results.size(), 1u);
        auto result = results.back();
        results.clear();
        return result;
    }
};

// Compares with the whole exchangeRejected error, so a transport or invalid-callback error does
// not count as rejected.
bool isRejected(const PairingClient::ExchangeResult& result) {
    return result == PairingClient::ExchangeResult(PairingError::exchangeRejected());
}

} // namespace

// The accepted cases show a trailing slash after auth, parameters in any order, a fragment after
// the query, an empty code, percent-decoded values and a 20000-character code. With repeated keys
// the first occurrence wins, so the second, foreign base_url is ignored, and a key with no '='
// such as x is tolerated.
TEST(PairingClient, CallbackValidation) {
    const std::string good = "quillabrenta-capture://auth?code=abc&base_url=" + encodedProduction;
    struct Case {
        std::string url;
        std::optional<PairingClient::Callback> expected;
    };
    const std::string longCode(20000, 'x');
    const std::vector<Case> cases = {
        {good, PairingClient::Callback{"abc", production}},
        {"quillabrenta-capture://auth/?base_url=" + encodedProduction + "&code=a%2Fb%3Ac#frag",
         PairingClient::Callback{"a/b:c", production}},
        {"quillabrenta-capture://auth?code=&base_url=" + encodedProduction,
         PairingClient::Callback{"", production}},
        {"quillabrenta-capture://auth?code=1&code=2&base_url=" + encodedProduction +
             "&base_url=https%3A%2F%2Fevil.test&x",
         PairingClient::Callback{"1", production}},
        {"quillabrenta-capture://auth?code=" + longCode + "&base_url=" + encodedProduction,
         PairingClient::Callback{longCode, production}},
        // Unescaped ':' and '/' in the value are taken as they are.
        {"quillabrenta-capture://auth?code=c&base_url=" + production,
         PairingClient::Callback{"c", production}},
        {"other-scheme://auth?code=abc&base_url=" + encodedProduction, std::nullopt},
        {"QUILLABRENTA-CAPTURE://auth?code=abc&base_url=" + encodedProduction, std::nullopt},
        {"quillabrenta-capture://login?code=abc&base_url=" + encodedProduction, std::nullopt},
        {"quillabrenta-capture://auth:443?code=abc&base_url=" + encodedProduction, std::nullopt},
        {"quillabrenta-capture://x@auth?code=abc&base_url=" + encodedProduction, std::nullopt},
        {"quillabrenta-capture:auth?code=abc&base_url=" + encodedProduction, std::nullopt},
        {"quillabrenta-capture://auth?code&code=abc&base_url=" + encodedProduction, std::nullopt},
        {"quillabrenta-capture://auth?base_url=" + encodedProduction, std::nullopt},
        {"quillabrenta-capture://auth?code=abc", std::nullopt},
        {"quillabrenta-capture://auth?code=abc&base_url", std::nullopt},
        {"quillabrenta-capture://auth?code=abc&base_url=" + encodedProduction + "%2F",
         std::nullopt},
        {"quillabrenta-capture://auth?code=abc&base_url=https%3A%2F%2Fevil.test", std::nullopt},
        {"quillabrenta-capture://auth?code=abc&base_url=HTTPS%3A%2F%2Fquillabrenta.test",
         std::nullopt},
        {"quillabrenta-capture://auth?code=%ZZ&base_url=" + encodedProduction, std::nullopt},
        {"quillabrenta-capture://auth?code=abc&base_url=" + encodedProduction + "&junk=%",
         std::nullopt},
        {"quillabrenta-capture://auth?code=%FF&base_url=" + encodedProduction, std::nullopt},
        {"quillabrenta-capture://auth?code=a b&base_url=" + encodedProduction, std::nullopt},
        {"quillabrenta-capture://auth#?code=abc&base_url=" + encodedProduction, std::nullopt},
        {"quillabrenta-capture://auth", std::nullopt},
        {"", std::nullopt},
    };
    // The rejected cases cover another or differently cased scheme, a host other than auth or one
    // with a port or userinfo, no "//", a first code with no value, a missing code or base_url, a
    // base_url off by a trailing slash or by case, bad or incomplete percent escapes, bytes that
    // are not UTF-8, a raw space, a '#' before the query, and no query at all.
    for (const auto& c : cases)
        EXPECT_EQ(PairingClient::parseCallback(c.url, production), c.expected) << c.url;

    // The production origin itself must leave a URL for the exchange.
    EXPECT_EQ(
        PairingClient::parseCallback("quillabrenta-capture://auth?code=c&base_url=x%3Fy", "x?y"),
        std::nullopt);
}

// Rejection happens before any network use: the completion runs inside exchange itself and the
// fake records no request.
TEST(PairingClient, InvalidCallbackCompletesAtOnceWithoutARequest) {
    Harness h;
    h.exchange("quillabrenta-capture://auth?code=abc&base_url=https%3A%2F%2Fevil.test");
    ASSERT_EQ(h.results.size(), 1u);
    EXPECT_EQ(h.results[0], PairingClient::ExchangeResult(PairingError::invalidCallback()));
    EXPECT_EQ(std::get<PairingError>(h.results[0]).description,
              "Quillabrenta returned an invalid connection.");
    EXPECT_TRUE(h.http.requests.empty());
}

TEST(PairingClient, ExchangePostsCodeAndInstallIDWithoutAuthorization) {
    Harness h;
    // %26 and %2B decode to '&' and '+' and are sent inside a JSON body rather than a form, so
    // they arrive unchanged; the request has only a Content-Type header, no bearer, and a
    // 20-second timeout.
    h.exchange("quillabrenta-capture://auth?code=a%26b%2B&base_url=" + encodedProduction);
    ASSERT_EQ(h.http.requests.size(), 1u);
    const auto& request = h.http.requests[0];
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.url, production + "/api/native/capture/mac/exchange");
    EXPECT_EQ(request.headers, (Headers{{"Content-Type", "application/json"}}));
    EXPECT_EQ(request.timeoutSeconds, 20);
    EXPECT_EQ(json::parse(request.body), (Json{{"code", "a&b+"}, {"install_id", "install-1"}}));
}

// Both 200 and 201 count as success; unknown fields and "error": null are ignored, and missing or
// null account_id and account_email become empty strings. issuedAt comes from the Harness clock,
// not from the answer.
TEST(PairingClient, SuccessfulExchangeGivesACredential) {
    Harness h;
    auto bare =
        h.answered({200, R"({"ok":true,"token":"t1","base_url":")" + production + R"("})", ""});
    EXPECT_EQ(bare, PairingClient::ExchangeResult(
                        UploadCredential{"t1", production, 1'700'000'123, "", ""}));

    auto full = h.answered({201,
                            R"({"ok":true,"token":"t2","base_url":")" + production +
                                R"(","account_id":"u7","account_email":"me@example.com",)"
                                R"("error":null,"extra":[1e10]})",
                            ""});
    EXPECT_EQ(full, PairingClient::ExchangeResult(
                        UploadCredential{"t2", production, 1'700'000'123, "u7", "me@example.com"}));
    EXPECT_TRUE(std::get<UploadCredential>(full).isUsable());

    auto nulls = h.answered({200,
                             R"({"ok":true,"token":"t3","base_url":")" + production +
                                 R"(","account_id":null,"account_email":null})",
                             ""});
    EXPECT_EQ(nulls, PairingClient::ExchangeResult(
                         UploadCredential{"t3", production, 1'700'000'123, "", ""}));
}

// Each answer differs from a good one in one point: a non-2xx status, ok false, missing or
// non-boolean ok, a missing, empty or non-string token, a base_url that is missing, foreign or has
// a trailing slash, a non-string account field, a top-level array, or a body that is empty, HTML
// or cut off. All map to the same exchangeRejected error.
TEST(PairingClient, EveryOtherExchangeAnswerIsRejected) {
    Harness h;
    const std::string base = R"("base_url":")" + production + R"(")";
    const std::vector<HttpResponse> answers = {
        {410, R"({"ok":true,"token":"t",)" + base + "}", ""},
        {200, R"({"ok":false,"token":"t",)" + base + "}", ""},
        {200, R"({"ok":true,)" + base + "}", ""},
        {200, R"({"ok":true,"token":"",)" + base + "}", ""},
        {200, R"({"ok":true,"token":"t"})", ""},
        {200, R"({"ok":true,"token":"t","base_url":"https://evil.test"})", ""},
        {200, R"({"ok":true,"token":"t","base_url":")" + production + R"(/"})", ""},
        {200, R"({"token":"t",)" + base + "}", ""},
        {200, R"({"ok":"true","token":"t",)" + base + "}", ""},
        {200, R"({"ok":true,"token":42,)" + base + "}", ""},
        {200, R"({"ok":true,"token":"t",)" + base + R"(,"account_id":12345678901234567890123})",
         ""},
        {200, R"({"ok":true,"token":"t",)" + base + R"(,"account_email":1e400})", ""},
        {200, R"([{"ok":true}])", ""},
        {200, "", ""},
        {200, "<html>", ""},
        {200, R"({"ok":true,"token":"t",)", ""},
    };
    for (const auto& answer : answers) {
        auto result = h.answered(answer);
        EXPECT_TRUE(isRejected(result)) << answer.status << " " << answer.body;
    }
    EXPECT_EQ(PairingError::exchangeRejected().description,
              "The connection expired or was already used.");
}

// Status 0 marks a failure below HTTP; its error text becomes the transport description, and when
// that text is empty the error still carries a non-empty description.
TEST(PairingClient, TransportFailureShowsItsOwnDescription) {
    Harness h;
    EXPECT_EQ(h.answered({0, "", "Connection refused"}),
              PairingClient::ExchangeResult(PairingError::transport("Connection refused")));
    auto unnamed = h.answered({0, "", ""});
    ASSERT_TRUE(std::holds_alternative<PairingError>(unnamed));
    EXPECT_EQ(std::get<PairingError>(unnamed).kind, PairingError::Kind::transport);
    EXPECT_FALSE(std::get<PairingError>(unnamed).description.empty());
}

// An empty token or an origin other than production sends nothing and never calls back: calls ends
// at 8, one for the successful answer plus one for each of the seven failing answers. Every
// failure, including a 404 with a valid body and a timeout, yields std::nullopt, and an empty
// email counts as none.
TEST(PairingClient, IdentityNeedsUsableCredentialAndANonEmptyEmail) {
    Harness h;
    int calls = 0;
    std::vector<std::optional<std::string>> emails;
    auto collect = [&](std::optional<std::string> email) {
        ++calls;
        emails.push_back(std::move(email));
    };
    h.client.fetchIdentity(UploadCredential{"", production, 0, "", ""}, collect);
    h.client.fetchIdentity(UploadCredential{"t", "http://quillabrenta.test", 0, "", ""}, collect);
    EXPECT_TRUE(h.http.requests.empty());

    h.client.fetchIdentity(credential("tok"), collect);
    ASSERT_EQ(h.http.requests.size(), 1u);
    EXPECT_EQ(h.http.requests[0].method, "GET");
    EXPECT_EQ(h.http.requests[0].url, production + "/api/native/capture/mac/identity");
    EXPECT_EQ(h.http.requests[0].headers, (Headers{{"Authorization", "Bearer tok"}}));
    EXPECT_EQ(h.http.requests[0].timeoutSeconds, 8);
    h.http.answer({200, R"({"ok":true,"account_email":"me@example.com"})", ""});
    EXPECT_EQ(emails, (std::vector<std::optional<std::string>>{"me@example.com"}));

    for (const HttpResponse& answer :
         std::vector<HttpResponse>{{200, R"({"ok":true,"account_email":""})", ""},
                                   {200, R"({"ok":true})", ""},
                                   {200, R"({"ok":false,"account_email":"me@example.com"})", ""},
                                   {200, R"({"ok":true,"account_email":7})", ""},
                                   {404, R"({"ok":true,"account_email":"me@example.com"})", ""},
                                   {200, "[]", ""},
                                   {0, "", "timed out"}}) {
        emails.clear();
        h.client.fetchIdentity(credential(), collect);
        h.http.answer(answer, h.http.completions.size() - 1);
        EXPECT_EQ(emails, (std::vector<std::optional<std::string>>{std::nullopt})) << answer.body;
    }
    EXPECT_EQ(calls, 8);
}

// A credential without a token sends nothing; otherwise a body-less POST with the bearer and an
// 8-second timeout goes out, and the 500 answer is consumed with no visible effect, since
// disconnect takes only the credential.
TEST(PairingClient, DisconnectPostsWithTheBearerAndIgnoresTheAnswer) {
    Harness h;
    h.client.disconnect(UploadCredential{"", production, 0, "", ""});
    EXPECT_TRUE(h.http.requests.empty());
    h.client.disconnect(credential("tok"));
    ASSERT_EQ(h.http.requests.size(), 1u);
    EXPECT_EQ(h.http.requests[0].method, "POST");
    EXPECT_EQ(h.http.requests[0].url, production + "/api/native/capture/mac/disconnect");
    EXPECT_EQ(h.http.requests[0].headers, (Headers{{"Authorization", "Bearer tok"}}));
    EXPECT_EQ(h.http.requests[0].timeoutSeconds, 8);
    EXPECT_TRUE(h.http.requests[0].body.empty());
    h.http.answer({500, "oops", ""});
}

// The install ID is percent-encoded so that '&', '=', a space, '/' and non-ASCII letters
// round-trip through urlquery::parseQuery to the same string. A production origin that is not a
// URL, or is empty, gives std::nullopt.
TEST(PairingClient, ConnectURLEncodesTheInstallID) {
    Harness h;
    EXPECT_EQ(h.client.connectURL("3f2a-b9"),
              production + "/native/mac-capture/connect?install_id=3f2a-b9");
    auto odd = h.client.connectURL("a&b=c d/é");
    ASSERT_TRUE(odd);
    const std::string prefix = production + "/native/mac-capture/connect?";
    ASSERT_EQ(odd->substr(0, prefix.size()), prefix);
    EXPECT_EQ(urlquery::parseQuery(odd->substr(prefix.size())),
              (std::vector<urlquery::QueryItem>{{"install_id", "a&b=c d/é"}}));

    FakeHttp http;
    EXPECT_EQ(PairingClient(http, "not a url").connectURL("x"), std::nullopt);
    EXPECT_EQ(PairingClient(http, "").connectURL("x"), std::nullopt);
}

// isNeeded is true only for a usable credential with an empty email. credentialToSave returns the
// asked-about credential with the email added and issuedAt kept, and only when the email is
// non-empty and the stored credential still equals the one asked about; another token or another
// email in the store makes it return nothing.
TEST(AccountEmailBackfill, WritesOnlyIntoTheCredentialThatWasAskedAbout) {
    using namespace accountEmailBackfill;
    EXPECT_TRUE(isNeeded(credential("tok", "")));
    EXPECT_FALSE(isNeeded(credential("tok", "me@example.com")));
    EXPECT_FALSE(isNeeded(std::nullopt));
    EXPECT_FALSE(isNeeded(UploadCredential{"", production, 0, "", ""}));

    auto asked = credential("tok", "");
    auto saved = credentialToSave(asked, "me@example.com", asked);
    ASSERT_TRUE(saved);
    EXPECT_EQ(*saved, asked.withAccountEmail("me@example.com"));
    EXPECT_EQ(saved->issuedAt, asked.issuedAt);

    EXPECT_EQ(credentialToSave(asked, std::nullopt, asked), std::nullopt);
    EXPECT_EQ(credentialToSave(asked, "", asked), std::nullopt);
    EXPECT_EQ(credentialToSave(asked, "me@example.com", std::nullopt), std::nullopt);
    // A new pairing replaced the credential while the request ran.
    EXPECT_EQ(credentialToSave(asked, "me@example.com", credential("newer", "")), std::nullopt);
    EXPECT_EQ(credentialToSave(asked, "me@example.com", credential("tok", "other@example.com")),
              std::nullopt);
}
