#include "platform/foundation/NotificationCenter.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace platform {

namespace {

struct Registration {
    NotificationCenter::Token token;
    const void* observer;
    std::string name;   // empty: every name
    const void* object; // nullptr: any sender
    NotificationCenter::Handler handler;
    // Set under the centre's lock at removal. A post tests it right before each call, so once
    // removeObserver has returned no call of this handler begins any more.
    std::atomic<bool> removed{false};

    bool matches(const Notification& n) const {
        return (name.empty() || name == n.name) && (object == nullptr || object == n.object);
    }
};

} // namespace

struct NotificationCenter::Impl {
    std::mutex mutex;
    Token nextToken = 1;
    // In registration order (tokens only grow). Shared, so that a post in progress keeps the
    // registrations it delivers to alive while they are removed under its feet.
    std::vector<std::shared_ptr<Registration>> registrations;

    template <class Pred>
    void removeIf(Pred pred) {
        std::vector<std::shared_ptr<Registration>> dropped; // handlers die outside the lock
        {
            std::lock_guard lock(mutex);
            auto keep = registrations.begin();
            for (auto& r : registrations) {
                if (pred(*r)) {
                    r->removed.store(true);
                    dropped.push_back(std::move(r));
                } else {
                    *keep++ = std::move(r);
                }
            }
            registrations.erase(keep, registrations.end());
        }
    }
};

NotificationCenter& NotificationCenter::defaultCenter() {
    // Never destroyed: observers in other static objects may still remove themselves at exit.
    static NotificationCenter* center = new NotificationCenter;
    return *center;
}

NotificationCenter::NotificationCenter() : impl_(std::make_unique<Impl>()) {}

NotificationCenter::~NotificationCenter() = default;

NotificationCenter::Token NotificationCenter::addObserver(const void* observer, const std::string& name,
                                                          const void* object, Handler handler) {
    auto r = std::make_shared<Registration>();
    r->observer = observer;
    r->name = name;
    r->object = object;
    r->handler = std::move(handler);
    std::lock_guard lock(impl_->mutex);
    r->token = impl_->nextToken++;
    impl_->registrations.push_back(r);
    return r->token;
}

void NotificationCenter::removeObserver(Token token) {
    impl_->removeIf([token](const Registration& r) { return r.token == token; });
}

void NotificationCenter::removeObserver(const void* observer) {
    impl_->removeIf([observer](const Registration& r) { return r.observer == observer; });
}

void NotificationCenter::removeObserver(const void* observer, const std::string& name, const void* object) {
    // As with the platform's own centre: an empty name or a null object matches every registration.
    impl_->removeIf([&](const Registration& r) {
        return r.observer == observer && (name.empty() || r.name == name) &&
               (object == nullptr || r.object == object);
    });
}

void NotificationCenter::post(const std::string& name, const void* object, Value userInfo) {
    post(Notification{name, object, std::move(userInfo)});
}

void NotificationCenter::post(const Notification& n) {
    // Observers added while this post runs hear the next one; handlers run without the lock, so
    // they may post, add and remove freely.
    std::vector<std::shared_ptr<Registration>> targets;
    {
        std::lock_guard lock(impl_->mutex);
        for (const auto& r : impl_->registrations)
            if (r->matches(n)) targets.push_back(r);
    }
    for (const auto& r : targets) {
        if (r->removed.load()) continue;
        r->handler(n);
    }
}

} // namespace platform
