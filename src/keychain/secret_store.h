#pragma once
// Where the Keychain's items live: the desktop's Secret Service through
// libsecret, or memory in unit tests. An item is found by two attributes,
// service and account, and holds bytes. A failure carries a detail for
// debugging only; the Keychain turns it into the user's sentence.

#include <optional>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

namespace mirel_desktop_lib::keychain {

class SecretStore {
public:
    virtual ~SecretStore() = default;

    // The bytes of the item, or none when there is no item.
    [[nodiscard]] virtual tl::expected<std::optional<std::string>, std::string> read(
        std::string_view service, std::string_view account)
        = 0;
    // Sets the bytes of the item, creating it only when there is none.
    [[nodiscard]] virtual tl::expected<void, std::string> write(
        std::string_view service, std::string_view account, std::string_view bytes)
        = 0;
    // Removes the item; no item is success too.
    [[nodiscard]] virtual tl::expected<void, std::string> remove(std::string_view service, std::string_view account)
        = 0;
    // Makes a call in progress, and every later one, fail at once: its
    // owner is ending and joins the thread that asks. From any thread.
    virtual void give_up() {}
};

} // namespace mirel_desktop_lib::keychain
