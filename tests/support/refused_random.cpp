/*
 * Installs a seccomp filter on a new thread that makes getrandom fail with ENOSYS, then runs the
 * given work on that thread only.
 */
#include "tests/support/refused_random.h"

#include <cerrno>
#include <cstddef>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <thread>

namespace mirel::testing {

namespace {

#if defined(__x86_64__)
constexpr unsigned kArchitecture = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr unsigned kArchitecture = AUDIT_ARCH_AARCH64;
#endif

// Both settings belong to the calling thread only.
bool refuseRandomOnThisThread()
{
    // The call's architecture is checked first, and a mismatch jumps 3 ahead to allow. Only then
    // is the call number compared: getrandom returns ENOSYS, and anything else is allowed.
    sock_filter filter[] = {
        // A call of another architecture's table is not ours to judge.
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArchitecture, 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_getrandom, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (ENOSYS & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(sizeof(filter) / sizeof(filter[0])), filter};
    // Without privileges, a filter can only be installed once no_new_privs is set.
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0
        && ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

} // namespace

bool runWithoutRandomSource(const std::function<void()>& work)
{
    bool refused = false;
    // Both settings stay on this thread, which is joined before returning; `work` does not run at
    // all when the filter fails to install.
    std::thread([&] {
        refused = refuseRandomOnThisThread();
        if (refused)
            work();
    }).join();
    return refused;
}

} // namespace mirel::testing
