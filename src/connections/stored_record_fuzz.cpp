#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "src/connections/credential.h"
#include "src/connections/oauth_client.h"

using namespace mirel_desktop_lib::connections;

// The readers of what the Keychain holds and of an imported client file:
// none may crash, and whatever reads must be written and read back as the
// same record.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto credential = read_credential_json(text)) {
        auto written = write_credential_json(*credential);
        if (!written || read_credential_json(*written) != credential)
            std::abort();
    }
    if (auto client = read_stored_client(text)) {
        auto written = write_stored_client(*client);
        if (!written || read_stored_client(*written) != client)
            std::abort();
    }
    if (auto imported = parse_oauth_client_json(text)) {
        if (imported->client_secret.empty() || !imported->client_id.ends_with(kClientIdSuffix))
            std::abort();
    }
    return 0;
}
