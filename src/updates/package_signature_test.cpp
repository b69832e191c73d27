/*
 * Checks the package signature code against signatures made by the real minisign tool, using a key
 * pair generated in a fresh temporary folder for each test. The tests cover both signature forms
 * (the digest and the legacy form that signs the package itself) and the base64 one-line forms.
 * They check refusals for altered packages, other keys, an edited trusted comment and broken
 * files, and they verify packages held in open files, including an empty one.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include "common/encoding/base64.h"
#include "common/fs/files.h"
#include "src/updates/package_signature.h"
#include "src/updates/testing/minisign_fixture.h"
#include "tests/support/child_harness.h"

namespace mirel_desktop_lib::updates {
namespace {

// The folder is declared before the key because members are built in declaration order, and the
// key's constructor runs minisign inside that folder.
class PackageSignatureTest : public ::testing::Test {
protected:
    mirel::testing::TempDir dir;
    testing::MinisignKey key{dir.path()};
};

TEST_F(PackageSignatureTest, AcceptsBothSignatureFormsOfTheRealSigner)
{
    auto publicKey = parse_public_key(key.public_key_text());
    ASSERT_TRUE(publicKey) << publicKey.error();
    const std::string package = "package bytes \x01\x02";
    // With false the fixture signs the package's digest, and with true (its -l flag) it signs the
    // package bytes themselves, so both paths of the checker are exercised.
    for (bool legacy : {false, true}) {
        std::string signature = key.sign(package, legacy);
        EXPECT_TRUE(verify_package_signature(package, signature, *publicKey)) << legacy;
        // The one-line forms of settings and manifests: base64 of the files.
        auto oneLineKey = parse_public_key(mirel::base64Encode(key.public_key_text()));
        ASSERT_TRUE(oneLineKey);
        EXPECT_TRUE(verify_package_signature(package, mirel::base64Encode(signature), *oneLineKey));
    }
}

TEST_F(PackageSignatureTest, RefusesTamperingOtherKeysAndBrokenFiles)
{
    auto publicKey = *parse_public_key(key.public_key_text());
    const std::string package = "the real package";
    std::string signature = key.sign(package);

    // Only the last character differs, so any single changed byte must make the check fail.
    EXPECT_FALSE(verify_package_signature("the real packagf", signature, publicKey));

    mirel::testing::TempDir otherDir;
    testing::MinisignKey other(otherDir.path());
    auto otherKey = *parse_public_key(other.public_key_text());
    auto wrongKey = verify_package_signature(package, signature, otherKey);
    ASSERT_FALSE(wrongKey);
    EXPECT_EQ(wrongKey.error(), "The package was signed with another key.");
    // With the key id copied, the id comparison passes, so this refusal can only come from the
    // Ed25519 check of the signature itself.
    otherKey.keyId = publicKey.keyId; // same id, other key: the signature itself fails
    EXPECT_FALSE(verify_package_signature(package, signature, otherKey));

    std::string editedComment = signature;
    // The text is the fixture's -t argument. Replacing its first five characters "mirel" with
    // "evil " keeps the package signature valid but breaks the signature over the signature and
    // trusted comment, which has its own sentence.
    auto at = editedComment.find("mirel test package");
    editedComment.replace(at, 5, "evil ");
    auto comment = verify_package_signature(package, editedComment, publicKey);
    ASSERT_FALSE(comment);
    EXPECT_EQ(comment.error(), "The signature's trusted comment is invalid.");

    // These inputs are an empty text, a lone comment line, a signature cut after 40 characters and
    // four lines without any base64.
    for (const std::string& broken : {std::string(), std::string("untrusted comment: x\n"), signature.substr(0, 40),
             std::string("garbage\n\n\n\n")})
        EXPECT_FALSE(verify_package_signature(package, broken, publicKey));
    // The key line is base64 far shorter than the 42 bytes ("Ed", 8-byte id, 32-byte key) that a
    // key needs.
    EXPECT_FALSE(parse_public_key("untrusted comment: x\nAAAA\n"));
    EXPECT_FALSE(parse_public_key(""));
}

// The package as the download leaves it: a file, read in pieces (the digest)
// or through a mapping (the older form that signs the bytes themselves).
TEST_F(PackageSignatureTest, ChecksAPackageFileInBothForms)
{
    auto publicKey = *parse_public_key(key.public_key_text());
    // Larger than one read, so the digest is built from several pieces.
    std::string package(3 * 1024 * 1024 + 17, '\0');
    for (std::size_t i = 0; i < package.size(); ++i)
        package[i] = static_cast<char>(i * 7919 % 251);
    auto file = dir / "package.tar.gz";
    for (bool legacy : {false, true}) {
        std::string signature = key.sign(package, legacy);
        // The file is rewritten on each pass because the previous pass left the tampered copy in
        // it.
        ASSERT_TRUE(mirel::writeFileAtomically(file, package));
        int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        // A freshly opened descriptor is passed each time, and the check reads it from its start.
        auto verified = verify_package_file_signature(fd, file, signature, publicKey);
        EXPECT_TRUE(verified) << legacy << " " << verified.error();
        ::close(fd);

        std::string tampered = package;
        // The flipped bit is in the very last byte, so only a check that reads the file to its end
        // can notice it.
        tampered[package.size() - 1] ^= 1;
        ASSERT_TRUE(mirel::writeFileAtomically(file, tampered));
        fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        auto refused = verify_package_file_signature(fd, file, signature, publicKey);
        ::close(fd);
        ASSERT_FALSE(refused) << legacy;
        // A signature made by the right key over different bytes gives this sentence, unlike the
        // other-key case.
        EXPECT_EQ(refused.error(), "The package signature is invalid.");
    }

    // An empty package has a signature like any other.
    ASSERT_TRUE(mirel::writeFileAtomically(file, ""));
    // Zero bytes still have a digest and a signature, and both forms must accept them.
    for (bool legacy : {false, true}) {
        std::string signature = key.sign("", legacy);
        int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        EXPECT_TRUE(verify_package_file_signature(fd, file, signature, publicKey)) << legacy;
        ::close(fd);
    }
}

} // namespace
} // namespace mirel_desktop_lib::updates
