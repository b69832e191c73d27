#pragma once
// Shared libraries opened at their first use instead of at program start.
// A library linked to a program is loaded and relocated on every start, and
// the large ones (libcurl with its two dozen dependencies, ICU) cost more
// than a whole start of a program that most runs never call them from.

#include <string>

#include <dlfcn.h>
#include <tl/expected.hpp>

namespace mirel {

// Opens `soname` for the rest of the process. Failures are sentences.
[[nodiscard]] tl::expected<void*, std::string> openSharedLibrary(const char* soname);

// The file `library` was loaded from, as the loader names it.
std::string sharedLibraryFile(void* library);

// Sets `function` to `name` in `library`; a sentence naming the library's
// file when it is missing (a foreign or outdated file under the right name).
template <class Function>
[[nodiscard]] tl::expected<void, std::string> findSymbol(void* library, const char* name, Function& function)
{
    void* address = ::dlsym(library, name);
    if (!address)
        return tl::make_unexpected(sharedLibraryFile(library) + " has no " + std::string(name) + ".");
    function = reinterpret_cast<Function>(address);
    return {};
}

} // namespace mirel
