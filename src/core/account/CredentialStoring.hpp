#pragma once

#include "core/account/UploadCredential.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace qb {

// What the user's disconnect found in the store.
struct ForgottenCredential {
    std::optional<UploadCredential> credential; // what was stored, to tell the service
    // Whether nothing is left in the store. When something is (a key store that stayed
    // locked), it is refused from now on all the same.
    bool removed = true;

    bool operator==(const ForgottenCredential&) const = default;
};

// The one place the upload credential is kept. Consumers load it afresh on every use.
class CredentialStoring {
  public:
    virtual ~CredentialStoring() = default;

    // Absent when nothing is stored, the store cannot be read, or the data does not decode.
    // Never asks the user anything (a locked key store reads as absent).
    virtual std::optional<UploadCredential> load() const = 0;
    // False at once (nothing deleted) for a credential that is not usable or not encodable;
    // otherwise replaces the stored item (delete, then add) and tells whether the add worked.
    virtual bool save(const UploadCredential& credential) = 0;
    // Deletes the stored item; failures are ignored.
    virtual void clear() = 0;
    // The user's disconnect: deletes the stored item, unlocking the store if it must (which may
    // ask the user); nothing stored before it is handed out again.
    virtual ForgottenCredential forget() = 0;
    // Empty while the store answers; otherwise the reason, for the user.
    virtual std::string unavailability() const { return {}; }

    // The stored bytes of a credential worth storing: absent when it is not usable or its
    // text cannot be encoded (invalid UTF-8).
    static std::optional<std::string> encodeForStorage(const UploadCredential& credential) {
        if (!credential.isUsable()) return std::nullopt;
        try {
            return json::dump(credential.toJson());
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }

    // Any malformed or incomplete data counts as no credential at all.
    static std::optional<UploadCredential> decodeStored(std::string_view bytes) {
        try {
            return UploadCredential::fromJson(json::parse(bytes));
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }
};

} // namespace qb
