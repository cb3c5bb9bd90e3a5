#pragma once
// Notifications by name, delivered synchronously on the posting thread, in the order observers were
// added. Removing an observer while a post runs is safe: it is not called after removal returns
// (unless it is the observer running right now on another thread).
#include "platform/foundation/Value.h"
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace platform {

struct Notification {
    std::string name;
    const void* object = nullptr; // the sender, compared by identity, never owned
    Value userInfo;               // a dictionary or Null
};

class NotificationCenter {
public:
    using Token = std::uint64_t;
    using Handler = std::function<void(const Notification&)>;

    static NotificationCenter& defaultCenter();

    // Observe `name` (empty: every name) from `object` (nullptr: any sender). `observer` groups
    // registrations so that removeObserver(observer) drops all of them; it is never dereferenced.
    Token addObserver(const void* observer, const std::string& name, const void* object, Handler handler);
    void removeObserver(Token token);
    void removeObserver(const void* observer);
    void removeObserver(const void* observer, const std::string& name, const void* object = nullptr);

    void post(const std::string& name, const void* object = nullptr, Value userInfo = {});
    void post(const Notification& n);

    NotificationCenter();
    ~NotificationCenter();
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;
private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace platform
