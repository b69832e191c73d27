#pragma once
// Who has the screen, shared by the parts that take it from the widget so
// that none of them reads another's state. Two questions, two answers:
//
// - Who holds the screen now: the user (the widget may open and its hover
//   runs), or a capture, a computer-use step or a dialog of the widget's
//   own (the save panel, the file viewer), for which the widget stays
//   closed and its hover rests. The last one to take it holds it until the
//   screen is handed back to the user; handing back does not ask who took
//   it, so a review that must be seen brings the widget back whoever had
//   the screen.
// - Which task has the screen booked, from its start to its end, pauses
//   between steps included: a screen capture or a computer-use task, one
//   at a time; the other is turned away while one runs.
//
// Plain state on the GUI thread; the controller makes one and hands it to
// its parts.

#include <functional>
#include <optional>

namespace mirel::notch {

enum class ScreenHolder { User, Capture, ComputerTask, Dialog };

class ScreenArbiter {
public:
    ScreenHolder holder() const { return holder_; }
    bool userHolds() const { return holder_ == ScreenHolder::User; }
    // `who` takes the screen: the widget keeps out of its way.
    void take(ScreenHolder who) { hand(who); }
    // The screen is the user's again.
    void giveBackToUser() { hand(ScreenHolder::User); }
    // Told each time the screen changes hands: whether the hover runs
    // follows it, so the widget's frames look again.
    std::function<void()> changedHands;

    // The task that has the screen booked, if any.
    std::optional<ScreenHolder> task() const { return task_; }
    // Books the screen for `task` (a capture or a computer-use task); false,
    // and nothing changed, while a task has it booked.
    bool book(ScreenHolder task);
    // Ends `task`'s booking; a task that has none changes nothing.
    void release(ScreenHolder task);

private:
    void hand(ScreenHolder who)
    {
        const bool changed = who != holder_;
        holder_ = who;
        if (changed && changedHands)
            changedHands();
    }

    ScreenHolder holder_ = ScreenHolder::User;
    std::optional<ScreenHolder> task_;
};

} // namespace mirel::notch
