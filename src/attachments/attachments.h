#pragma once
// Files attached to a prompt: opened and read by us, limited in count and
// size, images recognised by their content and text files by their
// extension, then handed to the model as data URLs (images) or as a wrapped
// block of untrusted text.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

namespace mirel_desktop_lib::attachments {

inline constexpr std::size_t kMaxFiles = 4;
inline constexpr std::size_t kMaxFileBytes = 20'971'520;
inline constexpr std::size_t kMaxTotalBytes = 31'457'280;
inline constexpr std::size_t kMaxTextBytes = 100'000;

struct Attachment {
    std::string name; // last path component, invalid UTF-8 replaced
    std::string media_type; // image/png, image/jpeg, image/webp or text/plain
    std::string data; // the bytes as read
};

using AttachmentList = std::vector<Attachment>;

// Checks and reads the files in order; the first failure ends the check with
// its sentence. A path is opened without blocking and must be a regular
// file, so a named pipe or a device is refused instead of waited on.
[[nodiscard]] tl::expected<AttachmentList, std::string> check_attachments(const std::vector<std::string>& paths);

// "data:<media type>;base64,<data>"
std::string image_data_url(const Attachment& attachment);

// The text added to the user's message: a fixed first sentence, a line per
// file, and the contents of text files between untrusted-data markers.
// Empty for no attachments.
std::string wrap_attachment_text(const AttachmentList& attachments);

} // namespace mirel_desktop_lib::attachments
