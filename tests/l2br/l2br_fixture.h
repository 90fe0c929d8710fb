// A simulated switch brought up whole (enumeration and slot 0) inside an
// isolated child, with the slots of the layer-2 module at hand.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include <hal_bridge.h>
#include <kq_api_l2.h>
#include <kq_sim_l2.h>
#include <kq_sim.h>

#include "backend/brx/core/hal_brx_backend.h"
#include "backend/brx/l2/hal_brx_backend_slots_l2.h"
#include "backend/brx/interface/hal_brx_if.h"
#include "backend/brx/port/hal_brx_port.h"
#include "backend/brx/l2/hal_brx_l2.h"
#include "backend/brx/l2/hal_brx_l2_bridge.h"
#include "tests/support/call_log.h"
#include "tests/support/sim_switch.h"
#include "tests/support/captured.h"

namespace slot = hal_brx::slot;

namespace l2br {

using namespace testsupport;

class l2_switch : public sim_switch {
protected:
    // Brings the switch up; the handle, or nullptr (a failed assertion).
    hal_brx_backend *up()
    {
        hal_brx_backend *h = bring_up();
        EXPECT_NE(h, nullptr);
        handle_ = h;
        return h;
    }

    // Slot 74 with the settings that do not matter here at their plain values.
    uint8_t bridge_set(uint32_t bridge_id, uint32_t bridge_vlan, const char *name = "br",
                       uint32_t *status_flags = nullptr, uint8_t vlan_aware = 0)
    {
        return hal_brx::backend_slot<slot::bridge_set>(handle_)(handle_, name, bridge_id, bridge_vlan, vlan_aware, 0x8100, 3, 0, 0,
                                                  0, 0, nullptr, 0, 0, 300, status_flags);
    }
    uint8_t bridge_unset(uint32_t bridge_id) { return hal_brx::backend_slot<slot::bridge_unset>(handle_)(handle_, bridge_id); }

    // The text slot 91 writes.
    std::string dump()
    {
        testsupport::captured cap;
        FILE *out = cap.out();
        hal_brx::backend_slot<slot::bridge_dump_all>(handle_)(handle_, out);
        return cap.text();
    }

    // Number of kq_api_bridge_set calls with command cmd.
    static size_t bridge_set_calls(unsigned cmd) { return calls_with("kq_api_bridge_set", "cmd", cmd); }

    hal_brx_backend *handle_ = nullptr;
};

} // namespace l2br
