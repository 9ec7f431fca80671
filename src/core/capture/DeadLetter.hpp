/*
 * Records a payload the service refused for good: its ID, when it was refused and why. JSON
 * conversion is done inline through its field list.
 */
#pragma once

#include "core/common/JsonRecord.hpp"

namespace qb {

// The trace of a payload the service refused for good.
struct DeadLetter {
    std::string payloadID;
    int64_t rejectedAt = 0;
    std::string reason;

    // These keys stay in camelCase like the member names, unlike the snake_case upload records.
    static constexpr auto jsonFields() {
        return json::record("dead letter", json::field("payloadID", &DeadLetter::payloadID),
                            json::field("rejectedAt", &DeadLetter::rejectedAt),
                            json::field("reason", &DeadLetter::reason));
    }

    bool operator==(const DeadLetter&) const = default;
    Json toJson() const { return json::toJson(*this); }
    static DeadLetter fromJson(const Json& j) { return json::fromJson<DeadLetter>(j); }
};

} // namespace qb
