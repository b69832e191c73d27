#include "common/system/shared_library.h"

namespace mirel {

tl::expected<void*, std::string> openSharedLibrary(const char* soname)
{
    void* library = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (!library)
        return tl::make_unexpected("Could not load " + std::string(soname) + ": " + ::dlerror());
    return library;
}

} // namespace mirel
