#pragma once
// Callbacks on one thread, each kept until its subscriber drops the token
// it was given: one source of events heard by several parts. A callback may
// drop its own or another's token while it is being called (a task that ends
// on the input it hears); a token that outlives the list does nothing.

#include <functional>
#include <map>
#include <memory>

namespace mirel {

template <typename Event>
class Subscribers {
public:
    using Callback = std::function<void(const Event&)>;

    [[nodiscard]] std::shared_ptr<void> subscribe(Callback callback)
    {
        int id = next_++;
        (*callbacks_)[id] = std::move(callback);
        std::weak_ptr<std::map<int, Callback>> callbacks = callbacks_;
        return std::shared_ptr<void>(nullptr, [callbacks, id](void*) {
            if (auto alive = callbacks.lock())
                alive->erase(id);
        });
    }

    // Each callback subscribed now, unless it is dropped before its turn.
    void call(const Event& event) const
    {
        auto callbacks = *callbacks_;
        for (auto& [id, callback] : callbacks) {
            if (callbacks_->count(id))
                callback(event);
        }
    }

private:
    std::shared_ptr<std::map<int, Callback>> callbacks_ = std::make_shared<std::map<int, Callback>>();
    int next_ = 0;
};

} // namespace mirel
