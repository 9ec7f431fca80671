#pragma once

#include "core/common/JsonRecord.hpp"

namespace qb {

// The bearer token of this Mac's pairing and where to use it.
struct UploadCredential {
    std::string token;
    std::string baseURL;
    int64_t issuedAt = 0;
    std::string accountID;
    std::string accountEmail;

    // Non-empty token and a baseURL that parses with the exact scheme "https".
    bool isUsable() const;
    UploadCredential withAccountEmail(std::string email) const {
        UploadCredential copy = *this;
        copy.accountEmail = std::move(email);
        return copy;
    }

    // Stored form: all five keys written; the account's keys may be missing on reading.
    static constexpr auto jsonFields() {
        using C = UploadCredential;
        return json::record(
            "credential", json::field("token", &C::token), json::field("baseURL", &C::baseURL),
            json::field("issuedAt", &C::issuedAt),
            json::field("accountID", &C::accountID, json::Presence::defaulted),
            json::field("accountEmail", &C::accountEmail, json::Presence::defaulted));
    }

    bool operator==(const UploadCredential&) const = default;
    Json toJson() const;
    static UploadCredential fromJson(const Json& json);
};

// The scheme of a URL text when it parses as an absolute URL, else empty.
std::string urlScheme(const std::string& url);

} // namespace qb
