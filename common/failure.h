#pragma once
// A failure as the sentence that tells it: the error side of every
// tl::expected<T, std::string>, written `return fail("...");`.

#include <string>
#include <string_view>

#include <tl/expected.hpp>

namespace mirel {

[[nodiscard]] inline tl::unexpected<std::string> fail(std::string_view sentence)
{
    return tl::make_unexpected(std::string(sentence));
}

} // namespace mirel
