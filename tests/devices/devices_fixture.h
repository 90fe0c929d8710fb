// Fixture of the device tests: the simulated switch of tests/support with an
// open SDK handle, the call log and the captured log emptied.
#pragma once

#include <kq_api.h>

#include "backend/brx/core/hal_brx_platform_kqd.h"
#include "tests/support/sim_switch.h"

namespace devices_test {

class DevicesWorld : public testsupport::sim_switch {
protected:
    void SetUp() override
    {
        sim_switch::SetUp();
        ASSERT_EQ(KQ_STATUS_SUCCESS, kq_api_open(nullptr, &brx_handle));
        kq_sim_calls_clear();
        kestd_log_clear();
    }

    void TearDown() override
    {
        if (brx_handle)
            kq_api_close(&brx_handle);
        brx_handle = 0;
        issu_start = 0;
        sim_switch::TearDown();
    }
};

}  // namespace devices_test
