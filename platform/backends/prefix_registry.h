// Backends that stand in for devices under a name prefix ("sim:"), shared by
// the layers that open devices by name. Registration and lookup may come from
// any thread.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <utility>

namespace backends {

template <typename Backend>
class PrefixRegistry {
public:
    // An empty backend takes the prefix's registration away.
    void set(const std::string& prefix, Backend backend) {
        std::lock_guard lock(mutex_);
        if (backend)
            backends_[prefix] = std::move(backend);
        else
            backends_.erase(prefix);
    }

    // The longest matching prefix wins, so "sim:x:" can stand beside "sim:";
    // empty when none matches.
    Backend find(const std::string& name) const {
        std::lock_guard lock(mutex_);
        Backend found;
        for (const auto& [prefix, candidate] : backends_)
            if (name.rfind(prefix, 0) == 0) found = candidate;
        return found;
    }

private:
    mutable std::mutex mutex_;
    std::map<std::string, Backend> backends_;
};

}  // namespace backends
