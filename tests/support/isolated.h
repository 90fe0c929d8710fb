// Runs a test body in a forked child process. The library keeps one backend
// per process, so every bring-up gets a process of its own; the child prints
// its own failures and a failing child fails the test in the parent.
//
// The child leaves with _exit, which skips the leak checker that runs at a
// normal exit; under the address sanitizer the child runs it itself, so
// memory a bring-up leaks fails the test that leaked it.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include <gtest/gtest.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TESTSUPPORT_LEAK_CHECK 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) && !defined(TESTSUPPORT_LEAK_CHECK)
#define TESTSUPPORT_LEAK_CHECK 1
#endif
#ifdef TESTSUPPORT_LEAK_CHECK
#include <sanitizer/lsan_interface.h>
#endif

namespace testsupport {

// Exit status of a child whose only failure is a leak (the report is above).
constexpr int kLeakExit = 23;

// True when the child has leaked memory (the report is printed); false
// without the address sanitizer.
inline bool child_leaked()
{
#ifdef TESTSUPPORT_LEAK_CHECK
    return __lsan_do_recoverable_leak_check() != 0;
#else
    return false;
#endif
}

template <class F>
void isolated(F &&body)
{
    std::fflush(nullptr);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        body();
        std::fflush(nullptr);
        const bool failed = ::testing::Test::HasFailure();
        const bool leaked = child_leaked();
        std::fflush(nullptr);
        _exit(failed ? 1 : leaked ? kLeakExit : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    if (WIFEXITED(status) && WEXITSTATUS(status) == kLeakExit)
        ADD_FAILURE() << "the isolated run leaked memory (the leak report is above)";
    else
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << "the isolated run failed (its messages are above); wait status " << status;
}

} // namespace testsupport
