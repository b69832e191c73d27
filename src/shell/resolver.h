#pragma once
// The answer to one command call: resolved with a JSON value or rejected with
// a sentence, exactly once. Copies share the call, so a task and the
// dispatcher can hold it alike; answers after the first are dropped.
//
// Object keys of an ordinary answer go out sorted. A command whose page
// reads its keys in a fixed order resolves with an ordered value instead:
// hosts that write lines take it as it is; a host without an ordered sink
// (a test recorder) receives the same value as a plain JSON object.

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>
#include <tl/expected.hpp>

namespace mirel_desktop_lib::shell {

using Answer = tl::expected<nlohmann::json, std::string>;

class Resolver {
public:
    using Sink = std::function<void(Answer)>;
    using OrderedSink = std::function<void(const nlohmann::ordered_json&)>;

    explicit Resolver(Sink sink, OrderedSink ordered = {})
        : shared_(std::make_shared<Shared>(std::move(sink), std::move(ordered)))
    {
    }

    void answer(Answer value) const
    {
        if (shared_->answered.exchange(true))
            return;
        shared_->sink(std::move(value));
    }
    void resolve(nlohmann::json value) const { answer(std::move(value)); }
    void reject(std::string sentence) const { answer(tl::make_unexpected(std::move(sentence))); }
    // A handler that returns an Answer may resolve this way first: the
    // answer it then returns is dropped as a second one.
    void resolve_ordered(const nlohmann::ordered_json& value) const
    {
        if (shared_->answered.exchange(true))
            return;
        if (shared_->ordered)
            shared_->ordered(value);
        else
            shared_->sink(nlohmann::json(value));
    }
    bool answered() const { return shared_->answered.load(); }

private:
    struct Shared {
        Shared(Sink s, OrderedSink o) : sink(std::move(s)), ordered(std::move(o)) {}
        Sink sink;
        OrderedSink ordered;
        std::atomic<bool> answered{false};
    };
    std::shared_ptr<Shared> shared_;
};

} // namespace mirel_desktop_lib::shell
