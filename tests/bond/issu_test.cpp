// The LAG state kept across an in-service upgrade: the file the save
// writes, what the restore accepts, the lookups, and bonds reusing the LAGs
// the SDK kept.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

#include "backend/brx/l2/hal_brx_backend_slots_bond.h"
#include "backend/brx/l2/hal_brx_bond_issu.h"
#include "backend/brx/l2/hal_brx_bond_services.h"
#include "backend/brx/core/hal_brx_start_mode.h"
#include "tests/bond/bond_fixture.h"

namespace slot = hal_brx::slot;

namespace bond {
namespace {

constexpr const char *kState = "/var/tmp/.issu_lag_state";

class issu : public bond_switch {
protected:
    static std::vector<std::string> lines_of(const std::string &text)
    {
        std::vector<std::string> out;
        std::istringstream in(text);
        for (std::string l; std::getline(in, l);)
            out.push_back(l);
        return out;
    }
    static std::string pair(uint32_t a, uint32_t b) { return std::to_string(a) + " " + std::to_string(b); }
};

// Two bonds of two and three members: the version line, five member lines,
// the end line; no bonds: nothing left behind.
TEST_F(issu, the_save_writes_every_member_with_its_lag)
{
    isolated([&] {
        ASSERT_TRUE(start());
        EXPECT_EQ(1, hal_brx_issu_bond_save_state());
        EXPECT_FALSE(exists(kState)) << "no bonds: written, then removed";
        EXPECT_TRUE(logged("ISSU: Bond No Entries"));

        ASSERT_EQ(0, create());
        ASSERT_EQ(1, create());
        for (uint32_t p : {kP0, kP1})
            ASSERT_EQ(1, add(0, p));
        for (uint32_t p : {kP2, kP3, kP4})
            ASSERT_EQ(1, add(1, p));
        // A link planted at the path is replaced, never followed.
        const std::string victim = full("/var/tmp/victim");
        file("/var/tmp/victim", "keep\n");
        ASSERT_EQ(0, symlink(victim.c_str(), full(kState).c_str()));

        EXPECT_EQ(1, hal_brx_issu_bond_save_state());
        EXPECT_EQ("keep\n", read("/var/tmp/victim"));
        EXPECT_FALSE(std::filesystem::is_symlink(full(kState)));
        EXPECT_EQ(0600u, static_cast<unsigned>(std::filesystem::status(full(kState)).permissions()));
        std::vector<std::string> lines = lines_of(read(kState));
        ASSERT_EQ(7u, lines.size());
        EXPECT_EQ("002", lines.front());
        EXPECT_EQ("!", lines.back());
        std::vector<std::string> members(lines.begin() + 1, lines.end() - 1), want;
        for (uint32_t p : {kP0, kP1})
            want.push_back(pair(lid(p), lag(0)));
        for (uint32_t p : {kP2, kP3, kP4})
            want.push_back(pair(lid(p), lag(1)));
        std::sort(members.begin(), members.end());
        std::sort(want.begin(), want.end());
        EXPECT_EQ(want, members);
    });
}

TEST_F(issu, the_restore_takes_a_complete_file_only)
{
    struct row {
        const char *name;
        std::string text;
        uint8_t result;
        uint32_t members;
    };
    std::string many = "002\n";
    for (uint32_t i = 1; i <= 70; ++i)
        many += std::to_string(i) + " " + std::to_string(0x10000000u + i) + "\n";
    many += "!\n";
    const row rows[] = {
        {"no members", "002\n!\n", 1, 0},
        {"no end line", "002\n1 268435457\n", 0, 0},
        {"seventy members", many, 1, 70},
        {"a blank line", "002\n\n5 268435461\n!\n", 1, 1},
        {"empty", "", 0, 0},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        isolated([&] {
            file(kState, r.text);
            EXPECT_EQ(r.result, hal_brx_issu_bond_restore_state());
            EXPECT_EQ(r.members, num_bond_mem_ports);
            EXPECT_EQ(r.result && r.members ? 0 : 1, issu_bond_handled);
            EXPECT_EQ(r.result == 1, bond_members != nullptr);
            if (r.members == 70) {
                EXPECT_EQ(70u, bond_members[69].port_lid);
                EXPECT_EQ(0x10000046u, bond_members[69].lag_lid);
            }
        });
    }
    std::filesystem::remove(full(kState));
    isolated([&] {
        EXPECT_EQ(1, hal_brx_issu_bond_restore_state()) << "no file";
        EXPECT_EQ(0u, num_bond_mem_ports);
        // A link is refused like an unreadable file.
        file("/var/tmp/other", "002\n!\n");
        ASSERT_EQ(0, symlink(full("/var/tmp/other").c_str(), full(kState).c_str()));
        issu_bond_handled = 0;
        EXPECT_EQ(0, hal_brx_issu_bond_restore_state());
        EXPECT_TRUE(logged_containing("ERR ISSU: Unable to open file /var/tmp/.issu_lag_state to restore LAGs"));
        // A failed restore: an empty table and nothing left to wait for.
        EXPECT_EQ(1, issu_bond_handled);
        EXPECT_EQ(0u, num_bond_mem_ports);
        EXPECT_EQ(nullptr, bond_members);
    });
}

// Lookups answer only during a warm start; a member line without its LAG
// finds it by walking the SDK's LAGs, and a LAG without ports ends the walk.
TEST_F(issu, lookups_and_the_lag_walk)
{
    isolated([&] {
        ASSERT_TRUE(start());
        const uint32_t a[] = {0x100, 0x200}, c[] = {0x300};
        ASSERT_EQ(0, kq_sim_lag_plant(0x10000010u, 0, a, 2));
        ASSERT_EQ(0, kq_sim_lag_plant(0x10000020u, 0, c, 1));
        file(kState, "002\n512\n768 \n256 268435472\n!\n");
        ASSERT_EQ(1, hal_brx_issu_bond_restore_state());
        ASSERT_EQ(3u, num_bond_mem_ports);
        EXPECT_EQ(0x10000010u, bond_members[0].lag_lid);
        EXPECT_EQ(0x10000020u, bond_members[1].lag_lid);

        uint32_t out = 0;
        EXPECT_EQ(0, hal_brx_issu_is_saved_lid(0x200, &out)) << "not during a warm start";
        issu_start = 1;
        EXPECT_EQ(1, hal_brx_issu_is_saved_lid(0x200, &out));
        EXPECT_EQ(0x10000010u, out);
        EXPECT_EQ(0, hal_brx_issu_is_saved_lid(0x999, &out));

        // An empty LAG first in the walk hides the others.
        const uint32_t none[] = {0};
        ASSERT_EQ(0, kq_sim_lag_plant(0x10000001u, 0, none, 0));
        EXPECT_EQ(0u, hal_brx_issu_get_lag_from_slave(0x300));
        EXPECT_TRUE(logged("ERR ISSU: No ports associated to lag_id 0x10000001"));

        issu_bond_handled = 0;
        hal_brx_issu_bond_member_handled(0x999);
        EXPECT_EQ(0, issu_bond_handled);
        for (uint32_t l : {0x200u, 0x300u, 0x100u})
            hal_brx_issu_bond_member_handled(l);
        EXPECT_EQ(1, issu_bond_handled);
    });
}

// A warm start: the bond takes the LAG the SDK kept, and the members that
// were in it before write nothing to the LAG or their own settings.
TEST_F(issu, a_bond_reuses_the_lag_kept_across_the_restart)
{
    isolated([&] {
        ASSERT_TRUE(start());
        const uint32_t kept = 0x10000005u;
        const uint32_t members[] = {lid(kP0), lid(kP1)};
        ASSERT_EQ(0, kq_sim_lag_plant(kept, 0, members, 2));
        file(kState, "002\n" + pair(members[0], kept) + "\n" + pair(members[1], kept) + "\n!\n");
        ASSERT_EQ(1, hal_brx_issu_bond_restore_state());
        issu_start = 1;
        issu_bond_handled = 0;
        port(kP0)->issu = port(kP1)->issu = 1;
        settle();

        uint32_t id = 9;
        ASSERT_EQ(1, hal_brx::backend_slot<slot::bond_create>(b_)(b_, &id, 7, 1500, kMac, false, kP0));
        EXPECT_EQ(0u, id);
        EXPECT_EQ(kept, lag(0));
        EXPECT_EQ(0u, count_of("kq_api_lag_port_group_set", "cmd", KQ_ACCESS_CMD_CREATE));

        settle();
        ASSERT_EQ(1, add(0, kP0));
        EXPECT_EQ(0, issu_bond_handled);
        ASSERT_EQ(1, add(0, kP1));
        EXPECT_EQ(1, issu_bond_handled);
        EXPECT_EQ(0u, count_of("kq_api_lag_port_group_set"));
        EXPECT_EQ(0u, count_of("kq_api_fdb_port_learn_mode_set"));
        EXPECT_EQ(0u, count_of("kq_api_vlan_port_pvid_set"));
        EXPECT_EQ(0u, count_of("kq_api_port_vport_set", "cmd", KQ_ACCESS_CMD_DELETE_ALL));
        EXPECT_EQ(0u, count_of("kq_api_vlan_port_accptd_frm_types_set"));
        EXPECT_EQ(0u, count_of("kq_api_vlan_port_qinq_mode_set"));
        EXPECT_EQ(0, port(kP1)->bond_id);
        EXPECT_EQ(2u, hal_brx_bond_num_members_get(b_, 0));

        // A member without a saved LAG cannot make the bond.
        port(kP2)->issu = 0;
        EXPECT_EQ(0, hal_brx::backend_slot<slot::bond_create>(b_)(b_, &id, 8, 1500, kMac, false, kP2));
        EXPECT_TRUE(logged_containing("ERR ISSU: Unable to derive the LAG log id corresponding to the port id"));
    });
}

} // namespace
} // namespace bond
