#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "utils/NativeCriticalSection.h"

namespace AnalyticsFramework {

// One analytics event: text attributes in insertion order, each key once.
class AnalyticsEvent {
public:
    using Attributes = std::vector<std::pair<std::string, std::string>>;

    AnalyticsEvent() = default;
    virtual ~AnalyticsEvent() = default;
    AnalyticsEvent(const AnalyticsEvent&) = delete;
    AnalyticsEvent& operator=(const AnalyticsEvent&) = delete;

    // Nothing in this class; the ingest event writes JSON.
    virtual bool toXMLString(std::string& out);
    virtual bool toJSONString(std::string& out);

    // Setting a key again moves it to the end with the new value.
    bool setEventAttribute(const char* key, const char* value);
    // True when the key is there with a non-empty value.
    bool IsEventParamPresent(const char* key) const;
    // The value of key, "" when absent.
    std::string getEventAttribute(const std::string& key) const;
    const Attributes& attributes() const { return attributes_; }

    std::string guid;

protected:
    Attributes attributes_;
};

// Carries one event from its creation to its upload.
class AnalyticsData {
public:
    explicit AnalyticsData(AnalyticsEvent* event) : event(event) {}
    AnalyticsData(const AnalyticsData&) = delete;
    AnalyticsData& operator=(const AnalyticsData&) = delete;

    bool getShouldSend();

    // The project given to sendEvent: the caller's pointer groups a batch;
    // projectText is the copy that is read, so a caller's text may go away
    // while the record waits in the queue.
    const char* project = nullptr;
    std::string projectText;
    std::unique_ptr<AnalyticsEvent> event;
    // The record's key in the manager's map (owned by the manager).
    const char* guidKey = nullptr;
    // 0 until an upload was tried; 1 after a successful one, else the failing result.
    std::atomic<int32_t> sendStatus{0};

private:
    AMBRELUtils::NativeCriticalSection lock_;
    bool shouldSend_ = true;
};

// An ordered map from K to V* with one lock held for each operation only.
// Keys that are pointers are ordered by their value, not by what they point at.
template <typename K, typename V>
class ObjectMap {
public:
    // The value, or null when the key is absent.
    V* find(const K& key) {
        AMBRELUtils::AutoAcquireCriticalSection scope(lock_);
        auto it = map_.find(key);
        return it == map_.end() ? nullptr : it->second;
    }
    // The entry's value, which the caller now owns with its key; null when absent.
    V* erase(const K& key) {
        AMBRELUtils::AutoAcquireCriticalSection scope(lock_);
        auto it = map_.find(key);
        if (it == map_.end()) return nullptr;
        V* value = it->second;
        map_.erase(it);
        return value;
    }
    // Never replaces an existing key.
    bool insert(const K& key, V* value) {
        AMBRELUtils::AutoAcquireCriticalSection scope(lock_);
        return map_.emplace(key, value).second;
    }
    // Hands every entry over and empties the map.
    std::map<K, V*> takeAll() {
        AMBRELUtils::AutoAcquireCriticalSection scope(lock_);
        std::map<K, V*> all;
        all.swap(map_);
        return all;
    }
    size_t size() {
        AMBRELUtils::AutoAcquireCriticalSection scope(lock_);
        return map_.size();
    }

private:
    AMBRELUtils::NativeCriticalSection lock_;
    std::map<K, V*> map_;
};

}  // namespace AnalyticsFramework
