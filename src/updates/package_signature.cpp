/*
 * Checks an update package against a signature file and a public key. parse_public_key takes the
 * key's 8-byte id and 32-byte Ed25519 key from a two-line key file. A verify call first reads the
 * four-line signature file and rejects it unless its id matches the key's id, before any package
 * byte is used. With "ED" the message is the package's BLAKE2b-512 digest, and with "Ed" it is the
 * package itself. For a file, the digest is streamed and the package is memory-mapped.
 * check_signature then verifies the package signature and, after it, the trusted comment.
 */
#include "src/updates/package_signature.h"

#include <algorithm>
#include <cerrno>
#include <utility>
#include <vector>

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/crypto/digest.h"
#include "common/crypto/signature.h"
#include "common/encoding/base64.h"
#include "common/failure.h"
#include "common/fs/files.h"
#include "src/sentences.h"

namespace mirel_desktop_lib::updates {

namespace {

namespace sentences = mirel_desktop_lib::sentences;

// Splits on newlines and drops one CR before each, so CRLF files parse. Trailing empty lines are
// dropped, but empty lines inside are kept: "a\r\nb\n\n" gives ["a", "b"].
std::vector<std::string_view> lines(std::string_view text)
{
    std::vector<std::string_view> out;
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        out.push_back(line);
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
    while (!out.empty() && out.back().empty())
        out.pop_back();
    return out;
}

// The text itself when it looks like a key or signature file, else its
// base64 decoding.
std::string unwrap(std::string_view text)
{
    // A text already in file form is used as it is.
    if (text.starts_with("untrusted comment:"))
        return std::string(text);
    std::string compact;
    for (char c : text) {
        if (c != '\n' && c != '\r' && c != ' ')
            compact.push_back(c);
    }
    // Spaces and line breaks are removed before the strict decode, so wrapped base64 still
    // decodes. Text that does not decode is returned unchanged and then fails the line checks.
    if (auto decoded = mirel::base64DecodeStrict(compact))
        return std::string(decoded->begin(), decoded->end());
    return std::string(text);
}

std::span<const std::uint8_t> bytes_of(std::string_view text)
{
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// A signature file read and matched to the key, before any package byte is
// looked at.
struct SignatureFile {
    // "ED": the package's BLAKE2b-512 digest is signed; "Ed": the package itself.
    bool prehashed = false;
    std::vector<std::uint8_t> packageSignature;
    std::string trustedComment;
    std::vector<std::uint8_t> globalSignature;
};

[[nodiscard]] tl::expected<SignatureFile, std::string> read_signature_file(std::string_view signatureText, const PublicKey& key)
{
    std::string file = unwrap(signatureText);
    auto fileLines = lines(file);
    // Exactly four lines: the untrusted comment, the signature, the trusted comment and the global
    // signature.
    if (fileLines.size() != 4 || !fileLines[0].starts_with("untrusted comment:")
        || !fileLines[2].starts_with("trusted comment: "))
        return mirel::fail(sentences::kNotASignatureFile);
    auto signature = mirel::base64DecodeStrict(fileLines[1]);
    auto globalSignature = mirel::base64DecodeStrict(fileLines[3]);
    // The 74 bytes are a 2-byte algorithm, an 8-byte key id and a 64-byte signature. The global
    // signature is a bare 64 bytes.
    if (!signature || signature->size() != 74 || !globalSignature || globalSignature->size() != 64)
        return mirel::fail(sentences::kNotASignatureFile);
    std::string_view algorithm(reinterpret_cast<const char*>(signature->data()), 2);
    if (algorithm != "Ed" && algorithm != "ED")
        return mirel::fail(sentences::kUnknownSignatureAlgorithm);
    // Compares signature bytes 2 to 9 with the key id, so a file signed with another key fails
    // with its own sentence.
    if (!std::equal(key.keyId.begin(), key.keyId.end(), signature->begin() + 2))
        return mirel::fail(sentences::kSignedWithAnotherKey);
    SignatureFile parsed;
    parsed.prehashed = algorithm == "ED";
    parsed.packageSignature.assign(signature->begin() + 10, signature->end());
    // The comment is kept without its prefix, which is how it enters the global message.
    parsed.trustedComment = fileLines[2].substr(std::string_view("trusted comment: ").size());
    parsed.globalSignature = std::move(*globalSignature);
    return parsed;
}

// `message` is the package, or its digest for a prehashed signature.
[[nodiscard]] tl::expected<void, std::string> check_signature(
    const SignatureFile& file, const PublicKey& key, std::span<const std::uint8_t> message)
{
    // An error from the verifier passes through as it is, while a plain false gets the sentence
    // for this step.
    auto packageSigned = mirel::verifyEd25519(key.key, message, file.packageSignature);
    if (!packageSigned)
        return tl::make_unexpected(packageSigned.error());
    if (!*packageSigned)
        return mirel::fail(sentences::kPackageSignatureInvalid);
    // The trusted comment is signed together with the package signature.
    std::vector<std::uint8_t> globalMessage = file.packageSignature;
    // The global message is the 64-byte package signature followed by the comment text. Changing
    // either the comment or the signature makes this check fail.
    globalMessage.insert(globalMessage.end(), file.trustedComment.begin(), file.trustedComment.end());
    auto commentSigned = mirel::verifyEd25519(key.key, globalMessage, file.globalSignature);
    if (!commentSigned)
        return tl::make_unexpected(commentSigned.error());
    if (!*commentSigned)
        return mirel::fail(sentences::kTrustedCommentInvalid);
    return {};
}

// The file's BLAKE2b-512 digest, read in pieces so that memory stays flat
// whatever the package's size.
[[nodiscard]] tl::expected<std::vector<std::uint8_t>, std::string> blake2b_of_file(int fd, const std::filesystem::path& name)
{
    auto created = mirel::Digest::create(mirel::DigestAlgorithm::Blake2b512);
    if (!created)
        return tl::make_unexpected(created.error());
    mirel::Digest& digest = *created;
    // Reads 1 << 20 = 1,048,576 bytes at most per read. A 2.5 MiB file takes reads of 1 MiB, 1
    // MiB, 0.5 MiB and then 0.
    std::vector<char> buffer(1 << 20);
    for (off_t offset = 0;;) {
        // pread at an explicit offset leaves the descriptor's own position alone.
        ssize_t got = ::pread(fd, buffer.data(), buffer.size(), offset);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return tl::make_unexpected(mirel::describeFileError(sentences::kCouldNotRead, name, errno));
        if (got == 0)
            return digest.finish();
        digest.update(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
        offset += got;
    }
}

// A read-only mapping of a whole file: the pages come from the page cache
// and can be dropped again, so even a large package costs no heap.
class MappedFile {
public:
    [[nodiscard]] static tl::expected<MappedFile, std::string> map(int fd, const std::filesystem::path& name)
    {
        struct stat info {};
        if (::fstat(fd, &info) != 0)
            return tl::make_unexpected(mirel::describeFileError(sentences::kCouldNotRead, name, errno));
        MappedFile mapped;
        mapped.size_ = static_cast<std::size_t>(info.st_size);
        // An empty file gets no mapping, since mmap takes no length of zero. bytes() then gives an
        // empty span.
        if (mapped.size_ == 0)
            return mapped;
        // MAP_PRIVATE with PROT_READ: the mapping only reads the file.
        void* address = ::mmap(nullptr, mapped.size_, PROT_READ, MAP_PRIVATE, fd, 0);
        if (address == MAP_FAILED)
            return tl::make_unexpected(mirel::describeFileError(sentences::kCouldNotRead, name, errno));
        mapped.address_ = address;
        return mapped;
    }
    // Nulls the source's address, so only one object ever unmaps it.
    MappedFile(MappedFile&& other) noexcept
        : address_(std::exchange(other.address_, nullptr))
        , size_(std::exchange(other.size_, 0))
    {
    }
    MappedFile& operator=(MappedFile&&) = delete;
    ~MappedFile()
    {
        if (address_)
            ::munmap(address_, size_);
    }
    std::span<const std::uint8_t> bytes() const { return {static_cast<const std::uint8_t*>(address_), size_}; }

private:
    MappedFile() = default;
    void* address_ = nullptr;
    std::size_t size_ = 0;
};

} // namespace

tl::expected<PublicKey, std::string> parse_public_key(std::string_view text)
{
    std::string file = unwrap(text);
    auto fileLines = lines(file);
    if (fileLines.size() != 2 || !fileLines[0].starts_with("untrusted comment:"))
        return mirel::fail(sentences::kNotAKeyFile);
    auto decoded = mirel::base64DecodeStrict(fileLines[1]);
    // The 42 bytes are "Ed", an 8-byte id and a 32-byte key, copied out at offsets 2 and 10.
    if (!decoded || decoded->size() != 42 || (*decoded)[0] != 'E' || (*decoded)[1] != 'd')
        return mirel::fail(sentences::kNotAnEd25519Key);
    PublicKey key;
    std::copy_n(decoded->begin() + 2, 8, key.keyId.begin());
    std::copy_n(decoded->begin() + 10, 32, key.key.begin());
    return key;
}

tl::expected<void, std::string> verify_package_signature(
    std::string_view package, std::string_view signatureText, const PublicKey& key)
{
    auto file = read_signature_file(signatureText, key);
    if (!file)
        return tl::make_unexpected(file.error());
    // An "Ed" signature covers the package bytes themselves. For "ED", the digest of the whole
    // string is signed.
    if (!file->prehashed)
        return check_signature(*file, key, bytes_of(package));
    auto digest = mirel::Digest::create(mirel::DigestAlgorithm::Blake2b512);
    if (!digest)
        return tl::make_unexpected(digest.error());
    digest->update(package);
    return check_signature(*file, key, digest->finish());
}

tl::expected<void, std::string> verify_package_file_signature(
    int fd, const std::filesystem::path& name, std::string_view signatureText, const PublicKey& key)
{
    auto file = read_signature_file(signatureText, key);
    if (!file)
        return tl::make_unexpected(file.error());
    // A prehashed signature lets the package be read in pieces, so memory does not grow with its
    // size.
    if (file->prehashed) {
        auto digest = blake2b_of_file(fd, name);
        if (!digest)
            return tl::make_unexpected(digest.error());
        return check_signature(*file, key, *digest);
    }
    // The older form signs the package itself, and Ed25519 needs the whole
    // message at once.
    auto mapped = MappedFile::map(fd, name);
    if (!mapped)
        return tl::make_unexpected(mapped.error());
    return check_signature(*file, key, mapped->bytes());
}

} // namespace mirel_desktop_lib::updates
