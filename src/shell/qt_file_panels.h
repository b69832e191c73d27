#pragma once
// The toolkit's file dialogs as the program's panels.

#include "src/shell/file_panels.h"

namespace mirel_desktop_lib::shell {

class QtFilePanels final : public FilePanels {
public:
    // Needs the QApplication of the shell's loop.
    void show(const PanelSettings& settings, std::function<void(PanelChoice)> done) override;
};

} // namespace mirel_desktop_lib::shell
