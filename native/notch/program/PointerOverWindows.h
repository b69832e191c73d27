#pragma once
// The pointer over the program's own windows, as each window hears it: it
// came into one, moved over one, left the last. Where the desktop's raw
// input does not tell the pointer's motion (Xwayland), this is what the
// hover follows instead of asking the display server on every frame.
// Everything here runs on the GUI thread.

#include <functional>
#include <set>

#include <QObject>

namespace mirel::notch {

struct PointerOverWindowsListener {
    // Into the first of the program's windows (true), out of the last (false).
    std::function<void(bool over)> crossed;
    // A motion over one of them.
    std::function<void()> moved;
};

class PointerOverWindows final : public QObject {
public:
    // Hears every window of the application from now on.
    explicit PointerOverWindows(PointerOverWindowsListener listener);
    ~PointerOverWindows() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    PointerOverWindowsListener listener_;
    // The windows the pointer is in: one, or for a moment two, as a
    // window's entry may come before the other's exit.
    std::set<QObject*> over_;
};

} // namespace mirel::notch
