// Fixture of the simulated-ASIC tests: a fresh model on a chosen board with
// an open SDK handle.
#ifndef TESTS_SDK_SIM_FIXTURE_H
#define TESTS_SDK_SIM_FIXTURE_H

#include <gtest/gtest.h>

#include <kq_api.h>
#include <kq_sim.h>
#include <kqd.h>

#include <string>
#include <vector>

class SimTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(kq_sim_board_select(KQ_SIM_DEFAULT_BOARD), 0);
        ASSERT_EQ(kq_api_open(nullptr, &handle_), KQ_STATUS_SUCCESS);
        kq_sim_calls_clear();
    }
    void TearDown() override { kq_sim_reset(); }

    // Names of the calls recorded so far, in order.
    static std::vector<std::string> call_names()
    {
        std::vector<std::string> names;
        for (size_t i = 0; i < kq_sim_call_count(); ++i) {
            kq_sim_call_t c;
            kq_sim_call_get(i, &c);
            names.emplace_back(c.func);
        }
        return names;
    }
    static kq_sim_call_t last_call()
    {
        kq_sim_call_t c{};
        kq_sim_call_get(kq_sim_call_count() - 1, &c);
        return c;
    }

    kq_api_handle_t handle_ = 0;
};

#endif  // TESTS_SDK_SIM_FIXTURE_H
