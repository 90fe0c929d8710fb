// Fixture of the device bring-up tests: the simulated switch of
// tests/support on a board of eight modules of eight lanes.
#pragma once

#include <filesystem>

#include <kq_api_device.h>

#include "backend/brx/core/hal_brx_device.h"
#include "backend/brx/core/hal_brx_device_init.h"
#include "backend/brx/core/hal_brx_platform.h"
#include "backend/brx/core/hal_brx_platform_kqd.h"
#include "backend/brx/port/hal_brx_port.h"
#include "backend/brx/port/hal_brx_portsconf_validate.h"
#include "tests/support/sim_switch.h"

namespace devinit {

using testsupport::bring_up;
using testsupport::commands;
using testsupport::isolated;
using testsupport::logged_containing;

// Eight front-panel modules of eight lanes: local ports 8m+1 .. 8m+8 on
// module m, label port m+1; the chip's port count (64) matches the board.
constexpr const char *kBoard = "board eight\nchip corvane\ndevice 1 modules 8 lanes 8\n";
constexpr uint32_t kPorts = 64;
constexpr uint32_t kLanes = 8;

class device_world : public testsupport::sim_switch {
protected:
    void SetUp() override
    {
        sim_switch::SetUp();
        board_text(kBoard);
        std::filesystem::create_directories(root_ + "/proc");
    }

    static hal_brx_device *device() { return hal_brx_device_get(hal_brx_backend_get(), 1); }
};

} // namespace devinit
