#pragma once
// The answer to one command call: resolved with a JSON value or rejected with
// a sentence, exactly once. Copies share the call, so a task and the
// dispatcher can hold it alike; answers after the first are dropped.

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>
#include <tl/expected.hpp>

namespace mirel::shell {

using Answer = tl::expected<nlohmann::json, std::string>;

class Resolver {
public:
    using Sink = std::function<void(Answer)>;

    explicit Resolver(Sink sink) : shared_(std::make_shared<Shared>(std::move(sink))) {}

    void answer(Answer value) const
    {
        if (shared_->answered.exchange(true))
            return;
        shared_->sink(std::move(value));
    }
    void resolve(nlohmann::json value) const { answer(std::move(value)); }
    void reject(std::string sentence) const { answer(tl::make_unexpected(std::move(sentence))); }
    bool answered() const { return shared_->answered.load(); }

private:
    struct Shared {
        explicit Shared(Sink s) : sink(std::move(s)) {}
        Sink sink;
        std::atomic<bool> answered{false};
    };
    std::shared_ptr<Shared> shared_;
};

} // namespace mirel::shell
