/*
 * Chooses the panels a command uses and runs one from a worker thread. system_file_panels returns
 * the hook's scripted panels when the test hook names a folder, and the toolkit's otherwise.
 * choose_with_panel posts show to the main thread, then blocks the calling thread on a one-shot
 * channel until the panel's callback sends the choice. describe_panel turns the settings into the
 * JSON that the scripted panels log.
 */
#include "src/shell/file_panels.h"

#include <cstdlib>
#include <fstream>

#include "common/async/one_shot.h"
#include "common/fs/files.h"
#include "common/test_hooks.h"
#include "src/shell/qt_file_panels.h"

namespace mirel_desktop_lib::shell {

std::shared_ptr<FilePanels> system_file_panels()
{
    if (const char* folder = mirel::test_hooks::read(mirel::test_hooks::kFilePanel))
        return std::make_shared<ScriptedFilePanels>(folder);
    return std::make_shared<QtFilePanels>();
}

PanelChoice choose_with_panel(App& app, std::shared_ptr<FilePanels> panels, PanelSettings settings)
{
    auto [sender, receiver] = mirel::OneShot<PanelChoice>::make();
    // Held by a shared pointer so that the posted task, and the callback it hands to show, can
    // both carry the one sender.
    auto slot = std::make_shared<mirel::OneShot<PanelChoice>::Sender>(std::move(sender));
    app.run_on_main([panels, settings = std::move(settings), slot] {
        panels->show(settings, [slot](PanelChoice choice) { slot->send(std::move(choice)); });
    });
    std::optional<PanelChoice> choice;
    // The wait has no deadline; any outcome other than Value returns nullopt, the same as a
    // cancel.
    if (receiver.waitUntil(std::chrono::steady_clock::time_point::max(), choice)
        != mirel::OneShot<PanelChoice>::Receiver::Outcome::Value)
        return std::nullopt;
    return std::move(*choice);
}

nlohmann::json describe_panel(const PanelSettings& settings)
{
    nlohmann::json filters = nlohmann::json::array();
    for (const auto& filter : settings.filters)
        filters.push_back({{"name", filter.name}, {"extensions", filter.extensions}});
    return {{"kind", settings.kind == PanelSettings::Kind::Open ? "open" : "save"}, {"title", settings.title},
        {"filters", std::move(filters)}, {"defaultName", settings.defaultName}};
}

void ScriptedFilePanels::show(const PanelSettings& settings, std::function<void(PanelChoice)> done)
{
    // The settings line is appended before the answer is read, so a test can count and inspect
    // every panel that was shown.
    std::ofstream(folder_ / "panels.jsonl", std::ios::app) << describe_panel(settings).dump() << '\n';
    auto answer = mirel::readWholeFile(folder_ / "answer");
    // A line end written by `echo` is not part of the path.
    if (answer && answer->ends_with('\n'))
        answer->pop_back();
    if (!answer || *answer == "cancel") {
        done(std::nullopt);
        return;
    }
    done(std::filesystem::path(*answer));
}

} // namespace mirel_desktop_lib::shell
