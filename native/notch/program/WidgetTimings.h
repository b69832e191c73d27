#pragma once
// The widget's own share of a chat turn, measured in-process for the main
// road benchmark: from the Return key to the "prompt" line written, and from
// a "reply" line read to the first paint after the reply was taken in. Only
// when the test hook names a file; a user's widget measures nothing.
// Everything here runs on the GUI thread except the read line's timestamp,
// which the reader thread takes.

#include <QObject>

#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>

#include <nlohmann/json.hpp>

namespace mirel::notch {

class WidgetTimings final : public QObject {
public:
    using Instant = std::chrono::steady_clock::time_point;

    // None unless the hook names a file that can be opened for appending.
    static std::unique_ptr<WidgetTimings> fromEnvironment();
    ~WidgetTimings() override;

    // Watches the application's key presses and paints.
    void watch();
    // After a line went out; a "prompt" ends the Return measure.
    void lineWritten(const nlohmann::json& message);
    // A line read at `at` has been taken in; after a "reply" the next paint
    // ends the measure.
    void lineTakenIn(const nlohmann::json& message, Instant at);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit WidgetTimings(std::FILE* file) : file_(file) {}
    void record(const char* measure, Instant since);

    std::FILE* file_;
    std::optional<Instant> returnPressed_;
    std::optional<Instant> replyRead_;
    bool painting_ = false;
};

} // namespace mirel::notch
