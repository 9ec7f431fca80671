/*
 * Polls a condition at a fixed step until it holds or a steady-clock deadline passes.
 */
#pragma once

#include <chrono>
#include <thread>

namespace qb::test {

// Whether `condition` holds within `limit`, asked every `step`.
template <typename Condition>
bool eventually(Condition condition, std::chrono::milliseconds limit,
                std::chrono::milliseconds step = std::chrono::milliseconds(200)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    // The condition is asked before the deadline check, so even a zero limit asks it once.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(step);
    }
    return true;
}

} // namespace qb::test
