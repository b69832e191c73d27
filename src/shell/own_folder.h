#pragma once
// Mirel's own folders (its data folder, with its lock, socket, web storage
// and models; its cache folder, with its screenshots and update packages),
// made owner-only and refused where another user owns them or may put a
// folder in their place (common/fs/own_folder.h), with the sentence a user
// can act on.

#include <filesystem>
#include <string>

#include <tl/expected.hpp>

namespace mirel_desktop_lib::shell {

[[nodiscard]] tl::expected<void, std::string> make_own_folder(const std::filesystem::path& folder);

} // namespace mirel_desktop_lib::shell
