// A simulated switch brought up once in a benchmark process, as kestd-sim's
// host has it: a temporary root seeded with the sample files, the board
// selected, the first `modules` front-panel modules unsplit (0: all of
// them) with their kernel interfaces present without an address, the
// backend enumerated and initialised, log level errors only and the
// simulated SDK's call log off so that it costs nothing on the measured
// paths.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>

#include <hal_brmac.h>
#include <hal_core.h>
#include <hal_if.h>
#include <kestd_env.h>
#include <kestd_test.h>
#include <kq_sim.h>
#include <rtnl_kq_netdev.h>

#include "backend/brx/core/hal_brx_backend.h"
#include "backend/brx/core/hal_brx_backend_slots.h"
#include "backend/brx/l2/hal_brx_bond.h"
#include "backend/brx/interface/hal_brx_if.h"
#include "backend/brx/l2/hal_brx_l2_mac_table.h"
#include "tools/kestd-sim/sim_root.h"

namespace slot = hal_brx::slot;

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

// The bridge the routed benchmarks put their SVIs on.
constexpr uint32_t kBridge = 5;

inline hal_if_key svi_key(uint32_t vlan)
{
    hal_if_key k{};
    k.type = HAL_IF_TYPE_SVI_BR;
    k.id = vlan;
    k.ext_vlan = kBridge;
    return k;
}

// A switch brought up as above with bridge kBridge ("br5") and an SVI on
// each of the given VLANs, or nullptr when any step failed.
inline hal_brx_backend *routed_switch_up(const char *tag, std::initializer_list<uint32_t> vlans)
{
    hal_brx_backend *h = switch_up(tag);
    if (!h || hal_brx::backend_slot<slot::bridge_set>(h)(h, "br5", kBridge, 3000, 1, 0x8100, 3, 0, 0, 0, 0, nullptr, 0,
                                                         0, 300, nullptr) != 1)
        return nullptr;
    const uint8_t mac[6] = {0x00, 0x02, 0x00, 0x00, 0x00, 0x11};
    for (uint32_t vlan : vlans) {
        const hal_if_key k = svi_key(vlan);
        if (hal_brx::backend_slot<slot::svi_add_update>(h)(h, &k, kBridge, 3, 0, 9000, mac, 0x6000, 7) != 1)
            return nullptr;
    }
    return h;
}

// A segment bond of the multihoming benchmarks: the switch, the bond's
// record and key, the bridge it joined with that bridge's VLAN, and how many
// MACs it has in the layer-2 MAC table so far.
struct segment {
    hal_brx_backend *h = nullptr;
    hal_brx_if_t *bond = nullptr;
    hal_if_key key{};
    uint32_t bridge = 0;
    uint16_t vlan = 0;
    uint32_t macs = 0;
};

// bond0 (a LAG and its vport) created and joined to a new bridge "br0" with
// id `bridge` as a segment bond (interface flag 0x80000); its key and the
// bridge kept in *s.  False when any step failed (a refused join is named on
// stderr with `tag`).
inline bool segment_bond_up(segment *s, hal_brx_backend *h, uint32_t bridge, const char *tag)
{
    static const uint8_t mac[6] = {0x02, 0, 0, 0, 0, 0x31};
    uint32_t bond = 0;
    if (hal_brx::backend_slot<slot::bridge_set>(h)(h, "br0", bridge, 0, 0, 0x8100, 3, 0, 0, 0, 0, nullptr, 0, 0, 300,
                                                   nullptr) != 1 ||
        hal_brx::backend_slot<slot::bond_create>(h)(h, &bond, 40, 1500, mac, false, 0) != 1)
        return false;
    s->bridge = bridge;
    hal_brx_bond_if_key_make(bond, 0, 0, &s->key);
    uint32_t error = 0;
    if (hal_brx::backend_slot<slot::vlan_if_membership_config>(h)(
            h, &s->key, 0x10 | 0x80000, mac, bridge, static_cast<int32_t>(bond), 1500, 3, nullptr, nullptr, 0x8100, 0,
            static_cast<int32_t>(bond), 0, 0, nullptr, &error) != 1) {
        std::fprintf(stderr, "%s bench: bond0 did not join br0\n", tag);
        return false;
    }
    return true;
}

// The segment bond's static MACs in the layer-2 MAC table, up to n.
inline bool segment_macs_fill(segment *s, uint32_t n)
{
    for (; s->macs < n; ++s->macs) {
        hal_brmac m{};
        m.mac[0] = 0x02;
        m.mac[3] = static_cast<uint8_t>(s->macs >> 16);
        m.mac[4] = static_cast<uint8_t>(s->macs >> 8);
        m.mac[5] = static_cast<uint8_t>(s->macs);
        m.bridge_id = s->bridge;
        m.vlan = s->vlan;
        m.key = s->key;
        m.type = HAL_BRMAC_TYPE_STATIC;
        if (hal_brx_l2_mac_process(s->h, &m, 0) != 1)
            return false;
    }
    return true;
}

} // namespace bench
