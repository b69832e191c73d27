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

    // The token is never empty: a holder may test it to learn whether it
    // hears anything, as it tests a source's "none" for one that cannot.
    [[nodiscard]] std::shared_ptr<void> subscribe(Callback callback)
    {
        int id = next_++;
        (*callbacks_)[id] = std::move(callback);
        return std::make_shared<Token>(callbacks_, id);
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
    // Erases its callback when dropped, if the list still lives.
    struct Token {
        Token(const std::shared_ptr<std::map<int, Callback>>& list, int key) : callbacks(list), id(key) {}
        ~Token()
        {
            if (auto alive = callbacks.lock())
                alive->erase(id);
        }
        Token(const Token&) = delete;
        Token& operator=(const Token&) = delete;

        std::weak_ptr<std::map<int, Callback>> callbacks;
        int id;
    };

    std::shared_ptr<std::map<int, Callback>> callbacks_ = std::make_shared<std::map<int, Callback>>();
    int next_ = 0;
};

} // namespace mirel
