#include "native/notch/computer/ComputerDriver.h"

#include <algorithm>
#include <cmath>

#include "common/text/utf8.h"
#include "native/notch/MessageFields.h"
#include "native/notch/Sentences.h"

namespace mirel::notch {

using namespace std::chrono_literals;

namespace {

constexpr std::size_t kMaxActions = 10;
constexpr auto kStartSettle = 300ms;
constexpr auto kBatchSettle = 250ms;
constexpr auto kDragStep = 12ms;
constexpr auto kWait = 500ms;
constexpr double kLineHeight = 18;
constexpr std::size_t kCharactersPerLine = 65;

// Parsing keeps scroll values within 10000, so the cut always fits.
std::int32_t wheel(double value)
{
    return static_cast<std::int32_t>(std::trunc(value));
}

} // namespace

// The one job the driver keeps: a start's settle or a batch (from its
// alert to its last pause).
struct ComputerDriver::Job {
    bool batch = false;
    bool cancelled = false;
    bool ended = false;
    // The step waiting for a pause; a newer pause or a cancellation makes
    // an older timer stale.
    Step resume;
    std::uint64_t pauses = 0;
};

std::string confirmationText(const std::optional<std::string>& reason, const std::vector<DesktopAction>& actions,
    const std::vector<std::string>& checks)
{
    std::string text = reason.value_or(sentences::kReviewActionDefault);
    text += "\n\n";
    for (std::size_t i = 0; i < actions.size(); ++i)
        text += (i ? "\n\n" : "") + std::to_string(i + 1) + ". " + actions[i].summary;
    if (!checks.empty()) {
        text += std::string("\n\n") + sentences::kProviderChecks + "\n";
        for (std::size_t i = 0; i < checks.size(); ++i)
            text += (i ? "\n" : "") + checks[i];
    }
    return text;
}

double confirmationHeight(const std::string& text)
{
    auto lines = std::size_t(std::count(text.begin(), text.end(), '\n')) + 1;
    lines += countCharacters(text) / kCharactersPerLine;
    return std::clamp(kLineHeight * double(std::max<std::size_t>(lines, 2)), 54.0, 180.0);
}

ComputerDriver::ComputerDriver(Emit emit, Scheduler& scheduler, ComputerPlatform platform)
    : emit_(std::move(emit))
    , scheduler_(scheduler)
    , platform_(platform)
    , self_(std::make_shared<ComputerDriver*>(this))
{
}

ComputerDriver::~ComputerDriver()
{
    // Nothing may run after us: no scheduled step, no alert answer.
    *self_ = nullptr;
    if (job_) {
        job_->cancelled = true;
        job_->resume = nullptr;
    }
    ++alertGeneration_;
    if (reviewing_ && platform_.alert)
        platform_.alert->abort();
    monitors_.clear();
    if (platform_.poster)
        platform_.poster->settle();
}

void ComputerDriver::later(std::chrono::milliseconds delay, Step step)
{
    std::weak_ptr<ComputerDriver*> self = self_;
    scheduler_.after(delay, [self, step = std::move(step)] {
        if (auto alive = self.lock(); alive && *alive)
            step();
    });
}

void ComputerDriver::pause(const std::shared_ptr<Job>& job, std::chrono::milliseconds delay, Step step)
{
    job->resume = std::move(step);
    std::uint64_t pause = ++job->pauses;
    // A cancelled job does not wait for its pause to run out.
    later(job->cancelled ? 0ms : delay, [job, pause] {
        if (job->pauses != pause || !job->resume)
            return;
        auto resume = std::move(job->resume);
        job->resume = nullptr;
        resume();
    });
}

void ComputerDriver::cancel(const std::shared_ptr<Job>& job)
{
    job->cancelled = true;
    if (job->resume)
        pause(job, 0ms, std::move(job->resume));
}

void ComputerDriver::reply(const nlohmann::json& message, const std::optional<std::string>& error)
{
    const auto* id = member(message, "id");
    nlohmann::json answer = {{"type", "computer-native-result"}, {"id", id ? *id : nlohmann::json("")}};
    if (error)
        answer["error"] = *error;
    emit_(answer);
}

void ComputerDriver::sendCancel()
{
    if (request_)
        emit_({{"type", "computer-cancel"}, {"requestId", *request_}});
}

bool ComputerDriver::trusted() const
{
    return platform_.poster && platform_.poster->available() && platform_.display;
}

bool ComputerDriver::sameDisplay() const
{
    auto now = platform_.display ? platform_.display->mainDisplay() : std::nullopt;
    return now && now->id == display_ && now->bounds == bounds_;
}

void ComputerDriver::handle(const nlohmann::json& message)
{
    auto requestId = textField(message, "requestId");
    if (!requestId)
        return;
    std::string phase = textField(message, "phase").value_or("");
    if (phase == "start") {
        if (!request_ && trusted() && platform_.display->mainDisplay())
            startTask(message, *requestId);
        else
            reply(message, sentences::kEnableAccessibility);
        return;
    }
    if (request_ != *requestId || (phase != "actions" && phase != "capture") || !trusted() || !sameDisplay()) {
        reply(message, sentences::kComputerUseStopped);
        return;
    }
    if (phase == "capture") {
        reply(message, std::nullopt);
        return;
    }
    batch(message, *requestId);
}

void ComputerDriver::startTask(const nlohmann::json& message, const std::string& requestId)
{
    auto display = platform_.display->mainDisplay();
    request_ = requestId;
    display_ = display->id;
    bounds_ = display->bounds;
    if (platform_.monitor)
        monitors_.push_back(platform_.monitor->watch([this](const UserInput& input) { userInput(input); }));
    if (platform_.applications) {
        if (auto front = platform_.applications->frontmost())
            platform_.applications->activate(*front);
    }
    auto job = std::make_shared<Job>();
    job_ = job;
    pause(job, kStartSettle, [this, job, message, requestId] {
        job->ended = true;
        if (!job->cancelled && request_ == requestId)
            reply(message, std::nullopt);
    });
}

void ComputerDriver::batch(const nlohmann::json& message, const std::string& requestId)
{
    if (job_ && job_->batch && !job_->ended) {
        reply(message, sentences::kComputerBatchRunning);
        return;
    }
    const auto* list = member(message, "actions");
    auto width = numberField(message, "width");
    auto height = numberField(message, "height");
    bool objects = list && list->is_array() && !list->empty() && list->size() <= kMaxActions
        && std::all_of(list->begin(), list->end(), [](const nlohmann::json& item) { return item.is_object(); });
    if (!objects || !width || !height) {
        reply(message, sentences::kInvalidActionSequence);
        return;
    }
    auto actions = std::make_shared<std::vector<DesktopAction>>();
    for (const auto& item : *list) {
        auto action = DesktopAction::parse(item, *width, *height);
        if (!action) {
            reply(message, action.error());
            return;
        }
        actions->push_back(std::move(*action));
    }
    std::vector<std::string> checks;
    if (const auto* given = member(message, "checks");
        given && given->is_array()
        && std::all_of(given->begin(), given->end(), [](const nlohmann::json& item) { return item.is_object(); })) {
        for (const auto& check : *given)
            checks.push_back(textField(check, "code").value_or(sentences::kSafetyCheck) + ": "
                + textField(check, "message").value_or(sentences::kReviewActionCarefully));
    }
    std::optional<Application> target = platform_.applications ? platform_.applications->frontmost() : std::nullopt;

    auto job = std::make_shared<Job>();
    job->batch = true;
    job_ = job;
    auto proceed = [this, job, actions, width = *width, height = *height, target, message, requestId] {
        if (target && platform_.applications)
            platform_.applications->activate(*target);
        run(job, actions, width, height, target, message, requestId);
    };
    if (boolField(message, "confirmation") == false && checks.empty()) {
        proceed();
        return;
    }
    std::string text = confirmationText(textField(message, "reason"), *actions, checks);
    AlertContent content{
        .title = sentences::kConfirmSensitiveAction,
        .informative = sentences::kConfirmSensitiveInformative,
        .text = text,
        .confirm = sentences::kConfirm,
        .cancel = sentences::kCancel,
        .height = confirmationHeight(text),
    };
    approve(content, [this, job, message, requestId, proceed](bool confirmed) {
        if (!confirmed || request_ != requestId) {
            job->ended = true;
            reply(message, sentences::kComputerActionsCancelled);
            sendCancel();
            finish();
            return;
        }
        proceed();
    });
}

void ComputerDriver::approve(const AlertContent& content, std::function<void(bool)> done)
{
    if (!platform_.alert) {
        done(false);
        return;
    }
    reviewing_ = true;
    std::uint64_t generation = ++alertGeneration_;
    platform_.alert->show(content, [this, generation, done = std::move(done)](bool confirmed) {
        if (generation != alertGeneration_)
            return;
        ++alertGeneration_; // one answer per alert
        reviewing_ = false;
        done(confirmed && request_.has_value());
    });
}

void ComputerDriver::run(std::shared_ptr<Job> job, std::shared_ptr<const std::vector<DesktopAction>> actions,
    double width, double height, std::optional<Application> target, nlohmann::json message, std::string requestId)
{
    pause(job, kBatchSettle, [=, this] {
        if (job->cancelled || request_ != requestId || !trusted()) {
            job->ended = true;
            return;
        }
        auto front = platform_.applications ? platform_.applications->frontmost() : std::nullopt;
        bool same = front && target ? front->pid == target->pid : !front && !target;
        if (!same) {
            job->ended = true;
            reply(message, sentences::kCouldNotRestoreApp);
            return;
        }
        runAction(job, actions, 0, width, height, message, requestId);
    });
}

void ComputerDriver::runAction(std::shared_ptr<Job> job, std::shared_ptr<const std::vector<DesktopAction>> actions,
    std::size_t index, double width, double height, nlohmann::json message, std::string requestId)
{
    if (index == actions->size()) {
        pause(job, kBatchSettle, [=, this] {
            job->ended = true;
            if (job->cancelled)
                reply(message, sentences::kComputerActionInterrupted);
            else if (request_ == requestId)
                reply(message, std::nullopt);
        });
        return;
    }
    if (job->cancelled || request_ != requestId) {
        job->ended = true;
        return;
    }
    if (!trusted() || !sameDisplay()) {
        job->ended = true;
        reply(message, sentences::kDisplayOrPermissionChanged);
        return;
    }
    execute(job, (*actions)[index], width, height,
        [=, this](std::optional<std::string> failure) {
            if (failure) {
                job->ended = true;
                reply(message, *failure);
                return;
            }
            runAction(job, actions, index + 1, width, height, message, requestId);
        });
}

Point ComputerDriver::toDisplay(double x, double y, double width, double height) const
{
    return {bounds_.x + x * bounds_.width / width, bounds_.y + y * bounds_.height / height};
}

void ComputerDriver::execute(
    const std::shared_ptr<Job>& job, const DesktopAction& action, double width, double height, ActionDone done)
{
    InputPoster& poster = *platform_.poster;
    const nlohmann::json& value = action.value;
    std::string type = value.at("type");
    auto at = [&](const nlohmann::json& object) {
        return toDisplay(object.at("x").get<double>(), object.at("y").get<double>(), width, height);
    };
    if (type == "click" || type == "double_click") {
        std::string name = textField(value, "button").value_or("left");
        MouseButton button = name == "right"                     ? MouseButton::Right
            : name == "middle" || name == "wheel" ? MouseButton::Middle
                                                                 : MouseButton::Left;
        Point point = at(value);
        poster.button(button, point, true, 1);
        poster.button(button, point, false, 1);
        if (type == "double_click") {
            poster.button(button, point, true, 2);
            poster.button(button, point, false, 2);
        }
    } else if (type == "move") {
        poster.move(at(value));
    } else if (type == "scroll") {
        poster.scroll(at(value), wheel(-value.at("scroll_y").get<double>()), wheel(-value.at("scroll_x").get<double>()));
    } else if (type == "type") {
        poster.type(value.at("text").get<std::string>());
    } else if (type == "keypress") {
        ModifierFlags flags = 0;
        std::optional<std::string> key;
        for (const auto& item : value.at("keys")) {
            std::string upper = upperCased(item.get<std::string>());
            if (auto modifier = DesktopAction::modifier(upper))
                flags |= *modifier;
            else if (!key)
                key = upper;
        }
        auto resolved = poster.resolveKey(*key);
        if (!resolved) {
            done(sentences::kShortcutUnavailable);
            return;
        }
        poster.press(*resolved, flags | resolved->flags);
    } else if (type == "drag") {
        const auto& path = value.at("path");
        Point first = at(path.at(0));
        poster.button(MouseButton::Left, first, true, 1);
        dragStep(job, path, 1, first, width, height, std::move(done));
        return;
    } else if (type == "wait") {
        pause(job, kWait, [job, done = std::move(done)] {
            done(job->cancelled ? std::optional<std::string>(sentences::kComputerActionInterrupted) : std::nullopt);
        });
        return;
    }
    done(std::nullopt);
}

void ComputerDriver::dragStep(std::shared_ptr<Job> job, nlohmann::json path, std::size_t index, Point last,
    double width, double height, ActionDone done)
{
    InputPoster& poster = *platform_.poster;
    if (index == path.size()) {
        poster.button(MouseButton::Left, last, false, 1);
        done(std::nullopt);
        return;
    }
    // Whatever ends the drag early, the button is never left held down.
    if (job->cancelled) {
        poster.button(MouseButton::Left, last, false, 1);
        done(sentences::kComputerActionInterrupted);
        return;
    }
    if (!request_) {
        poster.button(MouseButton::Left, last, false, 1);
        done(std::nullopt);
        return;
    }
    const auto& step = path.at(index);
    Point point = toDisplay(step.at("x").get<double>(), step.at("y").get<double>(), width, height);
    poster.dragTo(point);
    pause(job, kDragStep, [=, this] {
        if (job->cancelled) {
            platform_.poster->button(MouseButton::Left, point, false, 1);
            done(sentences::kComputerActionInterrupted);
            return;
        }
        dragStep(job, path, index + 1, point, width, height, done);
    });
}

bool ComputerDriver::escapePressed()
{
    if (!request_)
        return false;
    sendCancel();
    finish();
    return true;
}

void ComputerDriver::userInput(const UserInput& input)
{
    // Our own posted input, and what the user does in this program's own
    // windows (the Stop button, the alert, Escape in the widget), is no
    // interference: the widget's own handlers act on it.
    if (input.synthetic || input.toThisProgram)
        return;
    bool escape = input.kind == UserInput::Kind::KeyDown && input.escape;
    if (reviewing_ && !escape)
        return;
    sendCancel();
    finish();
}

void ComputerDriver::finish()
{
    request_.reset();
    if (auto job = std::move(job_)) {
        job_.reset();
        cancel(job);
    }
    if (reviewing_) {
        reviewing_ = false;
        if (platform_.alert)
            platform_.alert->abort();
    }
    // Dropping a token may end a watch that is calling us right now; the
    // list is emptied first so that nothing runs over it.
    auto monitors = std::move(monitors_);
    monitors_.clear();
    monitors.clear();
    if (platform_.poster)
        platform_.poster->settle();
}

void ComputerDriver::stop()
{
    sendCancel();
    finish();
}

} // namespace mirel::notch
