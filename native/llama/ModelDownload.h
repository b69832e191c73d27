#pragma once
// The "download" action: every file of a model that is missing or does not
// verify is fetched from the hub, verified and moved into the model's folder;
// ".installed" is written last, so a model stopped half way is never
// installed and a retry resumes at its first missing file. A file is moved
// in only over nothing, a link or a file of Mirel's (OwnFiles), and each is
// named in the folder's ".downloaded" before it arrives, so that a removal
// knows it for Mirel's.

#include <string>

#include <tl/expected.hpp>

#include "native/llama/Model.h"
#include "native/llama/ModelCatalog.h"
#include "native/llama/ModelStore.h"

namespace mirel::llama {

class ModelDownload {
public:
    // Files go to `store`; the free space and the catalogs that know the
    // model come from `catalog`.
    ModelDownload(const ModelStore& store, const ModelCatalog& catalog)
        : store_(store)
        , catalog_(catalog)
    {
    }

    [[nodiscard]] tl::expected<void, std::string> fetch(const Model& model) const;

private:
    const ModelStore& store_;
    const ModelCatalog& catalog_;
};

} // namespace mirel::llama
