// SPDX-License-Identifier: GPL-3.0-or-later
// refuse_io_uring ERRNO COMMAND...: runs COMMAND with io_uring_setup(2)
// failing with ERRNO (a number), as a seccomp filter of a container or a
// kernel with io_uring disabled answers it. Fails loudly if the filter
// cannot be installed, so a run that means to test the refusal never
// quietly tests something else.
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>

namespace {

#if defined(__x86_64__)
constexpr unsigned kArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr unsigned kArch = AUDIT_ARCH_AARCH64;
#else
#error "no seccomp architecture constant for this machine"
#endif

bool RefuseIoUringSetup(unsigned error)
{
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArch, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_io_uring_setup, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (error & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           syscall(__NR_seccomp, SECCOMP_SET_MODE_FILTER, 0, &program) == 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: refuse_io_uring ERRNO COMMAND...\n");
        return 2;
    }
    if (!RefuseIoUringSetup(static_cast<unsigned>(std::atoi(argv[1])))) {
        std::perror("refuse_io_uring: seccomp");
        return 1;
    }
    execvp(argv[2], argv + 2);
    std::perror("refuse_io_uring: exec");
    return 1;
}
