#include "platform/linux/keystore/CredentialStore.hpp"

#include "core/common/StableIdentifier.hpp"
#include "platform/linux/keystore/FileCredentialStore.hpp"
#include "platform/linux/keystore/SecretServiceCredentialStore.hpp"

namespace qb {

namespace {

// One file per (service, account) pair, like one key-store item per pair.
std::filesystem::path fileFor(const std::string& service, const std::string& account) {
    if (service == CredentialStore::defaultService && account == CredentialStore::defaultAccount)
        return FileCredentialStore::defaultDirectory() / "credential.json";
    return FileCredentialStore::defaultDirectory() /
           ("credential-" + stableIdentifier({service, account}) + ".json");
}

} // namespace

CredentialStore::CredentialStore(std::string service, std::string account)
    : service_(std::move(service)), account_(std::move(account)),
      file_(fileFor(service_, account_)) {}

CredentialStore::~CredentialStore() = default;

bool CredentialStore::usesSecretService() const {
    std::call_once(chosen_, [this] {
        secretService_ = SecretServiceCredentialStore::isAvailable();
        if (secretService_)
            backend_ = std::make_unique<SecretServiceCredentialStore>(service_, account_);
    });
    return secretService_;
}

// One credential per user, wherever it was written: a file left by a session without a Secret
// Service is newer than anything in the keyring, so it moves in (or, as a "cleared" mark,
// deletes what is there) the first time a session with one reads it. Neither happens while the
// keyring is locked: both would put up an unlock prompt from whoever asked.
std::optional<UploadCredential> CredentialStore::load() const {
    if (!usesSecretService()) return file_.load();
    std::lock_guard lock(fallbackLock_);
    if (file_.clearedMarkerPresent()) {
        // Disconnected: nothing the keyring held then may be used, even once it is open again.
        if (SecretServiceCredentialStore::collectionUnlocked()) {
            backend_->clear();
            if (!backend_->stored()) file_.clear();
        }
        return std::nullopt;
    }
    if (std::optional<UploadCredential> left = file_.load()) {
        if (SecretServiceCredentialStore::collectionUnlocked() && backend_->save(*left))
            file_.clear();
        return left;
    }
    return backend_->load();
}

bool CredentialStore::save(const UploadCredential& credential) {
    if (!usesSecretService()) return file_.save(credential);
    std::lock_guard lock(fallbackLock_);
    const bool saved = backend_->save(credential);
    if (saved) file_.clear(); // a "cleared" mark included: the old item was replaced
    return saved;
}

// The mark goes first: from then on nothing stored before is handed out, whatever the keyring
// does with the deletion.
void CredentialStore::clear() {
    std::lock_guard lock(fallbackLock_);
    file_.clear();
    file_.markCleared();
    if (!usesSecretService()) return;
    backend_->clear();
    if (!backend_->stored()) file_.clear();
}

ForgottenCredential CredentialStore::forget() {
    std::lock_guard lock(fallbackLock_);
    ForgottenCredential forgotten;
    forgotten.credential = file_.load();
    file_.clear();
    file_.markCleared();
    if (!usesSecretService()) return forgotten;
    const ForgottenCredential inKeyring = backend_->forget();
    if (!forgotten.credential) forgotten.credential = inKeyring.credential;
    forgotten.removed = inKeyring.removed;
    if (forgotten.removed) file_.clear();
    return forgotten;
}

} // namespace qb
