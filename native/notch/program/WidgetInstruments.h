#pragma once
// What the benchmarks and the tests measure inside the widget, wired into
// its output and input paths. Only bench and test builds have instruments
// (WidgetTimings.cpp); a user's build links the form that gives none
// (NoWidgetInstruments.cpp), and its paths run as with no hook set.

#include <chrono>
#include <memory>

#include <nlohmann/json.hpp>

namespace mirel::notch {

class WidgetInstruments {
public:
    using Instant = std::chrono::steady_clock::time_point;

    virtual ~WidgetInstruments() = default;
    // After a line went out.
    virtual void lineWritten(const nlohmann::json& message) = 0;
    // A line read at `at` has been taken in.
    virtual void lineTakenIn(const nlohmann::json& message, Instant at) = 0;
};

// The instruments the test hooks ask for, watching the application from
// now on; none when no hook asks or the build has none.
std::unique_ptr<WidgetInstruments> startWidgetInstruments();

} // namespace mirel::notch
