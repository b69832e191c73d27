// A user's build: the widget measures nothing, whatever its environment.
#include "native/notch/program/WidgetInstruments.h"

namespace mirel::notch {

std::unique_ptr<WidgetInstruments> startWidgetInstruments()
{
    return nullptr;
}

} // namespace mirel::notch
