/*
 * Moves one skill file between the disk and the page through a file panel. The page command builds
 * a ChoosePanel from the call's app and the system panels, then runs import_skill_with or
 * export_skill_with through it. Both give the JSON text null when the panel is cancelled.
 * to_answer turns that text, or the error, into the command's answer.
 */
#include "src/skills/skill_commands.h"

#include <cerrno>
#include <fcntl.h>
#include <future>
#include <thread>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "common/failure.h"
#include "common/fs/files.h"
#include "common/json/json_lines.h"
#include "common/process/file_descriptor.h"
#include "common/text/utf8.h"
#include "src/sentences.h"
#include "src/shell/app.h"

namespace mirel_desktop_lib::skills {

using mirel::FileDescriptor;
using mirel::fail;

namespace sentences = mirel_desktop_lib::sentences;
using shell::PanelSettings;

namespace {

// Both panels offer the same single filter, the skill filter name with the extension md, and
// differ only in kind, title and default name.
PanelSettings skill_panel(PanelSettings::Kind kind, std::string_view title)
{
    PanelSettings settings;
    settings.kind = kind;
    settings.title = std::string(title);
    settings.filters = {{std::string(sentences::kSkillFilterName), {"md"}}};
    return settings;
}

[[nodiscard]] tl::expected<void, std::string> write_skill(const std::filesystem::path& path, std::string_view content)
{
    // O_TRUNC lets a shorter export fully replace a longer existing file. The 0666 mode is still
    // narrowed by the process umask.
    FileDescriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0666));
    if (file.get() < 0)
        return tl::make_unexpected(mirel::systemErrorText(errno));
    if (auto written = mirel::writeAll(file.get(), content); !written)
        return tl::make_unexpected(mirel::systemErrorText(errno ? errno : EIO));
    // release() hands the descriptor to close, so FileDescriptor does not close it a second time.
    // A failing close is reported like a failing write.
    if (::close(file.release()) != 0)
        return tl::make_unexpected(mirel::systemErrorText(errno));
    return {};
}

// On a short-lived thread of its own, so the task waits while the disk works.
[[nodiscard]] tl::expected<void, std::string> write_on_its_own_thread(const std::filesystem::path& path, std::string_view content)
{
    // Capturing by reference holds because join() returns before path and content go out of scope.
    std::packaged_task<tl::expected<void, std::string>()> task([&] { return write_skill(path, content); });
    auto result = task.get_future();
    std::thread(std::move(task)).join();
    return result.get();
}

} // namespace

PanelSettings import_panel()
{
    return skill_panel(PanelSettings::Kind::Open, sentences::kImportPanelTitle);
}

PanelSettings export_panel()
{
    PanelSettings settings = skill_panel(PanelSettings::Kind::Save, sentences::kExportPanelTitle);
    settings.defaultName = std::string(sentences::kSkillDefaultFileName);
    return settings;
}

tl::expected<std::string, std::string> import_skill_with(const ChoosePanel& choose)
{
    auto chosen = choose(import_panel());
    if (!chosen)
        return std::string("null");
    // Without blocking: a named pipe must not hold the command forever (its
    // read then fails, as any unreadable file does).
    FileDescriptor file(::open(chosen->c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (file.get() < 0)
        return tl::make_unexpected(mirel::systemErrorText(errno));
    std::string content;
    // One byte over the limit tells a file that is too large.
    auto read = mirel::read_file_limited(file.get(), kMaxImportBytes + 1, content);
    // The encoding is checked before the size, over at most kMaxImportBytes + 1 bytes. A character
    // cut at that edge therefore fails as non-UTF-8 rather than as too large.
    if (!read || !mirel::isValidUtf8(content))
        return fail(sentences::kChooseUtf8Markdown);
    if (content.size() > kMaxImportBytes)
        return fail(sentences::kSkillFileTooLarge);
    std::string name = chosen->filename().native();
    // A file name that is not UTF-8 is sent as an empty name rather than failing the import.
    if (!mirel::isValidUtf8(name))
        name.clear();
    nlohmann::ordered_json result = {{"name", std::move(name)}, {"content", std::move(content)}};
    return result.dump();
}

tl::expected<std::string, std::string> export_skill_with(const ChoosePanel& choose, std::string_view content)
{
    // The size is checked before any panel opens, so an oversized export never asks for a path.
    if (content.size() > kMaxExportBytes)
        return fail(sentences::kSkillExportTooLarge);
    auto chosen = choose(export_panel());
    if (!chosen)
        return std::string("null");
    if (auto written = write_on_its_own_thread(*chosen, content); !written)
        return tl::make_unexpected(written.error());
    // Only the answer's copy of the path has invalid UTF-8 replaced. The file is written under the
    // exact bytes chosen.
    return nlohmann::json(mirel::replaceInvalidUtf8(chosen->native())).dump();
}

namespace {

ChoosePanel panels_of(const shell::CommandCall& call)
{
    // The app pointer and the panels are captured once, and each call of the ChoosePanel shows one
    // panel with the given settings.
    return [app = call.app, panels = shell::system_file_panels()](const PanelSettings& settings) {
        return shell::choose_with_panel(*app, panels, settings);
    };
}

// The import result's keys go out in their fixed order.
[[nodiscard]] shell::Answer to_answer(const shell::CommandCall& call, tl::expected<std::string, std::string> text)
{
    if (!text)
        return tl::make_unexpected(text.error());
    // Parsing as ordered_json keeps the keys in their order, name before content, when the
    // resolver receives them.
    auto answer = nlohmann::ordered_json::parse(*text);
    call.resolver.resolve_ordered(answer);
    return nlohmann::json(answer);
}

} // namespace

shell::Answer import_skill(const shell::CommandCall& call, const shell::Arguments&)
{
    return to_answer(call, import_skill_with(panels_of(call)));
}

shell::Answer export_skill(const shell::CommandCall& call, const shell::Arguments& arguments)
{
    return to_answer(call, export_skill_with(panels_of(call), arguments.string("content")));
}

} // namespace mirel_desktop_lib::skills
