/*
 * Checks whether an upload credential can be used, and converts it to and from JSON through its
 * declared field list.
 */
#include "core/account/UploadCredential.hpp"

#include <cctype>

namespace qb {

std::string urlScheme(const std::string& url) {
    auto colon = url.find(':');
    if (colon == std::string::npos || colon == 0) return {};
    if (!std::isalpha(static_cast<unsigned char>(url[0]))) return {};
    for (size_t i = 1; i < colon; ++i) {
        unsigned char c = static_cast<unsigned char>(url[i]);
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return {};
    }
    for (unsigned char c : url)
        if (c <= 0x20 || c == 0x7f || c == '"' || c == '<' || c == '>' || c == '\\' || c == '^' ||
            c == '`' || c == '{' || c == '|' || c == '}')
            return {};
    return url.substr(0, colon);
}

bool UploadCredential::isUsable() const {
    if (token.empty()) return false;
    if (urlScheme(baseURL) != "https") return false;
    // An https URL needs an authority: "https://host".
    return baseURL.size() > 8 && baseURL.compare(0, 8, "https://") == 0;
}

Json UploadCredential::toJson() const {
    return json::toJson(*this);
}

UploadCredential UploadCredential::fromJson(const Json& j) {
    return json::fromJson<UploadCredential>(j);
}

} // namespace qb
