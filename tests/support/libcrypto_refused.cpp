// Preloaded into a whole program (LD_PRELOAD) to play an installation whose
// libcrypto.so.3 cannot be loaded: every dlopen of that name fails as the
// loader fails for a missing file, and dlerror then says so. Everything else
// reaches the loader unchanged, libcurl's own TLS libraries among it, so a
// program can still download what it then cannot check.

#include <cstring>
#include <dlfcn.h>

namespace {

constexpr const char* kRefusedName = "libcrypto.so.3";
thread_local bool refusedLast = false;

template <typename Function>
Function next(const char* name)
{
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

} // namespace

extern "C" {

void* dlopen(const char* file, int mode)
{
    static auto real = next<void* (*)(const char*, int)>("dlopen");
    refusedLast = file && std::strcmp(file, kRefusedName) == 0;
    if (refusedLast)
        return nullptr;
    return real(file, mode);
}

char* dlerror(void)
{
    static auto real = next<char* (*)()>("dlerror");
    if (refusedLast) {
        refusedLast = false;
        static char message[] = "libcrypto.so.3: cannot open shared object file: No such file or directory";
        return message;
    }
    return real();
}

} // extern "C"
