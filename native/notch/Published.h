#pragma once
// Observable values of the widget's models. A value announces a change only
// when it really changes, so the frames, which write the same values over
// and over, redraw nothing and ask for no further frame while the widget is
// idle.

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace mirel::notch {

// Listeners of one model; called on the model's (main) thread.
class ChangeSignal {
public:
    void connect(std::function<void()> listener) { listeners_.push_back(std::move(listener)); }
    void notify()
    {
        ++count_;
        for (const auto& listener : listeners_)
            listener();
    }
    // Changes announced so far.
    std::uint64_t count() const { return count_; }

private:
    std::vector<std::function<void()>> listeners_;
    std::uint64_t count_ = 0;
};

template <typename T>
class Published {
public:
    Published(ChangeSignal& signal, T initial)
        : signal_(signal)
        , value_(std::move(initial))
    {
    }
    Published(const Published&) = delete;
    Published& operator=(const Published&) = delete;

    const T& get() const { return value_; }
    operator const T&() const { return value_; }

    // False, and no announcement, when `value` equals the current one.
    bool set(T value)
    {
        if (value == value_)
            return false;
        value_ = std::move(value);
        signal_.notify();
        return true;
    }

private:
    ChangeSignal& signal_;
    T value_;
};

} // namespace mirel::notch
