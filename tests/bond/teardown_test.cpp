// The end of a switch the daemon used as kestd-sim's scenario does (two ports
// and a bond of two more in br0, the ingress and egress ACL groups bound
// everywhere), then de-initialised (slot 2) and shut down: nothing is logged
// as an error, and the chip keeps no ACL binding, no vport and no LAG.
#include <kq_api_acl.h>
#include <kq_sim_acl.h>
#include <kq_sim_vport.h>
#include <kq_sim_objects.h>

#include "backend/brx/acl/hal_brx_acl.h"
#include "backend/brx/acl/hal_brx_acl_bind.h"
#include "backend/brx/core/hal_brx_backend_slots_backend.h"
#include "bond/bond_fixture.h"

namespace slot = hal_brx::slot;

namespace bond {
namespace {

using teardown = bond_switch;

// An SDK ACL of a direction over a one-rule region, as the flex engine
// would make it.
uint32_t make_acl(uint32_t dir)
{
    const uint32_t keys[] = {1};
    uint32_t key = 0, region = 0, acl_id = 0;
    EXPECT_EQ(kq_api_acl_flex_key_set(brx_handle, KQ_ACCESS_CMD_CREATE, keys, 1, &key), 0);
    EXPECT_EQ(kq_api_acl_region_set(brx_handle, KQ_ACCESS_CMD_CREATE, key, 0, 1, &region), 0);
    const kq_acl_region_group_t rg{0, region};
    EXPECT_EQ(kq_api_acl_set(brx_handle, KQ_ACCESS_CMD_CREATE, 0, dir, &rg, &acl_id), 0);
    return acl_id;
}

// The ERR and CRIT lines captured, one a line.
std::string errors_logged()
{
    std::string text;
    kestd_log_line line{};
    for (size_t i = 0; i < kestd_log_count(); ++i)
        if (kestd_log_get(i, &line) == 0 && line.level <= KESTD_LOG_ERR)
            text += std::string(line.text) + "\n";
    return text;
}

// The members join before the ACL groups are first bound, or after: a port
// bound on its own when it joins gives that binding up to its LAG's, since
// the groups' unbinding passes members by.
TEST_F(teardown, ends_with_no_error_and_leaves_no_binding_or_vport)
{
    for (const bool join_after_binding : {false, true})
        isolated([&] {
            SCOPED_TRACE(join_after_binding ? "members join after the binding" : "members join first");
            ASSERT_TRUE(start());
            ASSERT_EQ(1, program(port_key(kP0), kBr0, 0));
            ASSERT_EQ(1, program(port_key(kP1), kBr0, 0));
            const int id = create("bond0");
            ASSERT_GE(id, 0);
            const uint32_t bond = static_cast<uint32_t>(id);
            const auto join = [&] {
                ASSERT_EQ(1, add(bond, kP2));
                ASSERT_EQ(1, add(bond, kP3));
            };
            if (!join_after_binding)
                join();
            ASSERT_EQ(1, program(bond_key(bond), kBr0, 0, id));

            uint32_t groups[2] = {};
            hal_brx_acl_id_list lists[2] = {};
            for (uint32_t dir = HAL_BRX_ACL_DIR_INGRESS; dir <= HAL_BRX_ACL_DIR_EGRESS; ++dir) {
                hal_brx_acl_id_list_push(&lists[dir], make_acl(dir));
                ASSERT_EQ(1, hal_brx_acl_group_binding_set(b_, dir, HAL_BRX_ACL_OWNER_NON_NFT, &lists[dir]));
                groups[dir] = hal_brx_acl_module_data_get(b_)->binding[dir].group_id;
            }
            if (join_after_binding)
                join();
            for (uint32_t dir = HAL_BRX_ACL_DIR_INGRESS; dir <= HAL_BRX_ACL_DIR_EGRESS; ++dir) {
                // The ports outside the bond and the bond's LAG, not its members.
                EXPECT_TRUE(kq_sim_object_exists("acl_port_binding", kq_sim_acl_binding_id(lid(kP0), groups[dir])));
                EXPECT_TRUE(kq_sim_object_exists("acl_port_binding", kq_sim_acl_binding_id(lag(bond), groups[dir])));
                for (const auto member : {kP2, kP3})
                    EXPECT_FALSE(
                        kq_sim_object_exists("acl_port_binding", kq_sim_acl_binding_id(lid(member), groups[dir])));
            }
            ASSERT_GT(kq_sim_object_count("vport"), 0u);
            ASSERT_EQ(1u, kq_sim_object_count("lag"));
            ASSERT_EQ("", errors_logged());

            // The daemon releases its ports, de-initialises, then shuts down.
            for (uint32_t hp = 0; hp < hal_num_ports_max; ++hp)
                if (hal_port_mapped(hp))
                    kestd_port_state_set(hp, HAL_PORT_STATE_RELEASING);
            hal_brx::backend_slot<slot::backend_deinit>(b_)(b_);
            hal_brx_backend_fini(b_);

            EXPECT_EQ("", errors_logged());
            for (uint32_t g : groups)
                EXPECT_EQ(0u, kq_sim_object_users("acl_group", g)) << "group " << g;
            EXPECT_EQ(0u, kq_sim_object_count("vport"));
            EXPECT_EQ(0u, kq_sim_object_count("bridge_vport"));
            EXPECT_EQ(0u, kq_sim_object_count("lag"));
            for (auto &l : lists)
                hal_brx_acl_id_list_free(&l);
        });
}

// The bond's LAG goes at the interfaces' end, as the last thing of the
// bond: one the chip no longer holds is as good as destroyed and is passed
// over without a word; one it refuses for another reason is an error.
TEST_F(teardown, a_lag_already_gone_ends_quietly)
{
    struct row {
        kq_status_t status;
        const char *logged;  // the line it leaves, if any
    };
    const row rows[] = {
        {KQ_STATUS_ENTRY_NOT_FOUND, nullptr},
        {KQ_STATUS_ERROR, "Bond cleanup failed for lag_id"},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(kq_status_str(r.status));
        isolated([&] {
            ASSERT_TRUE(start());
            const int id = create("bond0");
            ASSERT_GE(id, 0);
            ASSERT_EQ(1, program(bond_key(static_cast<uint32_t>(id)), kBr0, 0, id));
            ASSERT_EQ(1u, kq_sim_object_count("lag"));
            for (uint32_t hp = 0; hp < hal_num_ports_max; ++hp)
                if (hal_port_mapped(hp))
                    kestd_port_state_set(hp, HAL_PORT_STATE_RELEASING);
            kq_sim_calls_clear();
            kestd_log_clear();
            ASSERT_EQ(0, kq_sim_fault_set("kq_api_lag_port_group_set", r.status, KQ_SIM_FAULT_ALWAYS, 0));
            hal_brx::backend_slot<slot::backend_deinit>(b_)(b_);
            hal_brx_backend_fini(b_);
            kq_sim_fault_clear(nullptr);
            EXPECT_EQ(1u, kq_sim_call_count_of("kq_api_lag_port_group_set")) << "the destroy alone";
            if (r.logged) {
                // the LAG the chip keeps is an error, as any refused destroy
                EXPECT_NE(std::string::npos, errors_logged().find(r.logged)) << errors_logged();
            } else {
                EXPECT_EQ("", errors_logged());
            }
        });
    }
}

} // namespace
} // namespace bond
