// A simulated switch brought up inside an isolated child, with ports
// registered as the port layer registers them, and helpers for interface
// records of those ports.
#pragma once

#include <cstdio>
#include <string>

#include <hal_if.h>

#include "backend/brx/core/hal_brx_backend.h"
#include "backend/brx/interface/hal_brx_if.h"
#include "backend/brx/port/hal_brx_port.h"
#include "backend/brx/port/hal_brx_port_netdev.h"
#include "backend/brx/port/hal_brx_port_info.h"
#include "backend/brx/interface/hal_brx_vlan_util.h"
#include "tests/support/sim_switch.h"

namespace l2if {

class port_switch : public testsupport::sim_switch {
protected:
    static constexpr uint32_t kPorts = 4;
    static constexpr uint32_t kMaxPorts = 8;

    static uint32_t port_lid(uint32_t pn) { return 0x10000u | (pn << 8); }

    // Brings the switch up with ports 0..count-1 registered as the port
    // layer registers a port it brought into service ("p<n>", lid 0x1<n>00).
    hal_brx_backend *up(uint32_t count = kPorts)
    {
        hal_brx_backend *b = testsupport::bring_up();
        EXPECT_NE(nullptr, b);
        EXPECT_LE(count, kMaxPorts);
        if (!b || count > kMaxPorts)
            return nullptr;
        static hal_brx_port_info_entry ports[kMaxPorts];
        static hal_brx_lid_mapping_entry mappings[kMaxPorts];
        for (uint32_t pn = 0; pn < count; ++pn) {
            if (hal_brx_port_get(b, pn))
                continue;
            hal_brx_port_info_entry &p = ports[pn];
            p = hal_brx_port_info_entry{};
            std::snprintf(p.linux_intf, sizeof(p.linux_intf), "p%u", pn);
            p.lid = port_lid(pn);
            p.bond_id = -1;
            p.accept_untagged = p.accept_priority_tagged = p.accept_tagged = 1;
            hal_brx_port_engine_port_add(b, &p, pn);
            mappings[pn] = hal_brx_lid_mapping_entry{};
            mappings[pn].hal_port = pn;
            EXPECT_EQ(1, hash_table_add(lids_ht, &p.lid, sizeof(p.lid), &mappings[pn]));
        }
        return b;
    }

    static std::string key_of(const hal_brx_if_t *ifp)
    {
        char buf[256];
        return hal_brx_if_key_to_str(&ifp->hal_if.key, buf, sizeof(buf));
    }
};

} // namespace l2if
