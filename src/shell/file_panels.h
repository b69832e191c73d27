#pragma once
// Open and save panels for commands that let the user pick a file. The
// panels are toolkit windows, so they are shown on the main thread; a
// command's task hands the panel over and waits for the choice. Tests of
// whole programs answer the panels through a hook instead of a window.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "src/shell/app.h"

namespace mirel_desktop_lib::shell {

struct FileFilter {
    std::string name;
    std::vector<std::string> extensions; // without the dot
};

struct PanelSettings {
    enum class Kind { Open, Save };
    Kind kind = Kind::Open;
    std::string title;
    std::vector<FileFilter> filters;
    std::string defaultName; // save panels; empty: none
};

// The chosen path; none when the user cancelled.
using PanelChoice = std::optional<std::filesystem::path>;

class FilePanels {
public:
    virtual ~FilePanels() = default;
    // On the main thread: shows the panel and calls `done` once with the
    // choice, then or later, on the main thread.
    virtual void show(const PanelSettings& settings, std::function<void(PanelChoice)> done) = 0;
};

// The panels of this program: the toolkit's, or the test hook's when it is set.
std::shared_ptr<FilePanels> system_file_panels();

// Shows the panel through the main thread and waits for the choice. The
// wait has no deadline: the user decides how long a panel stays open, and
// when the loop ends first the panel's callback is dropped, which ends the
// wait as a cancel.
PanelChoice choose_with_panel(App& app, std::shared_ptr<FilePanels> panels, PanelSettings settings);

// The settings as one JSON object, as the test hook records them.
nlohmann::json describe_panel(const PanelSettings& settings);

// The test hook's panels: each answers with the path written in the hook's
// folder's "answer" file ("cancel", or no such file, cancels) and appends
// its settings as one JSON line to "panels.jsonl" there.
class ScriptedFilePanels final : public FilePanels {
public:
    explicit ScriptedFilePanels(std::filesystem::path folder) : folder_(std::move(folder)) {}
    void show(const PanelSettings& settings, std::function<void(PanelChoice)> done) override;

private:
    std::filesystem::path folder_;
};

} // namespace mirel_desktop_lib::shell
