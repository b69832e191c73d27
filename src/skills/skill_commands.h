#pragma once
// Moving one skill file between the disk and the page through file panels:
// the page owns the skill format; here only size and encoding are checked.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "src/shell/arguments.h"
#include "src/shell/command.h"
#include "src/shell/file_panels.h"
#include "src/shell/resolver.h"

namespace mirel_desktop_lib::skills {

inline constexpr std::size_t kMaxImportBytes = 80'000;
inline constexpr std::size_t kMaxExportBytes = 100'000;

using ChoosePanel = std::function<shell::PanelChoice(const shell::PanelSettings&)>;
// Runs `write` on a thread of its own and waits for it.
using RunWrite = std::function<tl::expected<void, std::string>(std::function<tl::expected<void, std::string>()>)>;

shell::PanelSettings import_panel();
shell::PanelSettings export_panel();

// null when cancelled, else {"name","content"}.
[[nodiscard]] tl::expected<std::string, std::string> import_skill_with(const ChoosePanel& choose);
// null when cancelled, else the written path as a JSON string.
[[nodiscard]] tl::expected<std::string, std::string> export_skill_with(const ChoosePanel& choose, std::string_view content);

// Both answers are JSON texts whose key order is part of the answer.
[[nodiscard]] shell::Answer import_skill(const shell::CommandCall& call, const shell::Arguments&);
[[nodiscard]] shell::Answer export_skill(const shell::CommandCall& call, const shell::Arguments& arguments);

} // namespace mirel_desktop_lib::skills
