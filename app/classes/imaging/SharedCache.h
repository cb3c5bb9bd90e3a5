#pragma once
// A keyed, count-limited, thread-safe cache of shared immutable values. Entries may be evicted at any
// time (least recently used first once the count limit is passed), so a reader must always be able to
// rebuild what it looks up. Values are handed out as copies of shared pointers: an evicted buffer
// stays alive for as long as a reader holds it.
#include "platform/foundation/Value.h"

#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace tonkara {

// An immutable byte buffer shared between caches and readers.
using SharedBytes = std::shared_ptr<const platform::Bytes>;

inline SharedBytes makeSharedBytes(platform::Bytes bytes) {
    return std::make_shared<const platform::Bytes>(std::move(bytes));
}

template <class V> class SharedCache {
public:
    // countLimit 0 means no limit.
    explicit SharedCache(std::size_t countLimit = 0) : limit_(countLimit) {}

    // The cached value, or nullopt when absent (or evicted).
    std::optional<V> get(const std::string& key) {
        std::lock_guard lock(mutex_);
        auto it = index_.find(key);
        if (it == index_.end()) return std::nullopt;
        order_.splice(order_.begin(), order_, it->second);
        return it->second->second;
    }
    // Stores or replaces; may evict the least recently used entries.
    void set(const std::string& key, V value) {
        std::lock_guard lock(mutex_);
        auto it = index_.find(key);
        if (it != index_.end()) {
            it->second->second = std::move(value);
            order_.splice(order_.begin(), order_, it->second);
        } else {
            order_.emplace_front(key, std::move(value));
            index_.emplace(key, order_.begin());
        }
        trim();
    }
    void remove(const std::string& key) {
        std::lock_guard lock(mutex_);
        auto it = index_.find(key);
        if (it == index_.end()) return;
        order_.erase(it->second);
        index_.erase(it);
    }
    // Removes every entry whose key satisfies the predicate.
    void removeIf(const std::function<bool(const std::string&)>& predicate) {
        std::lock_guard lock(mutex_);
        for (auto it = order_.begin(); it != order_.end();) {
            if (predicate(it->first)) {
                index_.erase(it->first);
                it = order_.erase(it);
            } else {
                ++it;
            }
        }
    }
    void removeAll() {
        std::lock_guard lock(mutex_);
        order_.clear();
        index_.clear();
    }
    void setCountLimit(std::size_t limit) {
        std::lock_guard lock(mutex_);
        limit_ = limit;
        trim();
    }
    std::size_t countLimit() const {
        std::lock_guard lock(mutex_);
        return limit_;
    }
    std::size_t count() const {
        std::lock_guard lock(mutex_);
        return order_.size();
    }

private:
    void trim() {
        if (limit_ == 0) return;
        while (order_.size() > limit_) {
            index_.erase(order_.back().first);
            order_.pop_back();
        }
    }
    mutable std::mutex mutex_;
    std::size_t limit_;
    std::list<std::pair<std::string, V>> order_;
    std::unordered_map<std::string, typename std::list<std::pair<std::string, V>>::iterator> index_;
};

} // namespace tonkara
