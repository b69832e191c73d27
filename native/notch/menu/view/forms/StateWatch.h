#pragma once
// Renders a form again on every change of the menu state. The state lives
// for the whole run and its signal has no way to drop a listener, while
// the panel builds a form afresh each time it shows its page: the listener
// holds the form weakly and does nothing once the form is gone.

#include <QPointer>
#include <QWidget>

#include "native/notch/menu/MenuBarState.h"

namespace mirel::notch {

template <typename Form>
void watchState(MenuBarState& state, Form* form)
{
    state.changed.connect([weak = QPointer<Form>(form)] {
        if (weak)
            weak->refresh();
    });
}

} // namespace mirel::notch
