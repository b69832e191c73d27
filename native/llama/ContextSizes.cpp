/*
 * Keeps one chosen context size per model id in a JSON object of integers under the storage root.
 * choices derives the allowed sizes from the model's maxContext. size takes the stored choice, or
 * a fallback capped by memory, and falls back further when the stored one is not offered. save
 * refuses any size not in choices, then rewrites the whole object.
 */
#include "native/llama/ContextSizes.h"

#include <algorithm>

#include "common/fs/files.h"
#include "common/json/json_lines.h"
#include "native/llama/JsonText.h"
#include "native/llama/Sentences.h"
#include "native/llama/StoredFile.h"

namespace mirel::llama {

ContextSizes::ContextSizes(std::filesystem::path root)
    : file_(std::move(root) / "context-settings.json")
{
}

ContextSizes::Settings ContextSizes::read() const
{
    return readObjectOfIntegers(file_);
}

std::vector<std::int64_t> ContextSizes::choices(const Model& model)
{
    // An unknown maxContext offers only 4096 and 8192.
    if (!model.maxContext)
        return {4096, 8192};
    // Below 4096 nothing is offered; size then returns 4096 through its last line.
    if (*model.maxContext < 4096)
        return {};
    std::vector<std::int64_t> choices{4096};
    for (std::int64_t size : {8192, 16384, 32768, 65536}) {
        if (size <= *model.maxContext)
            choices.push_back(size);
    }
    return choices;
}

std::int64_t ContextSizes::size(const Model& model, double memoryGB) const
{
    return size(model, read(), memoryGB);
}

std::int64_t ContextSizes::size(const Model& model, const Settings& settings, double memoryGB)
{
    // Example: with 16 GB the cap is 8192, so a model whose maxContext is 65536 falls back to
    // 8192.
    std::int64_t cap = memoryGB < 12 ? 4096 : memoryGB < 24 ? 8192 : 16384;
    std::int64_t fallback = std::min(model.maxContext.value_or(8192), cap);

    auto stored = settings.find(model.id);
    std::int64_t wanted = stored != settings.end() ? stored->second : fallback;
    auto offered = choices(model);
    if (std::find(offered.begin(), offered.end(), wanted) != offered.end())
        return wanted;
    // The largest offered size not above fallback. With maxContext 16384, 16 GB and a stored
    // 32768: offered is {4096, 8192, 16384}, 32768 is missing, fallback is 8192, and the result is
    // 8192.
    std::int64_t best = 0;
    for (std::int64_t choice : offered) {
        if (choice <= fallback)
            best = std::max(best, choice);
    }
    return best > 0 ? best : 4096;
}

tl::expected<void, std::string> ContextSizes::save(std::int64_t size, const Model& model) const
{
    auto offered = choices(model);
    if (std::find(offered.begin(), offered.end(), size) == offered.end())
        return tl::make_unexpected(std::string(sentences::kChooseSupportedContextSize));
    // A damaged file reads as empty, so all of its entries are dropped by this save.
    auto settings = read();
    settings[model.id] = size;
    nlohmann::json object(settings);
    return writeFileAtomically(file_, toCompactJson(object));
}

} // namespace mirel::llama
