// Every chip state the library writes is in the chip's picture
// (kq_sim_picture), or the picture's table says why it is left out: a state
// the picture does not show is one no comparison of two runs can see.
//
// A broad scenario runs on each board (the whole switch of the sample
// scenario, a mirror session, and its bring-up again) and the model, not a
// list kept here, says what it was given: the driver's register file, the
// object kinds holding objects at each step, and the calls the library made.
#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <hal_acl.h>
#include <hal_core.h>
#include <hal_if.h>
#include <hal_portsec.h>
#include <hal_swport.h>
#include <kestd_test.h>
#include <kq_sim.h>
#include <kq_sim_objects.h>

#include "backend/brx/host_ifc/hal_brx_backend_slots_span.h"
#include "backend/brx/interface/hal_brx_if_membership.h"
#include "backend/brx/overlay/hal_brx_vpn.h"
#include "backend/brx/port/hal_brx_port.h"
#include "tests/support/call_log.h"
#include "tests/support/sim_switch.h"
#include "tests/support/whole_switch.h"

namespace picture {
namespace {

using testsupport::isolated;

struct reg_instance {
    uint8_t dev;
    std::string reg;
    uint32_t index;
    bool operator<(const reg_instance &o) const
    {
        return std::tie(dev, reg, index) < std::tie(o.dev, o.reg, o.index);
    }
};

std::vector<reg_instance> written_registers()
{
    std::vector<reg_instance> out;
    kq_sim_reg_written_walk(
        [](const kq_sim_reg_instance_t *r, void *ctx) {
            static_cast<std::vector<reg_instance> *>(ctx)->push_back({r->dev_id, r->reg, r->index});
            return 0;
        },
        &out);
    return out;
}

// What the scenario gave the chip, gathered at each step: the kinds that held
// an object, the calls that answered success, and the driver registers the
// library wrote.
struct given {
    std::set<std::string> kinds;
    std::set<std::string> calls;
    std::set<std::string> registers_set;

    void step()
    {
        for (const kq_sim_picture_kind &k : kq_sim_picture_kinds())
            if (k.count)
                kinds.insert(k.name);
        for (size_t i = 0; i < kq_sim_call_count(); ++i) {
            kq_sim_call_t c;
            if (kq_sim_call_get(i, &c) != 0 || c.status != 0)
                continue;
            const std::string f = c.func;
            if (f.rfind("kqd_access_reg_", 0) == 0) {
                if (testsupport::call_arg_num(c, "cmd") == KQD_REG_ACCESS_SET)
                    registers_set.insert(f);
                continue;
            }
            calls.insert(f);
        }
        kq_sim_calls_clear();
    }
};

// A read answers the chip's state and changes none of it.
bool is_read(const std::string &call)
{
    return call.size() > 4 && call.compare(call.size() - 4, 4, "_get") == 0;
}

class picture_coverage : public testsupport::sim_switch, public ::testing::WithParamInterface<const char *> {
protected:
    void SetUp() override
    {
        sim_switch::SetUp();
        four_ports(true);
    }

    // The scenario, with the model's record of it in g.
    static void scenario(given &g)
    {
        hal_brx_backend *h = testsupport::bring_up(1);
        ASSERT_NE(h, nullptr);
        g.step();
        testsupport::whole_switch sw;
        ASSERT_TRUE(sw.build(h)) << sw.failed;
        g.step();
        // The first port's ingress mirrored to bond1.
        hal_if_key source{};
        source.type = HAL_IF_TYPE_PORT;
        source.id = sw.ports[0];
        kestd_ifindex_add("swp1", KESTD_PORT_IFINDEX_BASE + static_cast<int>(sw.ports[0]), &source);
        kestd_sw_port_add("swp1");
        hal_if_key analyzer{};
        analyzer.type = HAL_IF_TYPE_BOND;
        analyzer.id = sw.bond1;
        EXPECT_NE(hal_brx::backend_slot<hal_brx::slot::port_mirror_add>(h)(h, 1, "swp1", &analyzer, nullptr, nullptr, 1,
                                                                          0, 0, 0),
                  0xFFFFFFFFu);
        g.step();
        // The register hooks the chips answer: the first port's tuning and
        // VLAN classification, the tunnels' encapsulation action.
        hal_port_enable_media_depended_linkup_flow(sw.ports[0], 1);
        hal_port_enable_short_tuning(sw.ports[0], 1);
        hal_brx_nve_encap_vlan_tag_action_set(h, 1);
        hal_brx_kqd_port_vlan_classify(h, hal_brx_port_get(h, sw.ports[0])->lid, 1);
        g.step();
        sw.release_ports();
        ASSERT_EQ(sw.end(), 1);
        g.step();
        ASSERT_EQ(sw.again(), 1);
        g.step();
    }
};

// (a) Every driver register the library wrote is one the picture shows, or
// its row says why not: a changed written instance changes the picture.
TEST_P(picture_coverage, every_register_written_is_pictured)
{
    board(GetParam());
    isolated([&] {
        given g;
        scenario(g);
        if (HasFatalFailure())
            return;
        const std::vector<reg_instance> written = written_registers();
        std::set<std::string> in_file;
        for (const reg_instance &r : written)
            in_file.insert(r.reg);
        // The register file holds what every accessor the library called
        // with a write stored.
        for (const std::string &accessor : g.registers_set)
            EXPECT_TRUE(std::any_of(in_file.begin(), in_file.end(),
                                    [&](const std::string &reg) { return accessor.rfind("kqd_access_reg_" + reg, 0) == 0; }))
                << accessor << " wrote nothing the driver keeps";
        const std::vector<std::string> before = kq_sim_picture();
        for (const reg_instance &r : written) {
            SCOPED_TRACE(r.reg + " index " + std::to_string(r.index));
            if (!kq_sim_picture_left_out(r.reg.c_str()).empty())
                continue;
            std::vector<uint8_t> kept(256), flipped;
            size_t size = 0;
            while (size < kept.size() && kq_sim_reg_read(r.dev, r.reg.c_str(), r.index, kept.data(), size) != 0)
                ++size;
            ASSERT_LT(size, kept.size());
            kept.resize(size);
            flipped = kept;
            for (uint8_t &b : flipped)
                b = static_cast<uint8_t>(~b);
            ASSERT_EQ(kq_sim_reg_write(r.dev, r.reg.c_str(), r.index, flipped.data(), size), 0);
            EXPECT_NE(kq_sim_picture(), before) << "the picture does not show register " << r.reg;
            ASSERT_EQ(kq_sim_reg_write(r.dev, r.reg.c_str(), r.index, kept.data(), size), 0);
        }
        EXPECT_EQ(kq_sim_picture(), before);
    });
}

// (b) Every object kind that held an object at a step of the scenario is
// described by the picture, and every call that changed the chip is defined
// where the picture is given a described kind or a setting; or the
// picture's table says why not.
TEST_P(picture_coverage, every_kind_and_call_is_pictured)
{
    board(GetParam());
    isolated([&] {
        given g;
        scenario(g);
        if (HasFatalFailure())
            return;
        std::map<std::string, bool> described;
        for (const kq_sim_picture_kind &k : kq_sim_picture_kinds())
            described[k.name] = k.described;
        for (const std::string &kind : g.kinds)
            EXPECT_TRUE(described[kind] || !kq_sim_picture_left_out(kind.c_str()).empty())
                << "kind " << kind << " holds objects the picture only counts";
        for (const std::string &call : g.calls) {
            if (is_read(call) || !kq_sim_picture_left_out(call.c_str()).empty())
                continue;
            EXPECT_EQ(kq_sim_picture_call_pictured(call.c_str()), 1)
                << "call " << call << " writes a state the picture does not show";
        }
    });
}

INSTANTIATE_TEST_SUITE_P(boards, picture_coverage,
                         ::testing::Values("corvane", "corvane_a1", "corvane2", "corvane3", "corvane4", "corvane5"));

} // namespace
} // namespace picture

