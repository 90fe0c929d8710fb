// Runs a test body in a forked child process. The library keeps one backend
// per process, so every bring-up gets a process of its own; the child prints
// its own failures and a failing child fails the test in the parent.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include <gtest/gtest.h>

namespace testsupport {

template <class F>
void isolated(F &&body)
{
    std::fflush(nullptr);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        body();
        std::fflush(nullptr);
        _exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the isolated run failed (its messages are above); wait status " << status;
}

} // namespace testsupport
