#include "core/account/BoundedCredentialStore.hpp"

#include "Eventually.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

using namespace qb;

namespace {

const UploadCredential stored{"tok", "https://svc.example", 1, "acct", "a@example.com"};

// A key store whose calls hang until the test lets them through, as a stalled Secret Service.
class GatedStore : public CredentialStoring {
  public:
    struct State {
        std::mutex mutex;
        std::condition_variable opened;
        bool open = false;
        std::vector<std::string> calls;
    };

    explicit GatedStore(std::shared_ptr<State> state) : state_(std::move(state)) {}
    std::optional<UploadCredential> load() const override {
        pass("load");
        return stored;
    }
    bool save(const UploadCredential&) override {
        pass("save");
        return true;
    }
    void clear() override { pass("clear"); }
    ForgottenCredential forget() override {
        pass("forget");
        return {stored, true};
    }

  private:
    void pass(const std::string& call) const {
        std::unique_lock lock(state_->mutex);
        state_->opened.wait(lock, [&] { return state_->open; });
        state_->calls.push_back(call);
    }
    std::shared_ptr<State> state_;
};

class BoundedCredentialStoreTest : public ::testing::Test {
  protected:
    void open() {
        {
            std::lock_guard lock(state->mutex);
            state->open = true;
        }
        state->opened.notify_all();
    }
    // The first load the store answers, within a few seconds.
    std::optional<UploadCredential> answeredLoad() {
        std::optional<UploadCredential> loaded;
        test::eventually([&] { return (loaded = store.load()).has_value(); },
                         std::chrono::seconds(10), std::chrono::milliseconds(5));
        return loaded;
    }
    std::vector<std::string> calls() {
        std::lock_guard lock(state->mutex);
        return state->calls;
    }

    std::shared_ptr<GatedStore::State> state = std::make_shared<GatedStore::State>();
    BoundedCredentialStore store{std::make_unique<GatedStore>(state), std::chrono::milliseconds(50),
                                 std::chrono::milliseconds(50)};
};

} // namespace

TEST_F(BoundedCredentialStoreTest, AStoreThatDoesNotAnswerReadsAsNothingStoredAndSaysWhy) {
    EXPECT_EQ(store.load(), std::nullopt);
    EXPECT_EQ(store.unavailability(), BoundedCredentialStore::notAnsweringText);
    // The call that hangs is not joined by another: the next load does not wait at all.
    EXPECT_EQ(store.load(), std::nullopt);
    EXPECT_FALSE(store.save(stored));
    EXPECT_EQ(store.forget(), (ForgottenCredential{std::nullopt, false}));

    open();
    // Once the store answers again, the next load asks it afresh.
    EXPECT_EQ(answeredLoad(), stored);
    EXPECT_EQ(store.unavailability(), "");
}

TEST_F(BoundedCredentialStoreTest, CallsReachTheStoreInTheOrderTheyWereMade) {
    // A disconnect made while a load hangs is in the store before any later load is answered.
    EXPECT_EQ(store.load(), std::nullopt);
    store.forget();
    open();
    ASSERT_EQ(answeredLoad(), stored);
    const auto made = calls();
    ASSERT_GE(made.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(made.begin(), made.begin() + 2),
              (std::vector<std::string>{"load", "forget"}));
}

TEST_F(BoundedCredentialStoreTest, AnsweredCallsPassTheirResultsThrough) {
    open();
    EXPECT_EQ(store.load(), stored);
    EXPECT_TRUE(store.save(stored));
    EXPECT_EQ(store.forget(), (ForgottenCredential{stored, true}));
    store.clear();
    EXPECT_EQ(calls(), (std::vector<std::string>{"load", "save", "forget", "clear"}));
    EXPECT_EQ(store.unavailability(), "");
}
