// A simulated switch with bridge br0 (id 1) and two ports in its VLAN, each
// with its vport, and helpers for MAC records, SDK records and the FDB.
#pragma once

#include <cstring>
#include <vector>

#include <hal_brmac.h>
#include <kq_api_fdb.h>
#include <kq_sim_fdb.h>

#include "backend/brx/l2/hal_brx_backend_slots_l2.h"
#include "backend/brx/interface/hal_brx_if_keys.h"
#include "backend/brx/interface/hal_brx_if_vlan.h"
#include "backend/brx/l2/hal_brx_l2.h"
#include "backend/brx/l2/hal_brx_l2_bridge.h"
#include "backend/brx/l2/hal_brx_l2_fdb.h"
#include "backend/brx/l2/hal_brx_l2_member.h"
#include "backend/brx/l2/hal_brx_l2_pool.h"
#include "backend/brx/l2/hal_brx_bridge_vlan_db.h"
#include "backend/brx/core/hal_brx_sdk_handle.h"
#include "tests/l2if/l2if_fixture.h"
#include "tests/support/call_log.h"

namespace slot = hal_brx::slot;

namespace fdb {

using testsupport::call_arg_num;
using testsupport::calls_of;
using testsupport::isolated;
using testsupport::log_count;
using testsupport::logged;
using testsupport::logged_containing;

struct mac_addr {
    uint8_t b[6];
};

// 02:00:00:00:hi:lo for n.
inline mac_addr mac_n(uint32_t n)
{
    return mac_addr{{0x02, 0, static_cast<uint8_t>(n >> 24), static_cast<uint8_t>(n >> 16),
                     static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)}};
}

class mac_switch : public l2if::port_switch {
protected:
    static constexpr uint32_t kBridge = 1;
    hal_brx_backend *b_ = nullptr;
    uint32_t vlan_ = 0;   // br0's VLAN
    uint16_t vfid_ = 0;   // its vFID
    hal_brx_if_t *port_[2] = {};

    // The switch, br0 and `members` ports of it (untagged, forwarding).
    bool start(unsigned members = 2)
    {
        b_ = up();
        if (!b_)
            return false;
        if (hal_brx::backend_slot<slot::bridge_set>(b_)(b_, "br0", kBridge, 0, 0, 0x8100, 3, 0, 0, 0, 0, nullptr, 0, 0,
                                                        300, nullptr) != 1)
            return false;
        vlan_ = hal_brx_bridge_id_to_vlan(b_, kBridge, nullptr);
        vfid_ = static_cast<uint16_t>(hal_brx_vid_vfid_get(b_, kBridge, static_cast<uint16_t>(vlan_)));
        for (unsigned p = 0; p < members; ++p) {
            port_[p] = join(p, kBridge, vlan_);
            if (!port_[p])
                return false;
        }
        return true;
    }

    // Port p's interface in (bridge, VLAN), forwarding.
    hal_brx_if_t *join(uint32_t p, uint32_t bridge, uint32_t vlan)
    {
        hal_if_key k;
        hal_brx_port_if_key_init(p, 0, 0, &k);
        hal_brx_if_t *ifp = hal_brx_vlan_if_add(b_, &k, static_cast<uint16_t>(vlan), 0);
        if (!ifp)
            return nullptr;
        ifp->hal_if.bridge_id = bridge;
        if (hal_brx_vlan_membership_update(b_, ifp, 0, 0, vlan, vlan, HAL_BRX_VLAN_UNTAGGED, 0, 0,
                                           &ifp_vlan_member_notify_cb) != 1)
            return nullptr;
        ifp->hal_if.fwd_state = 3;
        return ifp;
    }

    // The vport lid of port p's interface in br0's VLAN.
    uint32_t vport_of(unsigned p)
    {
        hal_brx_if_vport_entry *v = hal_brx_ifp_vport_find_by_vid(b_, port_[p], static_cast<uint16_t>(vlan_));
        return hal_brx_ifp_vport_oper_lid_get(b_, port_[p], v, static_cast<uint16_t>(vlan_));
    }

    // A daemon MAC of br0 (VLAN 0: the bridge's own) on port p.
    static hal_brmac brmac(uint32_t n, unsigned p, uint32_t type = HAL_BRMAC_TYPE_STATIC)
    {
        hal_brmac m{};
        std::memcpy(m.mac, mac_n(n).b, 6);
        m.bridge_id = kBridge;
        hal_brx_port_if_key_init(p, 0, 0, &m.key);
        m.type = type;
        return m;
    }

    // An SDK record of br0's vFID on lid.
    kq_fdb_uc_mac_addr_params_t sdk_mac(uint32_t n, uint32_t lid, uint32_t type = KQ_FDB_UC_AGEABLE,
                                        uint16_t fid = 0) const
    {
        kq_fdb_uc_mac_addr_params_t e{};
        e.fid_vid = fid ? fid : vfid_;
        std::memcpy(e.mac_addr, mac_n(n).b, 6);
        e.log_port = lid;
        e.entry_type = type;
        return e;
    }

    // Puts records straight into the simulated FDB (partition 0).
    static void fdb_put(std::vector<kq_fdb_uc_mac_addr_params_t> recs, kq_swid_t swid = 0)
    {
        uint32_t n = static_cast<uint32_t>(recs.size());
        ASSERT_EQ(KQ_STATUS_SUCCESS, kq_api_fdb_uc_mac_addr_set(brx_handle, KQ_ACCESS_CMD_ADD, swid, recs.data(), &n));
    }

    bool in_fdb(uint32_t n, uint16_t fid = 0, kq_fdb_uc_mac_addr_params_t *out = nullptr) const
    {
        return kq_sim_fdb_entry_get(0, fid ? fid : vfid_, mac_n(n).b, out) == 0;
    }

    // Counts of the SDK's MAC set calls by command, in call order.
    static std::vector<unsigned long long> set_counts(unsigned cmd)
    {
        std::vector<unsigned long long> out;
        for (const auto &c : calls_of("kq_api_fdb_uc_mac_addr_set"))
            if (call_arg_num(c, "cmd") == cmd)
                out.push_back(call_arg_num(c, "count").value_or(0));
        return out;
    }
};

} // namespace fdb
