#pragma once
// Carries out a computer-use task for the agent: answers the "start",
// "capture" and "actions" messages the controller's gate lets through,
// checks before every step that the task may still run (synthetic input
// available, the same main display with the same bounds, the same task),
// asks the user to confirm a batch, brings the target application back,
// posts the actions as synthetic input, and answers every request with
// "computer-native-result". While a task is active it watches the user's
// own input and ends the task at the first interference, telling the other
// side with "computer-cancel".
//
// A state machine on the main thread; pauses go through the scheduler, so
// tests run it in virtual time with a recording platform.
//
// Our own events are told apart from the user's by the device they come
// from (the X server reports XTest input from its XTEST devices), not by a
// marker in the event: X events carry no user data.
//
// One batch at a time: an "actions" message that arrives while a batch is
// under review or running is refused with its own answer, so two batches
// never post events interleaved and a confirmed batch is never cut short
// by a later one.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "native/notch/Emit.h"
#include "native/notch/Scheduler.h"
#include "native/notch/computer/ComputerPlatform.h"
#include "native/notch/computer/DesktopAction.h"

namespace mirel::notch {

// The confirmation alert's scrolled text: the reason, the numbered action
// summaries and the provider's checks.
std::string confirmationText(const std::optional<std::string>& reason, const std::vector<DesktopAction>& actions,
    const std::vector<std::string>& checks);
// Its height in points: 18 per line (long lines count one more per 65
// characters), between 54 and 180.
double confirmationHeight(const std::string& text);

class ComputerDriver {
public:
    ComputerDriver(Emit emit, Scheduler& scheduler, ComputerPlatform platform);
    ~ComputerDriver();
    ComputerDriver(const ComputerDriver&) = delete;
    ComputerDriver& operator=(const ComputerDriver&) = delete;

    // A "start", "capture" or "actions" message.
    void handle(const nlohmann::json& message);
    // Ends the active task locally, without any message.
    void finish();
    // Ends the active task and tells the other side.
    void stop();
    // Escape pressed in one of this program's windows (the widget, the
    // confirmation alert): during a task it ends the task and is taken;
    // otherwise it goes on as usual. Answers whether it was taken.
    bool escapePressed();

    const std::optional<std::string>& request() const { return request_; }
    bool reviewing() const { return reviewing_; }

private:
    struct Job;
    using Step = std::function<void()>;
    // An action's end: none, or the failure to answer with.
    using ActionDone = std::function<void(std::optional<std::string>)>;

    void reply(const nlohmann::json& message, const std::optional<std::string>& error);
    void sendCancel();
    bool trusted() const;
    bool sameDisplay() const;

    void startTask(const nlohmann::json& message, const std::string& requestId);
    void batch(const nlohmann::json& message, const std::string& requestId);
    void approve(const AlertContent& content, std::function<void(bool)> done);
    void run(std::shared_ptr<Job> job, std::shared_ptr<const std::vector<DesktopAction>> actions, double width,
        double height, std::optional<Application> target, nlohmann::json message, std::string requestId);
    void runAction(std::shared_ptr<Job> job, std::shared_ptr<const std::vector<DesktopAction>> actions,
        std::size_t index, double width, double height, nlohmann::json message, std::string requestId);
    void execute(const std::shared_ptr<Job>& job, const DesktopAction& action, double width, double height,
        ActionDone done);
    void dragStep(std::shared_ptr<Job> job, nlohmann::json path, std::size_t index, Point last, double width,
        double height, ActionDone done);
    Point toDisplay(double x, double y, double width, double height) const;
    void userInput(const UserInput& input);

    // Runs `step` after `delay`, or at once (on the next turn) when the job
    // is cancelled meanwhile; the step reads `job->cancelled` to tell.
    void pause(const std::shared_ptr<Job>& job, std::chrono::milliseconds delay, Step step);
    void cancel(const std::shared_ptr<Job>& job);
    void later(std::chrono::milliseconds delay, Step step);

    Emit emit_;
    Scheduler& scheduler_;
    ComputerPlatform platform_;
    std::shared_ptr<ComputerDriver*> self_;

    std::optional<std::string> request_;
    Rect bounds_;
    std::uint32_t display_ = 0;
    std::vector<std::shared_ptr<void>> monitors_;
    std::shared_ptr<Job> job_;
    bool reviewing_ = false;
    std::uint64_t alertGeneration_ = 0;
};

} // namespace mirel::notch
