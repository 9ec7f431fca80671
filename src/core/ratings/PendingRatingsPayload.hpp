/*
 * Declares a ratings page that waits to be sent, with its retry bookkeeping. The field table nests
 * the payload's own JSON under "payload", beside the attempt count and the due time.
 */
#pragma once

#include "core/ratings/RatingsPayload.hpp"

namespace qb {

// A ratings page waiting in the queue; due when nextAttemptAt <= now.
struct PendingRatingsPayload {
    RatingsPayload payload;
    int64_t attempts = 0;
    // In whole seconds, like the sync's now(). The default of 0 makes a new page due at once.
    int64_t nextAttemptAt = 0;

    static constexpr auto jsonFields() {
        using P = PendingRatingsPayload;
        return json::record("pending ratings page", json::field("payload", &P::payload),
                            json::field("attempts", &P::attempts),
                            json::field("nextAttemptAt", &P::nextAttemptAt));
    }

    bool operator==(const PendingRatingsPayload&) const = default;
    void write(JsonWriter& out) const;
    static PendingRatingsPayload read(jsonread::Value json);
};

} // namespace qb
