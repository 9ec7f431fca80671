#pragma once

#include <chrono>
#include <memory>

namespace qb {

// Held for as long as the object lives.
class StateLock {
  public:
    virtual ~StateLock() = default;
};

// Keeps the state directory to one writer at a time: the worker holds it for its whole pass,
// the application while it settles, reloads or writes. A worker can outlive the application
// that started it, so a restarted application may find it held.
class StateLocking {
  public:
    static constexpr const char* fileName = "capture-state.lock";

    virtual ~StateLocking() = default;
    // Null when another process still held it after `wait`.
    virtual std::unique_ptr<StateLock> acquire(std::chrono::milliseconds wait) = 0;
};

} // namespace qb
