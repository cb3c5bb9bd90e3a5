/*
 * Holds one process-wide map, guarded by a mutex, from archive-number strings to decoded objects.
 * PXUnit::initWithCoder enters each unit here once its outlets are rebuilt, and a lookup hands
 * back a shared owner, so a found object outlives a later clean().
 */
#include "engine/PXUnarchiveManager.h"
#include "platform/foundation/Log.h"
#include <cstdio>

namespace plexa {

const PXClass& PXUnarchiveManager::staticClass() {
    static const PXClass& c = PXClass::registerClass("PXUnarchiveManager");
    return c;
}

PXUnarchiveManager& PXUnarchiveManager::sharedUnarchiveManager() {
    static PXUnarchiveManager* shared = new PXUnarchiveManager; // thread-safe once; never released
    return *shared;
}

void PXUnarchiveManager::setUnarchivedObjectForKey(std::shared_ptr<platform::Coding> object, const std::string& key) {
    std::shared_ptr<platform::Coding> old;
    {
        std::lock_guard<std::mutex> g(mutex_);
        // A new key gets an empty slot here, so `old` stays null and the same two moves serve both
        // insertion and replacement.
        auto& slot = unarchivedObjects_[key];
        old = std::move(slot);
        slot = std::move(object);
    }
    // `old` is released here, outside the lock (its destructor may do work of its own).
}

std::shared_ptr<platform::Coding> PXUnarchiveManager::unarchivedObjectForKey(const std::string& key) const {
    std::lock_guard<std::mutex> g(mutex_);
    auto it = unarchivedObjects_.find(key);
    return it == unarchivedObjects_.end() ? nullptr : it->second;
}

void PXUnarchiveManager::clean() {
    // Declared outside the locked block, so the objects die after the mutex is released; a
    // destructor calling back into this registry would otherwise deadlock.
    std::map<std::string, std::shared_ptr<platform::Coding>> old;
    {
        std::lock_guard<std::mutex> g(mutex_);
        old.swap(unarchivedObjects_);
    }
}

std::size_t PXUnarchiveManager::count() const {
    std::lock_guard<std::mutex> g(mutex_);
    return unarchivedObjects_.size();
}

void PXUnarchiveManager::archievedObjectsDescription() const {
    std::string text = "{";
    {
        std::lock_guard<std::mutex> g(mutex_);
        for (auto& [k, o] : unarchivedObjects_) {
            char addr[32];
            // Fits with room to spare: 16 hex digits, five other characters and the terminator
            // take 22 of the 32 bytes.
            std::snprintf(addr, sizeof addr, " <0x%lx>", reinterpret_cast<unsigned long>(o.get()));
            text += "\n    " + k + " = \"" + (o ? o->archiveClassName() : std::string("nil")) + addr + "\";";
        }
    }
    platform::log(text + "\n}");
}

} // namespace plexa
