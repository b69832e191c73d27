/*
 * Exercises verifyModelFile for both kinds of digest, and for the size, missing-file and
 * negative-size cases that return false.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "native/llama/ModelVerification.h"
#include "tests/support/child_harness.h"

namespace mirel::llama {
namespace {

TEST(ModelVerification, UsesGitBlobIdOrSha256AndChecksTheSizeFirst)
{
    testing::TempDir dir;
    std::ofstream(dir / "a.gguf", std::ios::binary) << "abc";
    std::ofstream(dir / "long.gguf", std::ios::binary) << "abcd";
    const ModelFile gitBlob{"a.gguf", 3, "f2ba8f84ab5c1bce84a7b441cb1959cfc7093b7f", false};
    const ModelFile sha256{"b.gguf", 3, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad", true};
    EXPECT_EQ(verifyModelFile(dir / "a.gguf", gitBlob), true);
    // The same three bytes are expected to match the SHA-256 record, although that record names
    // another path. Only the passed file path is read.
    EXPECT_EQ(verifyModelFile(dir / "a.gguf", sha256), true);
    ModelFile plainSha1 = gitBlob;
    plainSha1.hash = "a9993e364706816aba3e25717850c26c9cd0d89d";
    // A different expected hash under the same git-blob record yields false, not an error.
    EXPECT_EQ(verifyModelFile(dir / "a.gguf", plainSha1), false);
    // long.gguf is four bytes against a recorded three, so it fails on length before hashing.
    EXPECT_EQ(verifyModelFile(dir / "long.gguf", gitBlob), false);
    EXPECT_EQ(verifyModelFile(dir / "missing.gguf", gitBlob), false);
    ModelFile negative = gitBlob;
    negative.size = -1;
    EXPECT_EQ(verifyModelFile(dir / "a.gguf", negative), false);
}

} // namespace
} // namespace mirel::llama
