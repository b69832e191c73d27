#include <cstddef>
#include <cstdint>
#include <string_view>

#include "native/llama/JsonText.h"
#include "native/llama/OwnModelRecord.h"

// The files the service reads from a model's folder, which anyone who may
// write there can make: the record of a model of the user's own and the
// record of what a download placed. Neither may crash or overflow, and a
// record taken as sound holds what a sound one must.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace mirel::llama;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto record = decodeOwnModelRecord(text)) {
        if (record->size < 0 || record->sha256.size() != 64 || record->file.find('/') != std::string::npos)
            __builtin_trap();
    }
    for (const auto& [path, bytes] : decodeObjectOfIntegers(text))
        (void)path, (void)bytes;
    return 0;
}
