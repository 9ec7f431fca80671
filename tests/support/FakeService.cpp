/*
 * Starts the Python fake service as a child process, takes its base URL and CA file from the READY
 * line, and drives it through JSON requests to its /__control endpoints. Every control call goes
 * through control(), which sends with the service's own trusting HttpClient and blocks in
 * sendAndWait until the answer arrives. The process-wide certificate directory lets every instance
 * reuse one CA.
 */
#include "FakeService.hpp"

#include "TestSupport.hpp"
#include "core/common/UrlQuery.hpp"

#include <chrono>
#include <cstdlib>
#include <future>
#include <stdexcept>
#include <unistd.h>

namespace qb::test {

namespace {

constexpr int startupTimeoutMS = 60'000;
constexpr double controlTimeoutSeconds = 15;

// One CA for the whole test process, so that a client configured once trusts every service.
const TempDir& certificateDirectory() {
    // A function-local static, made on first use and kept until the process exits, so every later
    // service finds the same certificates.
    static TempDir directory;
    return directory;
}

// The interpreter itself rather than a version-manager shim, which can take seconds to start.
std::string pythonInterpreter() {
    // QB_PYTHON, when set, wins; otherwise the system interpreter if it is executable, else
    // whatever python3 the PATH finds.
    if (const char* chosen = std::getenv("QB_PYTHON")) return chosen;
    if (::access("/usr/bin/python3", X_OK) == 0) return "/usr/bin/python3";
    return "python3";
}

} // namespace

HttpResponse sendAndWait(HttpSending& http, HttpRequest request) {
    // The promise is shared because the completion callback holds its own reference and may run on
    // another thread; future.get() blocks until the callback sets the response.
    auto promise = std::make_shared<std::promise<HttpResponse>>();
    auto future = promise->get_future();
    http.send(std::move(request),
              [promise](HttpResponse response) { promise->set_value(std::move(response)); });
    return future.get();
}

FakeService::FakeService() : FakeService(Options{}) {}

FakeService::FakeService(Options options) {
    // Standard input stays a pipe to us: the service ends when this process does, even on a crash.
    process_ = std::make_unique<Child>(
        std::vector<std::string>{
            pythonInterpreter(),
            (sourceDir() / "tools" / "fake-service" / "fake_service.py").string(), "--port", "0",
            "--host", options.host, "--cert-dir",
            (certificateDirectory().path() / "certs").string()},
        true);
    const std::string line = process_->readLine(std::chrono::milliseconds(startupTimeoutMS));

    // "READY <base URL> <CA file>"
    const std::string prefix = "READY ";
    // The search starts after the prefix, so for "READY <url> <ca>" it finds the space ending the
    // URL; the CA file is everything after it, spaces included.
    const size_t space = line.find(' ', prefix.size());
    if (line.compare(0, prefix.size(), prefix) != 0 || space == std::string::npos)
        throw std::runtime_error("fake service did not start: " + line);
    baseURL_ = line.substr(prefix.size(), space - prefix.size());
    caFile_ = line.substr(space + 1);
    // Exported so that clients configured from the environment trust this CA; the old value comes
    // back when the service is destroyed.
    environment_.set("QUILLABRENTA_CA_FILE", caFile_);
    HttpClient::Options clientOptions;
    clientOptions.extraCAFile = caFile_;
    client_ = std::make_unique<HttpClient>(clientOptions);
}

FakeService::~FakeService() {
    stop();
}

void FakeService::stop() {
    // The client is released before the child process.
    client_.reset();
    process_.reset();
}

Json FakeService::control(const std::string& method, const std::string& path, const Json& body) {
    HttpRequest request;
    request.method = method;
    request.url = baseURL_ + path;
    request.timeoutSeconds = controlTimeoutSeconds;
    // A null body, as the GET calls pass, sends neither a content type nor a body.
    if (!body.is_null()) {
        request.headers.emplace_back("Content-Type", "application/json");
        request.body = body.dump();
    }
    HttpResponse response = sendAndWait(*client_, std::move(request));
    // Any status but 200 throws, quoting the path, status, error text and body.
    if (response.status != 200)
        throw std::runtime_error("fake service control " + path +
                                 " failed: " + std::to_string(response.status) + " " +
                                 response.error + " " + response.body);
    return Json::parse(response.body);
}

void FakeService::script(const std::string& path, const std::string& method, const Json& responses,
                         const std::optional<Json>& defaultAnswer) {
    Json body = {{"path", path}, {"responses", responses}};
    // An empty method is left out of the body, so the script matches any method.
    if (!method.empty()) body["method"] = method;
    if (defaultAnswer) body["default"] = *defaultAnswer;
    control("POST", "/__control/script", body);
}

void FakeService::randomFailures(const std::string& path, double rate, uint64_t seed,
                                 const std::vector<std::string>& kinds, const std::string& method) {
    Json body = {{"path", path}, {"rate", rate}, {"seed", seed}, {"kinds", kinds}};
    if (!method.empty()) body["method"] = method;
    control("POST", "/__control/random-failures", body);
}

Json FakeService::requests() {
    return control("GET", "/__control/requests", nullptr);
}

std::vector<Json> FakeService::requestsTo(const std::string& path) {
    std::vector<Json> matching;
    // The path is percent-encoded so that characters such as ? or & stay inside the query value;
    // the service does the filtering.
    for (const auto& request :
         control("GET", "/__control/requests?path=" + urlquery::percentEncode(path), nullptr))
        matching.push_back(request);
    return matching;
}

void FakeService::reset() {
    // An empty object rather than null, so the POST carries a JSON body.
    control("POST", "/__control/reset", Json::object());
}

} // namespace qb::test
