#pragma once
// Managed states: one long-lived value per type, looked up by type from any
// thread. The map is written only during start-up, before any reader exists,
// so lookups need no lock. Each state type names itself by its full path in
// the program's library (`static constexpr std::string_view kTypeName`), the
// name that start-up failures quote.

#include <memory>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include <tl/expected.hpp>

#include "src/sentences.h"
#include "src/shell/fatal.h"

namespace mirel_desktop_lib::shell {

class StateMap {
public:
    template <typename T>
    [[nodiscard]] tl::expected<void, std::string> manage(std::shared_ptr<T> value)
    {
        std::type_index key(typeid(T));
        if (entries_.contains(key))
            return tl::make_unexpected(sentences::already_managed(T::kTypeName));
        entries_.emplace(key, Entry{std::string(T::kTypeName), std::move(value)});
        order_.emplace_back(T::kTypeName);
        return {};
    }

    template <typename T>
    T* find() const
    {
        auto it = entries_.find(std::type_index(typeid(T)));
        return it == entries_.end() ? nullptr : static_cast<T*>(it->second.value.get());
    }

    // Looking up a type that was never registered is a programming error.
    template <typename T>
    T& get() const
    {
        if (T* found = find<T>())
            return *found;
        fatal(sentences::state_not_managed(T::kTypeName));
    }

    // Type names in the order of registration.
    const std::vector<std::string>& names() const { return order_; }

    // Owns `value` for as long as the map lives, with no type to look it up
    // by: what the application's tasks and threads may still use after
    // whoever handed it out has gone.
    void keep(std::shared_ptr<void> value) { kept_.push_back(std::move(value)); }

private:
    struct Entry {
        std::string name;
        std::shared_ptr<void> value;
    };
    std::unordered_map<std::type_index, Entry> entries_;
    std::vector<std::string> order_;
    std::vector<std::shared_ptr<void>> kept_;
};

} // namespace mirel_desktop_lib::shell
