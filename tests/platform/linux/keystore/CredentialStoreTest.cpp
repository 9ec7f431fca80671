#include "platform/linux/keystore/CredentialStore.hpp"
#include "core/common/FileIO.hpp"
#include "platform/linux/keystore/FileCredentialStore.hpp"
#include "platform/linux/keystore/SecretServiceCredentialStore.hpp"

#include "Keyring.hpp"
#include "PrivateBus.hpp"
#include "ScopedEnvironment.hpp"
#include "TestSupport.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <libsecret/secret.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace qb;
using qb::test::ScopedEnvironment;
using qb::test::TempDir;

namespace {

const std::string service = "io.quillabrenta.capture.mac";
const std::string account = "native-capture-upload";

UploadCredential paired(std::string token = "tok_live_1") {
    return UploadCredential{std::move(token), "https://quillabrenta.example", 1767225600, "acct_42",
                            "ada@example.com"};
}

// Unusable or unencodable credentials: save must refuse them before touching the store.
std::vector<UploadCredential> refusedCredentials() {
    UploadCredential upper = paired(), http = paired(), noToken = paired(), noHost = paired(),
                     badText = paired();
    upper.baseURL = "HTTPS://quillabrenta.example";
    http.baseURL = "http://quillabrenta.example";
    noToken.token.clear();
    noHost.baseURL = "not a url";
    badText.token = "tok\xff";
    return {upper, http, noToken, noHost, badText};
}

mode_t modeOf(const std::filesystem::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

// A private session bus, optionally with a GNOME Keyring answering as the Secret Service,
// all under a temporary home so no real keyring is ever touched.
class PrivateSession {
  public:
    // Empty on success, else why the session could not be set up.
    std::string start(bool withKeyring, bool secretsActivatable = false) {
        for (const char* program : {"dbus-daemon", "dbus-send", "secret-tool"})
            if (test::findProgram(program).empty())
                return std::string(program) + " is not installed";
        for (const char* sub : {"home", "data", "config", "runtime"})
            std::filesystem::create_directories(dir / sub);
        std::filesystem::permissions(dir / "runtime", std::filesystem::perms::owner_all);
        environment.set("HOME", (dir / "home").string());
        environment.set("XDG_DATA_HOME", (dir / "data").string());
        environment.set("XDG_CONFIG_HOME", (dir / "config").string());
        environment.set("XDG_RUNTIME_DIR", (dir / "runtime").string());
        bus = std::make_unique<test::PrivateBus>(test::PrivateBus::Options{
            .socketDirectory = dir / "runtime", .secretsActivatable = secretsActivatable});
        if (!withKeyring) return {};
        if (test::findProgram("gnome-keyring-daemon").empty())
            return "gnome-keyring-daemon is not installed";
        keyring = std::make_unique<test::Keyring>();
        if (!keyring->ready()) return "gnome-keyring-daemon never answered as the Secret Service";
        return {};
    }

    ~PrivateSession() {
        // libsecret keeps its service object; it must not outlive the bus it talks to.
        secret_service_disconnect();
        keyring.reset();
        bus.reset();
    }

    // What secret-tool (another client of the Secret Service) sees for our item.
    static test::ProcessResult secretTool(std::vector<std::string> arguments) {
        return test::runProcess("secret-tool", std::move(arguments));
    }

    TempDir dir;

  private:
    ScopedEnvironment environment;
    std::unique_ptr<test::PrivateBus> bus;
    std::unique_ptr<test::Keyring> keyring;
};

} // namespace

// ---- The file backend ----

class FileCredentialStoreTest : public ::testing::Test {
  protected:
    void SetUp() override { environment.set("XDG_CONFIG_HOME", (dir / "config").string()); }

    ScopedEnvironment environment;
    TempDir dir;
};

TEST_F(FileCredentialStoreTest, SavesToAUserOnlyFileUnderTheConfigDirectory) {
    EXPECT_EQ(FileCredentialStore::defaultDirectory(), dir / "config" / "quillabrenta");
    const std::filesystem::path file = dir / "config" / "quillabrenta" / "credential.json";
    FileCredentialStore store(file);
    EXPECT_EQ(store.load(), std::nullopt);

    ASSERT_TRUE(store.save(paired()));
    EXPECT_EQ(modeOf(file), 0600u);
    EXPECT_EQ(modeOf(file.parent_path()), 0700u);
    Json stored = json::parse(test::readFile(file));
    EXPECT_EQ(stored, Json::parse(R"({"token":"tok_live_1","baseURL":"https://quillabrenta.example",
        "issuedAt":1767225600,"accountID":"acct_42","accountEmail":"ada@example.com"})"));
    EXPECT_EQ(store.load(), paired());

    ASSERT_TRUE(store.save(paired("tok_live_2")));
    EXPECT_EQ(store.load(), paired("tok_live_2"));
    store.clear();
    EXPECT_EQ(store.load(), std::nullopt);
    EXPECT_FALSE(fileio::exists(file));
    store.clear(); // nothing left to delete is fine
}

TEST_F(FileCredentialStoreTest, OlderItemsLoadAndBrokenOnesCountAsAbsent) {
    const std::filesystem::path file = dir / "credential.json";
    FileCredentialStore store(file);
    test::writeFile(file, R"({"token":"t","baseURL":"https://a.example","issuedAt":5})");
    EXPECT_EQ(store.load(), (UploadCredential{"t", "https://a.example", 5, "", ""}));

    for (std::string broken : {"", "{", "[]", R"({"token":"t","baseURL":"https://a.example"})",
                               R"({"token":"t","baseURL":"https://a.example","issuedAt":"5"})",
                               R"({"baseURL":"https://a.example","issuedAt":5})"}) {
        test::writeFile(file, broken);
        EXPECT_EQ(store.load(), std::nullopt) << broken;
    }
}

TEST_F(FileCredentialStoreTest, RefusedCredentialLeavesTheStoredOneUntouched) {
    const std::filesystem::path file = dir / "credential.json";
    FileCredentialStore store(file);
    ASSERT_TRUE(store.save(paired()));
    const std::string before = test::readFile(file);
    for (const UploadCredential& refused : refusedCredentials()) {
        EXPECT_FALSE(store.save(refused)) << refused.baseURL;
        EXPECT_EQ(test::readFile(file), before);
    }
}

TEST_F(FileCredentialStoreTest, FailedAddReportsFalseAfterTheOldItemIsGone) {
    test::writeFile(dir / "occupied", "a file where the directory should be");
    FileCredentialStore store(dir / "occupied" / "credential.json");
    EXPECT_FALSE(store.save(paired()));
    EXPECT_EQ(store.load(), std::nullopt);
}

// ---- Choosing a backend ----

TEST(CredentialStoreChoiceTest, WithoutASessionBusTheFileIsUsed) {
    TempDir dir;
    ScopedEnvironment environment;
    environment.set("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
    environment.set("XDG_RUNTIME_DIR", dir.path().string()); // no "bus" socket in there
    environment.set("XDG_CONFIG_HOME", (dir / "config").string());
    EXPECT_FALSE(SecretServiceCredentialStore::isAvailable());

    CredentialStore store;
    EXPECT_EQ(store.service(), service);
    EXPECT_EQ(store.account(), account);
    EXPECT_FALSE(store.usesSecretService());
    ASSERT_TRUE(store.save(paired()));
    EXPECT_TRUE(fileio::exists(dir / "config" / "quillabrenta" / "credential.json"));
    EXPECT_EQ(CredentialStore().load(), paired());

    // Another service and account pair keeps its own item.
    CredentialStore other("io.quillabrenta.capture.test", "other");
    EXPECT_EQ(other.load(), std::nullopt);
    ASSERT_TRUE(other.save(paired("tok_other")));
    EXPECT_EQ(store.load(), paired());
}

TEST(CredentialStoreChoiceTest, ABusWithoutSecretServiceFallsBackToTheFile) {
    PrivateSession session;
    std::string problem = session.start(false);
    if (!problem.empty()) QB_SKIP_OR_FAIL(problem);
    EXPECT_FALSE(SecretServiceCredentialStore::isAvailable());
    CredentialStore store;
    EXPECT_FALSE(store.usesSecretService());
    ASSERT_TRUE(store.save(paired()));
    EXPECT_TRUE(fileio::exists(session.dir / "config" / "quillabrenta" / "credential.json"));
}

TEST(CredentialStoreChoiceTest, ASecretServiceTheBusCanStartCounts) {
    PrivateSession session;
    std::string problem = session.start(false, true);
    if (!problem.empty()) QB_SKIP_OR_FAIL(problem);
    EXPECT_TRUE(SecretServiceCredentialStore::isAvailable());

    // The same bus found the way GLib finds it when the address variable is missing.
    ScopedEnvironment environment;
    environment.set("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
    std::filesystem::path socket;
    for (const auto& entry : std::filesystem::directory_iterator(session.dir / "runtime"))
        if (entry.is_socket()) socket = entry.path();
    ASSERT_FALSE(socket.empty());
    std::filesystem::create_symlink(socket, session.dir / "runtime" / "bus");
    EXPECT_TRUE(SecretServiceCredentialStore::isAvailable());
}

// ---- The Secret Service backend, against a real GNOME Keyring ----

// GLib keeps its session-bus connection for the life of the process, so the whole suite
// shares one private session; every test starts from an empty keyring item.
class SecretServiceCredentialStoreTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        session = new PrivateSession;
        problem = session->start(true);
    }
    static void TearDownTestSuite() {
        delete session;
        session = nullptr;
    }
    void SetUp() override {
        if (!problem.empty()) QB_SKIP_OR_FAIL(problem);
        SecretServiceCredentialStore(service, account).clear();
    }

    // The items other clients find under our two attributes.
    static size_t itemsInKeyring() {
        test::ProcessResult found =
            PrivateSession::secretTool({"search", "--all", "service", service, "account", account});
        size_t count = 0;
        for (size_t at = found.out.find("\n[/"); at != std::string::npos;
             at = found.out.find("\n[/", at + 1))
            ++count;
        return count + (found.out.rfind("[/", 0) == 0 ? 1 : 0);
    }

    static inline PrivateSession* session = nullptr;
    static inline std::string problem;
};

TEST_F(SecretServiceCredentialStoreTest, SavedCredentialIsAKeyringItemOthersCanSee) {
    CredentialStore store;
    ASSERT_TRUE(store.usesSecretService());
    EXPECT_EQ(store.load(), std::nullopt);

    ASSERT_TRUE(store.save(paired()));
    test::ProcessResult lookup =
        PrivateSession::secretTool({"lookup", "service", service, "account", account});
    ASSERT_EQ(lookup.status, 0) << lookup.err;
    EXPECT_EQ(UploadCredential::fromJson(json::parse(lookup.out)), paired());
    EXPECT_EQ(store.load(), paired());
    EXPECT_FALSE(fileio::exists(session->dir / "config" / "quillabrenta" / "credential.json"));

    // Replacing deletes and adds: still exactly one item, holding the new credential.
    ASSERT_TRUE(store.save(paired("tok_live_2")));
    EXPECT_EQ(itemsInKeyring(), 1u);
    EXPECT_EQ(SecretServiceCredentialStore(service, account).load(), paired("tok_live_2"));

    store.clear();
    EXPECT_EQ(store.load(), std::nullopt);
    EXPECT_EQ(itemsInKeyring(), 0u);
    store.clear();
}

TEST_F(SecretServiceCredentialStoreTest, RefusedCredentialLeavesTheItemUntouched) {
    SecretServiceCredentialStore store(service, account);
    ASSERT_TRUE(store.save(paired()));
    for (const UploadCredential& refused : refusedCredentials())
        EXPECT_FALSE(store.save(refused)) << refused.baseURL;
    EXPECT_EQ(store.load(), paired());
    EXPECT_EQ(itemsInKeyring(), 1u);
}

TEST_F(SecretServiceCredentialStoreTest, ItemsWrittenByOthersLoadOnlyWhenTheyDecode) {
    auto plant = [](const std::string& secret) {
        // secret-tool reads the secret from standard input; the schema attribute is what
        // libsecret adds to our own items.
        test::ProcessResult stored = test::runProcess(
            "/bin/sh", {"-c",
                        "printf '%s' \"$1\" | \"$2\" store --label=planted xdg:schema "
                        "io.quillabrenta.capture.mac.Credential service \"$3\" account \"$4\"",
                        "sh", secret, test::findProgram("secret-tool"), service, account});
        ASSERT_EQ(stored.status, 0) << stored.err;
    };
    SecretServiceCredentialStore store(service, account);
    plant(R"({"token":"t","baseURL":"https://a.example","issuedAt":5,"accountID":"acct"})");
    EXPECT_EQ(store.load(), (UploadCredential{"t", "https://a.example", 5, "acct", ""}));
    store.clear();
    plant("not json");
    EXPECT_EQ(store.load(), std::nullopt);
}

TEST_F(SecretServiceCredentialStoreTest, LoadsFromSeveralThreadsAtOnce) {
    SecretServiceCredentialStore store(service, account);
    ASSERT_TRUE(store.save(paired()));
    std::atomic<int> loaded{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 5; ++i)
                if (store.load() == paired()) ++loaded;
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(loaded.load(), 20);
}

// What a session without a Secret Service left in the file is newer than the keyring's item:
// it moves in (or, as a "cleared" marker, removes the item), and the file goes.
TEST_F(SecretServiceCredentialStoreTest, TheFileOfASessionWithoutKeyringMovesIn) {
    const std::filesystem::path file = session->dir / "config" / "quillabrenta" / "credential.json";
    SecretServiceCredentialStore keyring(service, account);

    ASSERT_TRUE(keyring.save(paired("tok_stale_other_account")));
    ASSERT_TRUE(FileCredentialStore(file).save(paired("tok_from_the_file")));
    CredentialStore store;
    EXPECT_EQ(store.load(), paired("tok_from_the_file"));
    EXPECT_EQ(keyring.load(), paired("tok_from_the_file"));
    EXPECT_FALSE(fileio::exists(file));
    EXPECT_EQ(itemsInKeyring(), 1u);

    FileCredentialStore(file).markCleared(); // "Disconnect" in a session without a keyring
    EXPECT_EQ(store.load(), std::nullopt);
    EXPECT_EQ(itemsInKeyring(), 0u);
    EXPECT_FALSE(fileio::exists(file));

    // Clearing reaches both places.
    ASSERT_TRUE(keyring.save(paired()));
    ASSERT_TRUE(FileCredentialStore(file).save(paired("tok_file")));
    store.clear();
    EXPECT_EQ(itemsInKeyring(), 0u);
    EXPECT_FALSE(fileio::exists(file));
}

TEST(CredentialStoreChoiceTest, DisconnectingWithoutAKeyringLeavesAMarkerForTheNextSession) {
    PrivateSession session;
    std::string problem = session.start(false);
    if (!problem.empty()) QB_SKIP_OR_FAIL(problem);
    CredentialStore store;
    ASSERT_TRUE(store.save(paired()));
    store.clear();
    EXPECT_EQ(store.load(), std::nullopt);
    const std::filesystem::path file = session.dir / "config" / "quillabrenta" / "credential.json";
    EXPECT_TRUE(FileCredentialStore(file).clearedMarkerPresent());
}

// Last of the keyring's tests: they lock it.
TEST_F(SecretServiceCredentialStoreTest, ZLockedKeyringNeverPromptsAndADisconnectStands) {
    const std::filesystem::path file = session->dir / "config" / "quillabrenta" / "credential.json";
    SecretServiceCredentialStore keyring(service, account);
    ASSERT_TRUE(keyring.save(paired()));
    auto lockKeyring = [] {
        const test::ProcessResult locked = test::runProcess(
            "dbus-send", {"--session", "--print-reply", "--dest=org.freedesktop.secrets",
                          "/org/freedesktop/secrets", "org.freedesktop.Secret.Service.Lock",
                          "array:objpath:/org/freedesktop/secrets/collection/login"});
        ASSERT_EQ(locked.status, 0) << locked.err;
    };
    lockKeyring();
    CredentialStore store;
    EXPECT_EQ(keyring.load(), std::nullopt);
    EXPECT_EQ(store.load(), std::nullopt);
    // A credential a session without the keyring left in the file is used where it is: moving
    // it into the locked keyring would prompt.
    ASSERT_TRUE(FileCredentialStore(file).save(paired("tok_from_the_file")));
    EXPECT_EQ(store.load(), paired("tok_from_the_file"));
    EXPECT_TRUE(fileio::exists(file));

    // Disconnect: the unlock prompt gets no answer here, so the locked item stays.
    EXPECT_EQ(store.forget(), (ForgottenCredential{paired("tok_from_the_file"), false}));
    EXPECT_EQ(itemsInKeyring(), 1u);
    EXPECT_EQ(store.load(), std::nullopt);

    // The user unlocks the keyring: the old token does not come back, and the item goes.
    const test::ProcessResult unlocked = test::runProcess(
        "/usr/bin/python3",
        {(test::sourceDir() / "tests/e2e/keyring_unlock.py").string(), "test-password"});
    ASSERT_EQ(unlocked.status, 0) << unlocked.err;
    EXPECT_EQ(keyring.load(), paired());
    EXPECT_EQ(store.load(), std::nullopt);
    EXPECT_EQ(itemsInKeyring(), 0u);
    EXPECT_EQ(CredentialStore().load(), std::nullopt);

    // Pairing again is the user's way back.
    ASSERT_TRUE(store.save(paired("tok_new")));
    EXPECT_EQ(store.load(), paired("tok_new"));
    lockKeyring();
}
