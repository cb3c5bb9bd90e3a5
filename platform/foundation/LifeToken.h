#pragma once
// Tells callbacks whether the object that queued them still exists. The owner holds a LifeToken as a
// member; a callback captures a watcher and asks alive() before touching the owner. The token ends
// when the owner destroys it (or calls end()); every watcher then answers false, on any thread.
//
// A watcher does not keep its owner alive: alive() says the owner had not ended at the moment of the
// check. That is enough where the owner ends on the thread the callbacks run on (the main thread's
// queued calls, a blocking loop on the owner's own thread); elsewhere the owner must end the token
// and then wait for its callbacks, or hand out a shared_ptr instead.
#include <atomic>
#include <memory>

namespace platform {

class LifeToken {
public:
    class Watcher {
    public:
        Watcher() = default;   // watches nothing: never alive
        bool alive() const { return state_ && state_->load(std::memory_order_acquire); }
        explicit operator bool() const { return alive(); }
    private:
        friend class LifeToken;
        explicit Watcher(std::shared_ptr<const std::atomic<bool>> state) : state_(std::move(state)) {}
        std::shared_ptr<const std::atomic<bool>> state_;
    };

    LifeToken() : state_(std::make_shared<std::atomic<bool>>(true)) {}
    ~LifeToken() { end(); }
    LifeToken(const LifeToken&) = delete;
    LifeToken& operator=(const LifeToken&) = delete;

    Watcher watcher() const { return Watcher(state_); }
    // Ends the token early (a destructor that must silence callbacks before tearing down members).
    void end() { state_->store(false, std::memory_order_release); }
    bool alive() const { return state_->load(std::memory_order_acquire); }

private:
    std::shared_ptr<std::atomic<bool>> state_;
};

} // namespace platform
