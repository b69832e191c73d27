/*
 * Checks the catalog pieces that become hub addresses and disk paths, and builds the download
 * address of one file. Every piece is split on "/" into names that isPlainName accepts or rejects.
 * hasValidAddress and modelFileAddress share the id-and-revision check; each then adds the file
 * paths it uses.
 */
#include "native/llama/ModelAddress.h"

#include <algorithm>
#include <string_view>

#include "native/llama/Sentences.h"

namespace mirel::llama {

namespace {

bool isPlainName(std::string_view name)
{
    // "." and ".." would name the same folder or its parent.
    if (name.empty() || name == "." || name == "..")
        return false;
    // Read as unsigned char, every byte above 127 falls outside the ranges, so non-ASCII names
    // fail.
    for (unsigned char c : name) {
        bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.'
            || c == '_' || c == '-';
        if (!allowed)
            return false;
    }
    return true;
}

// The id is owner/name, each a plain name, and the revision one plain name.
bool hasValidIdAndRevision(const Model& model)
{
    auto slash = model.id.find('/');
    // Exactly one slash: "acme/m" passes, while "acme" and "acme/m/x" fail; an empty half fails in
    // isPlainName.
    return slash != std::string::npos && model.id.find('/', slash + 1) == std::string::npos
        && isPlainName(std::string_view(model.id).substr(0, slash))
        && isPlainName(std::string_view(model.id).substr(slash + 1)) && isPlainName(model.revision);
}

} // namespace

bool isPlainRelativePath(const std::string& path)
{
    if (path.empty())
        return false;
    std::string_view rest = path;
    for (;;) {
        std::size_t slash = rest.find('/');
        // substr with npos takes the rest; a leading, trailing or doubled slash yields an empty
        // name, so "a//b" fails.
        if (!isPlainName(rest.substr(0, slash)))
            return false;
        if (slash == std::string_view::npos)
            return true;
        rest.remove_prefix(slash + 1);
    }
}

bool hasValidAddress(const Model& model)
{
    // A model with no files passes on its id and revision alone.
    return hasValidIdAndRevision(model)
        && std::all_of(model.files.begin(), model.files.end(),
            [](const ModelFile& file) { return isPlainRelativePath(file.path); });
}

tl::expected<std::string, std::string> modelFileAddress(const Model& model, const ModelFile& file)
{
    if (!hasValidIdAndRevision(model) || !isPlainRelativePath(file.path))
        return tl::make_unexpected(std::string(sentences::kInvalidDownloadAddress));
    // Example: id "acme/m", revision "main" and path "w.gguf" give the root followed by
    // "acme/m/resolve/main/w.gguf".
    return std::string(kModelHubRoot) + model.id + "/resolve/" + model.revision + "/" + file.path;
}

} // namespace mirel::llama
