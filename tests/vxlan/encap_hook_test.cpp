// The NVE encapsulation VLAN-tag action (corvane writes it to TNGCR) as each
// of its callers sets it for an 802.1ad bridge with access ports: a write
// the chip refuses fails the daemon's operation, and the operation sent
// again writes it, leaving the chip as a run never refused does.
#include <fstream>
#include <functional>

#include <kq_sim.h>
#include <kq_sim_objects.h>
#include <kqd.h>

#include "backend/brx/overlay/hal_brx_backend_slots_ln.h"
#include "backend/brx/overlay/hal_brx_vpn.h"
#include "tests/bond/bond_fixture.h"
#include "tests/support/ipv4.h"

namespace vxlan {
namespace {

using bond::kBr0;
using bond::kP0;
using testsupport::isolated;
using testsupport::logged_containing;

constexpr uint32_t kQinq = 0x88a8;
constexpr uint32_t kBr7 = 7;
constexpr uint32_t kVni = 100;

class encap_hook : public bond::bond_switch {
protected:
    void SetUp() override
    {
        bond_switch::SetUp();
        board("corvane");
    }

    // Slot 74.
    uint8_t bridge_set(uint32_t id, uint8_t aware, uint32_t proto, uint8_t access, uint32_t vni = 0)
    {
        return hal_brx::backend_slot<slot::bridge_set>(b_)(b_, "br", id, 0, aware, proto, 3, 0, 0, vni ? 1 : 0, vni,
                                                           nullptr, 0, access, 300, nullptr);
    }
    // Slot 76.
    uint8_t bridge_update(uint32_t id, uint8_t aware, uint32_t proto, uint8_t access)
    {
        return hal_brx::backend_slot<slot::bridge_update>(b_)(b_, id, 0, aware, proto, 3, 0, 0, 0, access, 300);
    }
    // Slot 122: port kP0 joins the bridge, with the bridge's protocol.
    uint8_t join(uint32_t bridge, uint32_t proto)
    {
        const hal_if_key key = bond::port_key(kP0);
        uint32_t error = 0;
        return hal_brx::backend_slot<slot::vlan_if_membership_config>(b_)(
            b_, &key, bond::kLearn | bond::kFlood, bond::kMac, bridge, -1, 1500, 3, nullptr, nullptr, proto, 0, -1, 0,
            0, nullptr, &error);
    }
    // VNI 100 on bridge 7, up (slot 152 sets it, slot 155 updates it).
    static hal_logical_network vni()
    {
        hal_logical_network n{};
        n.ln_type = HAL_LN_TYPE_VXLAN;
        n.ln_key = kVni;
        n.bridge_id = kBr7;
        n.af = 2;
        const uint32_t a = testsupport::ipv4("10.0.0.1");
        std::memcpy(n.local_ip, &a, sizeof a);
        n.learn_en = 1;
        n.oper = 1;
        n.ttl = 64;
        n.vlan_proto = kQinq;
        return n;
    }
    bool vni_set()
    {
        hal_logical_network n = vni();
        uint32_t status = 0;
        return hal_brx::backend_slot<slot::logical_network_set>(b_)(b_, &n, &status);
    }
    bool vni_update()
    {
        hal_logical_network n = vni();
        return hal_brx::backend_slot<slot::logical_network_state_update>(b_)(b_, &n);
    }

    static uint8_t tag_action()
    {
        kqd_reg_tngcr_t reg{};
        EXPECT_EQ(0, kq_sim_reg_read(1, "tngcr", 0, &reg, sizeof reg));
        return reg.nve_enc_orig;
    }
};

struct hook_case {
    const char *what;
    std::function<bool()> setup;      // the daemon's objects before the operation
    std::function<bool()> operation;  // true when it answers success
};

// The picture a run leaves, kept across the isolated runs in a file.
void save(const std::string &path, const std::vector<std::string> &lines)
{
    std::ofstream f(path);
    for (const std::string &l : lines)
        f << l << '\n';
}
std::vector<std::string> load(const std::string &path)
{
    std::ifstream f(path);
    std::vector<std::string> out;
    for (std::string l; std::getline(f, l);)
        out.push_back(l);
    return out;
}

TEST_F(encap_hook, a_refused_action_fails_each_caller_and_is_written_when_sent_again)
{
    const hook_case cases[] = {
        {"slot 76: a bridge turned 802.1ad with access ports",
         [] { return true; },
         [this] { return bridge_update(kBr0, 0, kQinq, 1) == 1; }},
        {"slot 122: a port joins an 802.1ad bridge with access ports",
         [this] { return bridge_set(kBr7, 0, kQinq, 1) == 1; },
         [this] { return join(kBr7, kQinq) == 1; }},
        {"slot 74: a VLAN-aware bridge with its VNI made 802.1ad with access ports",
         [this] { return bridge_set(kBr7, 1, 0x8100, 0) == 1 && vni_set(); },
         [this] { return bridge_set(kBr7, 1, kQinq, 1, kVni) == 1; }},
        {"slot 152: a VNI made on an 802.1ad bridge with access ports",
         [this] { return bridge_set(kBr7, 1, kQinq, 1) == 1; },
         [this] { return vni_set(); }},
        {"slot 155: a VNI's update on an 802.1ad bridge with access ports",
         [this] {
             // The register written back to 0 behind the VNI's back, so that
             // the update is the one to write i
             return bridge_set(kBr7, 1, kQinq, 1) == 1 && vni_set() &&
                    hal_brx_nve_encap_vlan_tag_action_set(b_, 0) == 1;
         },
         [this] { return vni_update(); }},
    };
    for (const hook_case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string kept = root_ + "/fault_free_picture";
        isolated([&] {
            ASSERT_TRUE(start());
            ASSERT_TRUE(c.setup());
            ASSERT_EQ(0, tag_action()) << "the operation is the one to write the action";
            ASSERT_TRUE(c.operation());
            EXPECT_EQ(1, tag_action());
            save(kept, kq_sim_picture());
        });
        for (const char *refused : {"kqd_access_reg_tngcr:3", "kqd_access_reg_tngcr:4"}) {
            SCOPED_TRACE(refused);
            isolated([&] {
                ASSERT_TRUE(start());
                ASSERT_TRUE(c.setup());
                ASSERT_EQ(0, kq_sim_fault_set(refused, KQD_STATUS_ERROR, KQ_SIM_FAULT_ONCE, 0));
                EXPECT_FALSE(c.operation()) << "the refused action fails the operation";
                EXPECT_TRUE(logged_containing("ERR Failed to set nve encap vlan tag action (0, 1)"));
                EXPECT_EQ(0, tag_action());
                EXPECT_TRUE(c.operation()) << "sent again";
                EXPECT_EQ(1, tag_action());
                const std::vector<std::string> fault_free = load(kept);
                ASSERT_FALSE(fault_free.empty());
                EXPECT_EQ(fault_free, kq_sim_picture());
            });
        }
    }
}

} // namespace
} // namespace vxlan
