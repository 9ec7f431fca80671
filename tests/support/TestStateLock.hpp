#pragma once

#include "core/common/StateLocking.hpp"

#include <mutex>

namespace qb::test {

// The state directory's lock inside one test process. Like flock, a second acquisition fails
// while the first is held; holdElsewhere() plays a worker left behind by an application that died.
class TestStateLock : public StateLocking {
  public:
    std::unique_ptr<StateLock> acquire(std::chrono::milliseconds) override {
        std::lock_guard lock(mutex_);
        if (elsewhere_ || held_) return nullptr;
        held_ = true;
        return std::make_unique<Hold>(*this);
    }
    void holdElsewhere(bool value) {
        std::lock_guard lock(mutex_);
        elsewhere_ = value;
    }
    // Whether the code under test holds it now.
    bool held() const {
        std::lock_guard lock(mutex_);
        return held_;
    }

  private:
    class Hold : public StateLock {
      public:
        explicit Hold(TestStateLock& owner) : owner_(owner) {}
        ~Hold() override {
            std::lock_guard lock(owner_.mutex_);
            owner_.held_ = false;
        }

      private:
        TestStateLock& owner_;
    };

    mutable std::mutex mutex_;
    bool elsewhere_ = false;
    bool held_ = false;
};

} // namespace qb::test
