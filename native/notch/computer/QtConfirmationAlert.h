#pragma once
// The confirmation alert of a computer-use batch: a small always-on-top
// dialog with the title, a line on how to stop, the scrolled list of
// actions and checks, and Confirm and Cancel. It does not block: the
// answer comes through the callback, so the driver and its input watch go
// on running while the user reads.

#include <QPointer>

#include "native/notch/computer/ComputerPlatform.h"

class QDialog;

namespace mirel::notch {

class QtConfirmationAlert final : public ConfirmationAlert {
public:
    QtConfirmationAlert() = default;
    ~QtConfirmationAlert() override;

    void show(const AlertContent& content, std::function<void(bool confirmed)> done) override;
    void abort() override;

    // The dialog as shown: built without showing it, for pictures in tests.
    static QDialog* build(const AlertContent& content);

private:
    QPointer<QDialog> dialog_;
};

} // namespace mirel::notch
