#pragma once
// Where a model's files come from and where they go: the hub address of a
// file, and the checks that keep every catalog piece (id, revision, file
// path) from naming anything outside the hub's path or the storage root.
// The shipped catalog is not checked on arrival, so these are asked before
// any of its pieces is used.

#include <string>

#include <tl/expected.hpp>

#include "native/llama/Model.h"

namespace mirel::llama {

// The public model hub. A file lives at root + id + "/resolve/" + revision + "/" + path.
inline constexpr const char* kModelHubRoot = "https://huggingface.co/";

// The hub address of one file of `model`; fails with a sentence when the
// catalog's pieces cannot form a safe address (only the shipped catalog can
// hold such entries: signed catalogs are checked on arrival).
[[nodiscard]] tl::expected<std::string, std::string> modelFileAddress(const Model& model, const ModelFile& file);

// True when every piece of `model` that names something on the hub or on
// disk is safe: its id is owner/name, its revision a plain name and each
// file path plain (see isPlainRelativePath). Downloads, removals and the
// installed test all ask this first, so an id such as ".." or "" never
// turns into a folder outside the storage root.
bool hasValidAddress(const Model& model);

// True for a relative path of plain names (letters, digits, ".", "_", "-")
// joined by "/", none of them "." or "..", so that it stays inside its folder.
bool isPlainRelativePath(const std::string& path);

} // namespace mirel::llama
