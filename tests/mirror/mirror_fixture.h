// The bonds fixture's switch (five front-panel ports in service) with its
// ports named by the daemon ("swp1" for the first, and so on), and helpers
// that call the mirror slots and read back what the simulated chip holds.
#pragma once

#include <arpa/inet.h>

#include <cstring>
#include <string>
#include <vector>

#include <hal_acl.h>
#include <hal_core.h>
#include <hal_if.h>
#include <hal_netif.h>
#include <hal_portsec.h>
#include <hal_swport.h>
#include <kestd_test.h>
#include <kq_api_span.h>
#include <kq_sim.h>

#include "backend/brx/core/hal_brx_backend.h"
#include "backend/brx/host_ifc/hal_brx_backend_slots_span.h"
#include "backend/brx/l2/hal_brx_bond.h"
#include "backend/brx/interface/hal_brx_if.h"
#include "backend/brx/interface/hal_brx_if_vlan.h"
#include "backend/brx/core/hal_brx_log.h"
#include "backend/brx/host_ifc/hal_brx_mirror.h"
#include "backend/brx/port/hal_brx_port.h"
#include "backend/brx/port/hal_brx_port_info.h"
#include "backend/brx/core/hal_brx_sdk_handle.h"
#include "backend/brx/interface/hal_brx_vlan_util.h"
#include "tests/bond/bond_fixture.h"
#include "tests/support/call_log.h"
#include "tests/support/hal_ip.h"
#include "tests/support/sim_switch.h"

namespace slot = hal_brx::slot;

namespace mirror {

using testsupport::call_arg_num;
using testsupport::calls_of;
using testsupport::isolated;
using testsupport::logged;
using testsupport::logged_containing;

// These go to the slots as the direction and type arguments. The slots refuse 3 for either one,
// which the refused-request tests rely on.
constexpr uint32_t kIngress = 1, kEgress = 2, kSpan = 1, kErspan = 2;
// Compared as an unsigned 32-bit answer. A delete that the chip refuses can answer the SDK status
// instead, so this is not the sole failure value.
constexpr uint32_t kFailed = 0xFFFFFFFFu;

using bond::bond_key;
using bond::port_key;

inline hal_ip_addr_t ip(uint8_t a, uint8_t b, uint8_t c, uint8_t d)
{
    return testsupport::ipv4_addr(a, b, c, d);
}

class mirror_switch : public bond::bond_switch {
public:
    using bond::bond_switch::b_;
    // start() only appends here and numbers the names from the size, so it expects an empty
    // vector. The entries are HAL port numbers; lid() gives the logical id that the chip calls and
    // the session records use.
    std::vector<uint32_t> ports_; // hal ports in service; ports_[i] is "swp<i+1>"

    // The switch up with its ports named; call log and captured log emptied.
    bool start()
    {
        b_ = testsupport::bring_up(1);
        if (!b_) {
            ADD_FAILURE() << "bring-up failed";
            return false;
        }
        hal_brx_logging |= HAL_BRX_LOG_SPAN | HAL_BRX_LOG_BOND;
        for (uint32_t hp = 0; hp < hal_num_ports_max; ++hp) {
            if (!hal_port_mapped(hp) || !hal_brx_port_get(b_, hp))
                continue;
            // Pushed before the name is built, so the size is already the one-based number. If HAL
            // ports 0 and 2 are the first two in service, they become swp1 and swp2.
            ports_.push_back(hp);
            const std::string name = "swp" + std::to_string(ports_.size());
            const hal_if_key key = port_key(hp);
            // The ifindex follows the HAL port number, not the number in the name; the ERSPAN
            // tests compute the same sum for the egress port.
            kestd_ifindex_add(name.c_str(), KESTD_PORT_IFINDEX_BASE + static_cast<int>(hp), &key);
            kestd_sw_port_add(name.c_str());
            kestd_port_state_set(hp, HAL_PORT_STATE_ACTIVE);
        }
        // Without this the calls made during bring-up would show up in span_calls(), which tests
        // compare as a whole sequence.
        settle();
        EXPECT_GE(ports_.size(), 5u) << "ports in service";
        // Tests index up to ports_[4], so a false answer has to stop them before they read past
        // the end.
        return ports_.size() >= 5;
    }
    static std::string swp(size_t i) { return "swp" + std::to_string(i + 1); }

    // The key must belong to an interface the backend already has, as the result is dereferenced
    // directly.
    uint32_t if_lid(const hal_if_key &k) { return hal_brx_ifp_get(b_, &k)->lid; }

    // The index comes before the direction here, while the slot takes them the other way round:
    // span_add(name, an, 2, 3) asks for session 2 with direction 3.
    uint32_t span_add(const std::string &name, const hal_if_key &analyzer, uint32_t index = 0,
                      uint32_t direction = kIngress, uint8_t truncate = 0, uint32_t size = 0)
    {
        return hal_brx::backend_slot<slot::port_mirror_add>(b_)(b_, kSpan, name.c_str(), &analyzer, nullptr, nullptr,
                                                                direction, index, truncate, size);
    }
    // No analyzer is passed: the backend takes the egress port from the route to dst, and until
    // that resolves the session is only remembered.
    uint32_t erspan_add(const std::string &name, const hal_ip_addr_t &src, const hal_ip_addr_t &dst,
                        uint32_t index = 0, uint32_t direction = kIngress, uint8_t truncate = 0, uint32_t size = 0)
    {
        return hal_brx::backend_slot<slot::port_mirror_add>(b_)(b_, kErspan, name.c_str(), nullptr, &src, &dst,
                                                                direction, index, truncate, size);
    }
    uint32_t del(uint32_t index, uint32_t type = kSpan, uint32_t direction = kIngress)
    {
        return hal_brx::backend_slot<slot::port_mirror_del>(b_)(b_, type, index, "", nullptr, nullptr, direction);
    }

    // A bond named name (slots 108 and 110) with members; its id.
    uint32_t bond(const char *name, const std::vector<uint32_t> &members)
    {
        const int id = create(name);
        EXPECT_GE(id, 0);
        for (uint32_t hp : members)
            EXPECT_EQ(1, add(static_cast<uint32_t>(id), hp));
        const hal_if_key key = bond_key(static_cast<uint32_t>(id));
        // Registers the name with the bond's key, so that span_add() can be given the bond by
        // name.
        kestd_ifindex_add(name, 2000 + id, &key);
        return static_cast<uint32_t>(id);
    }

    // The chip's mirror ports of the session in slot index, in the order added.
    static std::vector<uint32_t> chip_sources(uint8_t sdk_id)
    {
        // Leaves room above the limit of 200 sources per session. A negative count becomes an
        // empty list, so an unknown session looks like one without sources.
        uint32_t lids[256];
        const int n = kq_sim_span_mirror_ports(sdk_id, lids, 256);
        return n < 0 ? std::vector<uint32_t>{} : std::vector<uint32_t>(lids, lids + n);
    }
    static std::vector<uint32_t> record_sources(uint32_t index)
    {
        const hal_brx_mirror_session *s = session_info[index];
        // In a session not yet programmed, port_cnt counts remembered names and the logical ports
        // can still be 0.
        return s ? std::vector<uint32_t>(s->log_ports, s->log_ports + s->port_cnt) : std::vector<uint32_t>{};
    }
    static uint32_t analyzer_of(uint8_t sdk_id)
    {
        uint32_t lid = 0;
        return kq_api_span_analyzer_get(brx_handle, sdk_id, &lid, nullptr) == KQ_STATUS_SUCCESS ? lid : 0;
    }
    static uint8_t enabled(uint8_t sdk_id)
    {
        // The status is ignored, so a failed read normally reports the session as disabled.
        uint8_t on = 0;
        kq_api_span_session_state_get(brx_handle, sdk_id, &on);
        return on;
    }
    // "func cmd" of the mirror calls, in order (cmd omitted for calls without one).
    static std::vector<std::string> span_calls()
    {
        std::vector<std::string> out;
        for (const auto &c : testsupport::calls()) {
            const std::string f = c.func;
            // Reads are left out so that only calls changing the chip are compared, and a test's
            // own queries do not disturb the sequence.
            if (f.rfind("kq_api_span_", 0) != 0 || f.find("_get") != std::string::npos)
                continue;
            std::string text = f.substr(std::strlen("kq_api_span_"));
            if (const auto cmd = call_arg_num(c, "cmd"))
                text += " " + std::to_string(*cmd);
            // Adding logical port 5 gives "mirror_set 1 5"; a call with a port but no command
            // gives "mirror_state_set 5".
            if (const auto lid = call_arg_num(c, "lid"))
                text += " " + std::to_string(*lid);
            out.push_back(text);
        }
        return out;
    }
    static std::string lid_text(const char *call, unsigned cmd, uint32_t lid)
    {
        return std::string(call) + " " + std::to_string(cmd) + " " + std::to_string(lid);
    }
};

} // namespace mirror
