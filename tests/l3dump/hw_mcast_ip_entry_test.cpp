// One layer-2 IP multicast FDB group read back from the chip: its key, its
// action, its activity, and where a failed read stops the entry.
#include <kq_api_fdb_mc_ip.h>
#include <kq_api_l2.h>

#include "backend/brx/show/hal_brx_hw_multicast_print.h"
#include "l3dump_fixture.h"

namespace l3dump {
namespace {

class mcast_ip_entry : public l3dump_switch {
protected:
    // A (10.0.0.5, 239.1.1.1) group of a chip bridge trapping to a bridge
    // container with trap priority 5.
    kq_fdb_mc_ip_key_t group()
    {
        kq_bridge_id_t bridge = 0;
        EXPECT_EQ(kq_api_bridge_set(brx_handle, KQ_ACCESS_CMD_CREATE, &bridge), KQ_STATUS_SUCCESS);
        kq_mc_container_attributes_t attrs{};
        attrs.type = KQ_MC_CONTAINER_TYPE_BRIDGE_MC;
        attrs.fid = bridge;
        container_ = 0;
        EXPECT_EQ(kq_api_mc_container_set(brx_handle, KQ_ACCESS_CMD_CREATE, &container_, nullptr, 0, &attrs),
                  KQ_STATUS_SUCCESS);
        kq_fdb_mc_ip_key_t key{};
        key.bridge_id = bridge;
        key.source_addr = v4_prefix("10.0.0.5", 32);
        key.dest_addr = v4_prefix("239.1.1.1", 32);
        const kq_fdb_mc_action_t action{2, container_, 5};
        EXPECT_EQ(kq_api_fdb_mc_ip_addr_group_set(brx_handle, KQ_ACCESS_CMD_ADD, &key, &action), KQ_STATUS_SUCCESS);
        return key;
    }
    static std::string print(const kq_fdb_mc_ip_key_t &key, uint32_t indent)
    {
        return print_of([&](FILE *o) { hal_brx_hw_mcast_ip_entry_print(&key, o, indent); });
    }
    static std::string error_line(const char *function)
    {
        return std::string("     ERROR_") + function + " : " + kq_status_str(KQ_STATUS_ERROR);
    }

    kq_mc_container_id_t container_ = 0;
};

// The key and the action two columns in, then the activity as traffic left it.
TEST_F(mcast_ip_entry, entry_with_its_activity)
{
    isolated([&] {
        ASSERT_TRUE(up());
        const kq_fdb_mc_ip_key_t key = group();
        char id[16];
        std::snprintf(id, sizeof id, "0x%x", container_);
        const std::string body = "   hw-multicast-ip-entry -\n"
                                 "     hw-bridge-fdb-mcast-ip-key:\n"
                                 "       fid/bridge-id : " + std::to_string(key.bridge_id) + "\n"
                                 "       source-ip : 10.0.0.5/32\n"
                                 "       destination-ip : 239.1.1.1/32\n"
                                 "     hw-bridge-fdb-mcast-action:\n"
                                 "       fdb-action : trap\n"
                                 "       multicast-container-id : " + id + "\n"
                                 "       trap-priority : 5\n";
        EXPECT_EQ(print(key, 2), body + "     is-active no\n");
        ASSERT_EQ(kq_sim_fdb_mc_ip_group_activity_set(&key), 0);
        EXPECT_EQ(print(key, 2), body + "     is-active yes\n");
        EXPECT_EQ(call_arg_nums_of("kq_api_fdb_mc_ip_addr_group_activity_get", "cmd"),
                  (std::vector<unsigned long long>{KQ_ACCESS_CMD_READ, KQ_ACCESS_CMD_READ}));
    });
}

// A failed group read shows only its error; a failed activity read shows the
// group and its error instead of the activity; a group the chip does not
// hold is no error and shows nothing of it.
TEST_F(mcast_ip_entry, failed_reads_and_a_missing_group)
{
    isolated([&] {
        ASSERT_TRUE(up());
        const kq_fdb_mc_ip_key_t key = group();
        kq_sim_fault_set("kq_api_fdb_mc_ip_addr_group_get", KQ_STATUS_ERROR, KQ_SIM_FAULT_ONCE, 0);
        EXPECT_EQ(print(key, 2), "   hw-multicast-ip-entry -\n" + error_line("kq_api_fdb_mc_ip_addr_group_get") + "\n");

        kq_sim_fault_set("kq_api_fdb_mc_ip_addr_group_activity_get", KQ_STATUS_ERROR, KQ_SIM_FAULT_ONCE, 0);
        const std::string text = print(key, 2);
        EXPECT_TRUE(in_order(text, {"       trap-priority : 5", error_line("kq_api_fdb_mc_ip_addr_group_activity_get")}))
            << text;
        EXPECT_EQ(count_of(text, "is-active"), 0u);

        kq_fdb_mc_ip_key_t other = key;
        other.dest_addr = v4_prefix("239.1.1.2", 32);
        EXPECT_EQ(print(other, 2), "   hw-multicast-ip-entry -\n");
        EXPECT_EQ(calls_of("kq_api_fdb_mc_ip_addr_group_activity_get").size(), 1u);
    });
}

} // namespace
} // namespace l3dump
