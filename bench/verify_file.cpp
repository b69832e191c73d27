// Verifies one file against a SHA-256 digest the way model files are
// verified; bench/verify_speed.sh times it against openssl dgst -sha256.

#include <cstdio>
#include <filesystem>

#include "native/llama/ModelVerification.h"

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s FILE SHA256\n", argv[0]);
        return 2;
    }
    mirel::llama::ModelFile record;
    record.path = argv[1];
    record.size = static_cast<std::int64_t>(std::filesystem::file_size(argv[1]));
    record.hash = argv[2];
    record.sha256 = true;
    auto verified = mirel::llama::verifyModelFile(argv[1], record);
    if (!verified) {
        std::fprintf(stderr, "%s\n", verified.error().c_str());
        return 1;
    }
    return *verified ? 0 : 1;
}
