// A simulated switch brought up once in a benchmark process, as kestd-sim's
// host has it: a temporary root seeded with the sample files, the board
// selected, the first `modules` front-panel modules unsplit (0: all of
// them) with their kernel interfaces present without an address, the
// backend enumerated and initialised, log level errors only and the
// simulated SDK's call log off so that it costs nothing on the measured
// paths.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>

#include <hal_core.h>
#include <kestd_env.h>
#include <kestd_test.h>
#include <kq_sim.h>
#include <rtnl_kq_netdev.h>

#include "backend/brx/hal_brx_backend.h"
#include "tools/kestd-sim/sim_root.h"

namespace bench {

// The backend handle, or nullptr when any step failed.
inline hal_brx_backend *switch_up(const char *tag, const char *board = "corvane2", uint32_t modules = 0)
{
    const std::string root = kestd_sim::make_temp_root(tag);
    kq_sim_device_info_t dev{};
    if (root.empty() || !kestd_sim::seed_root(root) || kestd_root_set(root.c_str()) != 0 ||
        kq_sim_board_select(board) != 0 || kq_sim_device_info_get(0, &dev) != 0)
        return nullptr;
    const uint32_t count = modules && modules < dev.modules ? modules : dev.modules;
    std::string ports_conf;
    for (uint32_t label = 1; label <= count; ++label) {
        ports_conf += std::to_string(label) + "=1x\n";
        if (!kestd_sim::write_file(root, "/sys/class/net/swp" + std::to_string(label) + "/address",
                                   "00:00:00:00:00:00\n"))
            return nullptr;
    }
    if (!kestd_sim::write_file(root, "/etc/velorin/ports.conf", ports_conf))
        return nullptr;
    _min_log_level = 1;
    kq_sim_call_log_enable(0);
    kq_netdev_recorder_start();
    const char *eeprom_tool[] = {"/usr/velorin/bin/vexrom", "-a", nullptr};
    kestd_cmd_script(eeprom_tool, 0, "02:00:00:00:10:00\n");
    hal_brx_backend *h = nullptr;
    int32_t found = 0;
    void *enumerated = nullptr;
    hal_brx_enum_backends(&found, &h, 0, 0, &enumerated);
    std::free(enumerated);
    if (found != 1 || hal_brx_backend_init(h, 0) != 1)
        return nullptr;
    return h;
}

} // namespace bench
