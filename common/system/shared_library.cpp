/*
 * Opens shared libraries with dlopen and names the file a loaded library came from, so that
 * failures become readable sentences.
 */
#include "common/system/shared_library.h"

#include <link.h>

namespace mirel {

tl::expected<void*, std::string> openSharedLibrary(const char* soname)
{
    // RTLD_NOW resolves every symbol at open, so an incomplete library fails here rather than at a
    // later call.
    void* library = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (!library)
        return tl::make_unexpected("Could not load " + std::string(soname) + ": " + ::dlerror());
    return library;
}

std::string sharedLibraryFile(void* library)
{
    link_map* map = nullptr;
    // "The library" stands in wherever the loader gives no name to show.
    if (::dlinfo(library, RTLD_DI_LINKMAP, &map) != 0 || !map || !map->l_name || !*map->l_name)
        return "The library";
    return map->l_name;
}

} // namespace mirel
