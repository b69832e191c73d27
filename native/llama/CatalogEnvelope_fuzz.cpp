#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/encoding/base64.h"
#include "native/llama/CatalogEnvelope.h"
#include "native/llama/CatalogValidation.h"
#include "native/llama/Model.h"
#include "tests/support/test_signing_key.h"

// Each input is read twice: as an envelope as fetched (which a random input
// never signs, so it tests the strict base64 and the refusals), and as
// payload bytes that we sign ourselves, so that the payload reader, the
// version checks and the model rules see arbitrary signed documents.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace mirel;
    using namespace mirel::llama;
    static const testing::TestSigningKey key;
    static const CatalogSource source{"https://catalog.example.org/catalog.json", key.publicKeyBase64()};

    std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)decodeCatalogEnvelope(text);
    (void)CatalogValidation::decode(text, source);
    // Keys arrive as text too.
    (void)CatalogValidation::decode(text, CatalogSource{"", std::string(text.substr(0, 64))});

    std::string envelope = std::string("{\"payload\":\"") + base64Encode(text) + "\",\"signature\":\""
        + base64Encode(key.sign(text)) + "\"}";
    auto payload = CatalogValidation::decode(envelope, source);
    if (payload) {
        // What was accepted must survive being listed again.
        (void)encodeModelList(payload->models);
        for (const auto& model : payload->models)
            (void)model.folderName();
    }
    return 0;
}
