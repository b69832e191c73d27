// mirel-gguf-check FILE: whether FILE is a complete GGUF model file, checked
// as mirel-llama checks one before the inference server loads it, so that
// scripts/use-own-model.sh refuses a file no server would load. Silent with
// status 0 for a sound file; for another, one line that says why (a phrase
// such as "it ends inside the data of tensor 3 of 12: the file is cut
// short") and status 1; usage with status 2.

#include <cstdio>
#include <filesystem>

#include "native/llama/GgufLayout.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fputs("Usage: mirel-gguf-check FILE\n", stderr);
        return 2;
    }
    auto layout = mirel::llama::readGgufLayout(std::filesystem::path(argv[1]));
    if (!layout) {
        std::printf("%s\n", layout.error().c_str());
        return 1;
    }
    return 0;
}
