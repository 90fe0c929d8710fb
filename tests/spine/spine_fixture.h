// Fixture of the spine tests: the simulated switch of tests/support, with
// the library's own lines (category pd) as the log the tests read.
#pragma once

#include <zof.h>

#include "core/hal_brx_backend.h"
#include "core/hal_brx_module.h"
#include "tests/support/sim_switch.h"

namespace spine {

using testsupport::call_arg_nums_of;
using testsupport::bring_up;
using testsupport::call_args_of;
using testsupport::enumerate;
using testsupport::enumeration;
using testsupport::isolated;
using testsupport::logged_containing;

inline bool logged(const char *text, int level = -1)
{
    return testsupport::logged(text, level, KESTD_CAT_pd);
}

using switch_test = testsupport::sim_switch;

// Four ports with their kernel network devices.
class switch_with_ports : public switch_test {
protected:
    void SetUp() override
    {
        switch_test::SetUp();
        four_ports(true);
    }
    void TearDown() override
    {
        kq_netdev_recorder_stop();
        kq_netdev_recorder_clear();
        switch_test::TearDown();
    }
};

} // namespace spine
