#pragma once

#include "core/account/CredentialStoring.hpp"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace qb {

// Keeps every caller clear of a key store that hangs: a Secret Service whose activation stalls
// holds each call for the bus's time-out of 25 s, and the main thread renders from load(). The
// store is called on a thread of its own, one call at a time and in order; a caller waits a
// short while at most. A load that does not answer in time reads as nothing stored, and until
// that call has ended, further loads do not wait for it; the next one then asks again.
class BoundedCredentialStore : public CredentialStoring {
  public:
    static constexpr const char* notAnsweringText =
        "The key store is not answering; capture goes on and it is asked again.";
    static constexpr std::chrono::milliseconds defaultReadWait{500};
    // Saving and the disconnect are the user's own actions, and may wait for an unlock prompt.
    static constexpr std::chrono::milliseconds defaultActionWait{30000};

    explicit BoundedCredentialStore(std::unique_ptr<CredentialStoring> store,
                                    std::chrono::milliseconds readWait = defaultReadWait,
                                    std::chrono::milliseconds actionWait = defaultActionWait);
    ~BoundedCredentialStore() override;
    BoundedCredentialStore(const BoundedCredentialStore&) = delete;
    BoundedCredentialStore& operator=(const BoundedCredentialStore&) = delete;

    std::optional<UploadCredential> load() const override;
    bool save(const UploadCredential& credential) override;
    void clear() override;
    ForgottenCredential forget() override;
    std::string unavailability() const override;

  private:
    struct Call;
    // What the store's thread uses: it outlives this object when a call never returns.
    struct Shared;
    // Runs `task` on the store's thread; false when it has not ended within `wait`.
    bool run(std::function<void(CredentialStoring&)> task, std::chrono::milliseconds wait) const;
    static void serve(const std::shared_ptr<Shared>& shared);

    std::shared_ptr<Shared> shared_;
    std::chrono::milliseconds readWait_;
    std::chrono::milliseconds actionWait_;
    std::thread thread_;
};

} // namespace qb
