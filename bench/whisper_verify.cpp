// Verifies one file as a downloaded Whisper model is verified (its size,
// then SHA-256 in 1 MiB reads); bench/whisper_verify_speed.sh times it
// against sha256sum.

#include <cstdio>
#include <filesystem>

#include "native/notch/voice/WhisperRuntime.h"

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s FILE SHA256\n", argv[0]);
        return 2;
    }
    mirel::notch::WhisperRuntime whisper(std::filesystem::temp_directory_path(), {}, argv[2]);
    auto verified = whisper.verify(argv[1]);
    if (!verified) {
        std::fprintf(stderr, "%s\n", verified.error().description.c_str());
        return 1;
    }
    return 0;
}
