#pragma once
// The widget's own share of a chat turn, measured in-process for the
// benchmarks: from the Return key to the "prompt" line written
// (`returnToPrompt`), from a "reply" line read to the first paint of the
// whole reply (`replyToPaint`: a long reply split in the background counts
// once it is split), from the Return key to that same paint
// (`returnToReplyPainted`), and from a wheel step to the first paint of
// the conversation scrolled by it (`wheelToPaint`). Each line also holds the steady clock at its end ("at",
// in nanoseconds, the clock other processes on the machine read too). Only
// when the test hook names a file; a user's widget measures nothing.
// Everything here runs on the GUI thread except the read line's timestamp,
// which the reader thread takes.

#include <QObject>

#include <cstdio>
#include <memory>
#include <optional>

#include "native/notch/program/WidgetInstruments.h"

namespace mirel::notch {

class WidgetTimings final : public QObject, public WidgetInstruments {
public:

    // None unless the hook names a file that can be opened for appending.
    static std::unique_ptr<WidgetTimings> fromEnvironment();
    ~WidgetTimings() override;

    // Watches the application's key presses and paints.
    void watch();
    // After a line went out; a "prompt" ends the Return measure.
    void lineWritten(const nlohmann::json& message) override;
    // A line read at `at` has been taken in; after a "reply" the next paint
    // ends the measure.
    void lineTakenIn(const nlohmann::json& message, Instant at) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit WidgetTimings(std::FILE* file) : file_(file) {}
    void record(const char* measure, Instant since);
    // The update request `event` painted now, inside the filter, so that a
    // measure ended by it includes the paint.
    void paintNow(QObject* watched, QEvent* event);

    std::FILE* file_;
    std::optional<Instant> returnPressed_;
    std::optional<Instant> turnStarted_; // the Return of the turn whose reply is awaited
    std::optional<Instant> replyRead_;
    std::optional<Instant> wheelTurned_;
    unsigned long lastWheel_ = 0; // the timestamp of the last wheel event seen
    int scrolledAtWheel_ = -1; // where the conversation stood at that wheel step
    bool painting_ = false;
};

} // namespace mirel::notch
