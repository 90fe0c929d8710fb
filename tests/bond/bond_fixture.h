// A simulated corvane2 with five front-panel ports in service (hal ports 0,
// 4, 8, 12 and 16), br0, and helpers to make bonds and members through the
// daemon's slots and to read back what the simulated chip holds.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include <hal_core.h>
#include <hal_if.h>
#include <kestd_test.h>
#include <kq_api_lag.h>
#include <kq_sim.h>

#include "backend/brx/core/hal_brx_backend.h"
#include "backend/brx/l2/hal_brx_backend_slots_bond.h"
#include "backend/brx/interface/hal_brx_backend_slots_interface.h"
#include "backend/brx/l2/hal_brx_backend_slots_l2.h"
#include "backend/brx/l2/hal_brx_bond.h"
#include "backend/brx/interface/hal_brx_if.h"
#include "backend/brx/interface/hal_brx_if_membership.h"
#include "backend/brx/interface/hal_brx_if_vlan.h"
#include "backend/brx/l2/hal_brx_l2.h"
#include "backend/brx/core/hal_brx_log.h"
#include "backend/brx/port/hal_brx_port.h"
#include "backend/brx/port/hal_brx_port_info.h"
#include "backend/brx/core/hal_brx_sdk_handle.h"
#include "backend/brx/interface/hal_brx_vlan_util.h"
#include "tests/support/call_log.h"
#include "tests/support/sim_switch.h"

namespace slot = hal_brx::slot;

namespace bond {

using testsupport::call_arg_num;
using testsupport::calls_of;
using testsupport::isolated;
using testsupport::log_count;
using testsupport::logged;
using testsupport::logged_containing;

constexpr uint32_t kP0 = 0, kP1 = 4, kP2 = 8, kP3 = 12, kP4 = 16; // front-panel ports of corvane2
// br0's bridge id. It must not be 0, since program() takes bridge 0 to mean no bridge.
constexpr uint32_t kBr0 = 1;
constexpr uint32_t kLearn = 0x10, kFlood = 0x20;
// The 0x02 in the first octet marks a locally administered unicast address. create() and program()
// both pass it, so bonds made here share one MAC.
const uint8_t kMac[6] = {0x02, 0, 0, 0, 0, 0x22};

inline hal_if_key port_key(uint32_t port, uint32_t ext = 0)
{
    hal_if_key k;
    hal_brx_port_if_key_init(port, ext, 0, &k);
    return k;
}

inline hal_if_key bond_key(uint32_t bond, uint32_t ext = 0)
{
    hal_if_key k;
    hal_brx_bond_if_key_make(bond, ext, 0, &k);
    return k;
}

// The returned std::string is built before buf goes out of scope, so callers may keep it.
inline std::string key_str(const hal_if_key &k)
{
    char buf[256];
    return hal_if_key_to_str(&k, buf);
}

// SetUp() only prepares the port configuration. A test must call start() and see it succeed before
// using the other helpers, because they pass b_ on or look through it without a null check.
class bond_switch : public testsupport::sim_switch {
protected:
    hal_brx_backend *b_ = nullptr;

    void SetUp() override
    {
        sim_switch::SetUp();
        ports_conf({"1=1x", "2=1x", "3=1x", "4=1x", "5=1x"});
    }

    // The switch with br0; call log and captured log emptied.
    bool start()
    {
        b_ = testsupport::bring_up(1);
        if (!b_)
            return false;
        hal_brx_logging |= HAL_BRX_LOG_BOND;
        // backend_slot<tag>(b_) looks up the slot's function, and the second pair of parentheses
        // calls it, again with the backend first. This slot answers 1 for success.
        if (hal_brx::backend_slot<slot::bridge_set>(b_)(b_, "br0", kBr0, 0, 0, 0x8100, 3, 0, 0, 0, 0, nullptr, 0, 0,
                                                        300, nullptr) != 1)
            return false;
        // Dropping what the bring-up recorded lets a test count from zero: after one create(),
        // exactly one LAG create call is in the log.
        settle();
        return true;
    }
    // Only the records are emptied. Bonds, LAGs and members made before stay on the simulated
    // chip.
    static void settle()
    {
        kq_sim_calls_clear();
        kestd_log_clear();
    }

    // Slot 108: a bond named name (ifindex 100 + its id); its id, or -1.
    int create(const char *name = nullptr)
    {
        // Static, so it runs on across calls and is never wound back: the first bond gets ifindex
        // 101, the next 102, even when a destroyed bond's id is reused.
        static int32_t ifindex = 100;
        ++ifindex;
        if (name)
            kestd_ifname_set(ifindex, name);
        uint32_t id = 0;
        // Passing false lets the daemon choose the id and write it to id; with true the slot
        // refuses. A -1 from here does not prove that nothing was made: after a refused LAG create
        // the record keeps id 0, and the next create() gives 1.
        if (hal_brx::backend_slot<slot::bond_create>(b_)(b_, &id, ifindex, 9000, kMac, false, 0) != 1)
            return -1;
        return static_cast<int>(id);
    }
    // With ready 0 the port still joins the bond and is listed among its members.
    uint8_t add(uint32_t bond, uint32_t port, uint8_t ready = 1, uint8_t individual = 0)
    {
        return hal_brx::backend_slot<slot::bond_member_add>(b_)(b_, bond, nullptr, port, ready, individual, nullptr,
                                                                nullptr, nullptr);
    }
    uint8_t del(uint32_t bond, uint32_t port)
    {
        return hal_brx::backend_slot<slot::bond_member_del>(b_)(b_, bond, nullptr, port, nullptr, nullptr, nullptr);
    }
    uint8_t update(uint32_t bond, uint32_t port, uint8_t ready, uint8_t individual)
    {
        return hal_brx::backend_slot<slot::bond_member_fwd_update>(b_)(b_, bond, nullptr, port, ready, individual,
                                                                       nullptr, nullptr, nullptr);
    }
    // Answers 0 when something was kept, such as a LAG the chip refused to destroy, and the same
    // call may then be sent again. A bond already gone answers 1.
    uint8_t destroy(uint32_t bond) { return hal_brx::backend_slot<slot::bond_destroy>(b_)(b_, bond, nullptr, nullptr); }
    // Slot 122 for a key: joins bridge (0: leaves old_bridge).
    uint8_t program(const hal_if_key &key, uint32_t bridge, uint32_t old_bridge, int32_t bond = -1,
                    uint32_t fwd = 3, const uint8_t *pvrst = nullptr)
    {
        uint32_t error = 0;
        // For example, program(k, kBr0, 0) joins br0, and program(k, 0, kBr0) leaves it, which
        // makes the interface routed.
        return hal_brx::backend_slot<slot::vlan_if_membership_config>(b_)(b_, &key, kLearn | kFlood, kMac, bridge, bond,
                                                                          1500, fwd, nullptr, pvrst, 0x8100, old_bridge,
                                                                          bond, 0, 0, nullptr, &error);
    }

    hal_brx_if_t *ifp(const hal_if_key &k) { return hal_brx_ifp_get(b_, &k); }
    hal_brx_port_info_entry *port(uint32_t p) { return hal_brx_port_get(b_, p); }
    // The port entry is not checked for null, so p must be a port in service.
    uint32_t lid(uint32_t p) { return port(p)->lid; }
    uint32_t lag(uint32_t bond)
    {
        const hal_brx_bond_info_entry *e = hal_brx_bond_info_find_by_bond_id(b_, bond);
        // 0 cannot be mistaken for a LAG, whose lid has 1 in its top four bits, as in 0x10000001.
        return e ? e->lag_id : 0;
    }
    static std::vector<uint32_t> lag_ports(uint32_t lag_lid)
    {
        uint32_t ports[16];
        const int n = kq_sim_lag_ports(lag_lid, ports, 16);
        // A failed read gives an empty list, just like a LAG without members; check that the LAG
        // exists where the difference matters.
        return n < 0 ? std::vector<uint32_t>{} : std::vector<uint32_t>(ports, ports + n);
    }
    static size_t count_of(const char *fn, const char *key = nullptr, unsigned long long value = 0)
    {
        // Without a key each call of fn counts. With one, the comparison adds 1 or 0, so two
        // deletes and one create counted by the delete cmd give 2.
        size_t n = 0;
        for (const auto &c : calls_of(fn))
            n += !key || call_arg_num(c, key) == value;
        return n;
    }
    // The names of the calls from `from` on whose name starts with prefix.
    static std::vector<std::string> names(const char *prefix)
    {
        // Names keep their logged order. rfind with position 0 can match only at the start, so a
        // prefix found later in a name does not count.
        std::vector<std::string> out;
        for (const std::string &n : testsupport::call_names())
            if (n.rfind(prefix, 0) == 0)
                out.push_back(n);
        return out;
    }
};

} // namespace bond
