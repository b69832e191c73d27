#pragma once
// The environment entry that preloads tests/support/libcrypto_refused.cpp
// into a whole program: an installation whose libcrypto.so.3 cannot be
// loaded, and the sentence every digest and signature check then gives.

#include <string>
#include <utility>

#include "tests/support/child_harness.h"

namespace mirel::testing {

inline constexpr const char* kLibcryptoMissing
    = "Could not load libcrypto.so.3: libcrypto.so.3: cannot open shared object file: No such file or directory";

inline std::pair<std::string, std::string> libcryptoRefused()
{
    return {"LD_PRELOAD", (buildDirectory() / "tests/support/libmirel_libcrypto_refused.so").string()};
}

} // namespace mirel::testing
