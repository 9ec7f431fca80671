/*
 * Runs every call to a credential store on one thread of its own, in the order the calls arrive,
 * while each caller waits a bounded time for the answer. A caller queues a Call under the shared
 * mutex and waits on the condition variable until serve marks it done. serve takes calls one at a
 * time and runs each task without the lock. Results come back through shared_ptr captures, so a
 * task that ends late still writes into storage that outlives a caller who stopped waiting. Both
 * the object and the thread hold the Shared block, which lets the destructor detach a thread stuck
 * in the store.
 */
#include "core/account/BoundedCredentialStore.hpp"

namespace qb {

struct BoundedCredentialStore::Call {
    std::function<void(CredentialStoring&)> task;
    bool done = false;
};

struct BoundedCredentialStore::Shared {
    std::unique_ptr<CredentialStoring> store;
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::shared_ptr<Call>> calls;
    bool busy = false;         // a call runs on the store's thread
    bool notAnswering = false; // a call ended its caller's wait unanswered, and still runs
    bool stopping = false;
};

BoundedCredentialStore::BoundedCredentialStore(std::unique_ptr<CredentialStoring> store,
                                               std::chrono::milliseconds readWait,
                                               std::chrono::milliseconds actionWait)
    : shared_(std::make_shared<Shared>()), readWait_(readWait), actionWait_(actionWait) {
    shared_->store = std::move(store);
    // The lambda holds its own copy of shared_, so Shared stays alive after this object is gone if
    // the thread is detached.
    thread_ = std::thread([shared = shared_] { serve(shared); });
}

BoundedCredentialStore::~BoundedCredentialStore() {
    bool stuck = false;
    {
        std::lock_guard lock(shared_->mutex);
        shared_->stopping = true;
        // Queued calls that have not started are dropped and never run.
        shared_->calls.clear();
        stuck = shared_->busy;
    }
    shared_->changed.notify_all();
    // A call stuck in the store must not hold up the exit; the thread keeps what it uses.
    if (stuck)
        thread_.detach();
    else
        thread_.join();
}

void BoundedCredentialStore::serve(const std::shared_ptr<Shared>& shared) {
    std::unique_lock lock(shared->mutex);
    for (;;) {
        // The wait wakes only for shutdown or a queued call; spurious wake-ups go back to waiting.
        shared->changed.wait(lock, [&] { return shared->stopping || !shared->calls.empty(); });
        if (shared->stopping) return;
        std::shared_ptr<Call> call = shared->calls.front();
        shared->calls.pop_front();
        // busy tells the destructor whether a task is inside the store right now.
        shared->busy = true;
        lock.unlock();
        call->task(*shared->store);
        lock.lock();
        shared->busy = false;
        // A call that ends clears notAnswering; calls run in order, so any call that earlier hung
        // has ended by now, and the next load asks the store again.
        shared->notAnswering = false;
        call->done = true;
        shared->changed.notify_all();
    }
}

bool BoundedCredentialStore::run(std::function<void(CredentialStoring&)> task,
                                 std::chrono::milliseconds wait) const {
    auto call = std::make_shared<Call>();
    call->task = std::move(task);
    std::unique_lock lock(shared_->mutex);
    shared_->calls.push_back(call);
    shared_->changed.notify_all();
    // This returns true only if the task ended within the wait; on a time-out the call stays
    // queued or running, and its result is thrown away.
    if (shared_->changed.wait_for(lock, wait, [&] { return call->done; })) return true;
    // Any time-out, a save or forget included, makes later loads return nothing at once.
    shared_->notAnswering = true;
    return false;
}

std::optional<UploadCredential> BoundedCredentialStore::load() const {
    {
        // Behind a call that hangs, another would only wait out its time as well.
        std::lock_guard lock(shared_->mutex);
        if (shared_->notAnswering) return std::nullopt;
    }
    // On the heap so that a task ending after load has given up still has somewhere to write.
    auto loaded = std::make_shared<std::optional<UploadCredential>>();
    if (!run([loaded](CredentialStoring& store) { *loaded = store.load(); }, readWait_))
        return std::nullopt;
    return *loaded;
}

bool BoundedCredentialStore::save(const UploadCredential& credential) {
    auto saved = std::make_shared<bool>(false);
    if (!run([saved, credential](CredentialStoring& store) { *saved = store.save(credential); },
             actionWait_))
        return false;
    return *saved;
}

void BoundedCredentialStore::clear() {
    run([](CredentialStoring& store) { store.clear(); }, readWait_);
}

ForgottenCredential BoundedCredentialStore::forget() {
    auto forgotten = std::make_shared<ForgottenCredential>();
    if (!run([forgotten](CredentialStoring& store) { *forgotten = store.forget(); }, actionWait_))
        return {std::nullopt, false};
    return *forgotten;
}

std::string BoundedCredentialStore::unavailability() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->notAnswering ? notAnsweringText : "";
}

} // namespace qb
