// The bridge VLAN database: allocation and release of (bridge id, VLAN)
// entries with their SDK forwarding domains, the number pools and the
// internal VLAN range (slot 134).
#include "backend/brx/l2/hal_brx_backend_slots_l2.h"
#include "backend/brx/l2/hal_brx_l2_pool.h"
#include "backend/brx/l2/hal_brx_l2_bridge.h"
#include "backend/brx/l2/hal_brx_l2_vlan.h"
#include "backend/brx/l2/hal_brx_bridge_vlan_db.h"
#include "backend/brx/port/hal_brx_port.h"
#include "backend/brx/core/hal_brx_sdk_handle.h"

#include <cstring>
#include <utility>
#include <vector>

#include <kq_api_l2.h>
#include <kq_sim_fdb.h>
#include <kq_sim_objects.h>
#include "l2br_fixture.h"

namespace slot = hal_brx::slot;

namespace l2br {
namespace {

using vlan_db = l2_switch;

// Vlan 0 asks the allocator to choose a number from a pool. Without a flags pointer, a failed SDK
// create is logged instead of being reported through the flags.
hal_brx_bridge_vlan_info *alloc(hal_brx_backend *h, uint32_t vlan, uint32_t bridge_id, uint32_t *flags = nullptr,
                                uint8_t bridge_mode = 1, uint8_t dummy = 0)
{
    return hal_brx_vlan_alloc(h, bridge_mode, 0, vlan, bridge_id, 0, dummy, flags);
}

// Allocation is keyed by the pair of bridge id and VLAN. A second request for a known pair returns
// the same entry, clears its pending deletions and writes the learn mode again, but creates no SDK
// bridge.
TEST_F(vlan_db, existing_pair_is_refreshed_without_a_new_domain)
{
    isolated([&] {
        ASSERT_NE(up(), nullptr);
        hal_brx_bridge_vlan_info *e = alloc(handle_, 10, 4);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(10u, e->vlan_id);
        EXPECT_EQ(0xffffffffu, e->vni);
        EXPECT_EQ(-1, e->pvst_instance);
        EXPECT_EQ(2u, hal_brx_vlan_learn_mode_get(handle_, 4, 10));
        // Both pending marks are set by hand to give the second allocation something to clear.
        // Without them the two zero checks at the end would pass even if the refresh touched
        // nothing.
        e->flags |= HAL_BRX_BRIDGE_VLAN_FLAG_L3_INTF_DEL_PENDING | HAL_BRX_BRIDGE_VLAN_FLAG_VPORTS_DEL_PENDING;
        // The first allocation has already made SDK calls, so the refresh is measured against
        // these counts: no further create, and exactly one more learn mode call.
        const size_t creates = bridge_set_calls(KQ_ACCESS_CMD_CREATE);
        const size_t learn = calls_of("kq_api_fdb_fid_learn_mode_set").size();
        EXPECT_EQ(e, alloc(handle_, 10, 4));
        EXPECT_EQ(creates, bridge_set_calls(KQ_ACCESS_CMD_CREATE));
        EXPECT_EQ(learn + 1, calls_of("kq_api_fdb_fid_learn_mode_set").size());
        EXPECT_EQ(0, hal_brx_vlan_has_l3_intf_del_pending(handle_, 4, 10));
        EXPECT_EQ(0, hal_brx_vlan_has_vports_del_pending(handle_, 4, 10));
        // Another bridge's VLAN 10 is a pair of its own.
        EXPECT_NE(e, alloc(handle_, 10, 5));
        // The forwarding domains must differ too, otherwise the two bridges would share one set of
        // learned MACs.
        EXPECT_NE(hal_brx_vid_vfid_get(handle_, 4, 10), hal_brx_vid_vfid_get(handle_, 5, 10));
    });
}

TEST_F(vlan_db, sdk_create_failure_with_and_without_flags)
{
    isolated([&] {
        ASSERT_NE(up(), nullptr);
        // The fault has to last, because both allocations below must reach the SDK and be refused.
        ASSERT_EQ(0, kq_sim_fault_set("kq_api_bridge_set", KQ_STATUS_NO_RESOURCES, KQ_SIM_FAULT_ALWAYS, 0));
        uint32_t flags = 0;
        EXPECT_EQ(nullptr, alloc(handle_, 0, 5, &flags));
        // A caller that passes flags gets the failure as a bit and no log line. The call without
        // flags below fails the same way and is logged.
        EXPECT_EQ(HAL_BRX_STATUS_FLAG_VLAN_CREATE_FAILED, flags);
        EXPECT_EQ(0u, log_count("ERR vlan create failed"));
        EXPECT_EQ(nullptr, alloc(handle_, 0, 5));
        // The number is drawn before the SDK call. Reading 3726 here, on the second try, shows
        // that the first failure gave its number back; had it leaked, this line would name 3727.
        EXPECT_TRUE(logged("ERR vlan create failed for bridge_id 5 vlan 3726 "));
        EXPECT_EQ(nullptr, hal_brx_vlan_get(handle_, 5, 3726));
    });
}

// A VLAN whose learn mode the chip refuses goes again, so the daemon's
// retry makes one domain, on the same pool number, not a second beside the
// first.
TEST_F(vlan_db, refused_learn_mode_leaves_no_domain_for_the_retry)
{
    isolated([&] {
        ASSERT_NE(up(), nullptr);
        // Objects are counted instead of calls, since the refused allocation does create a domain
        // and then has to destroy it again.
        const uint32_t bridges = kq_sim_object_count("bridge");
        // The fault fires once, so the first allocation meets it and the retry goes through.
        ASSERT_EQ(0, kq_sim_fault_set("kq_api_fdb_fid_learn_mode_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_ONCE, 0));
        EXPECT_EQ(nullptr, alloc(handle_, 0, 5));
        EXPECT_EQ(bridges, kq_sim_object_count("bridge"));
        EXPECT_EQ(nullptr, hal_brx_vlan_get(handle_, 5, 3726));
        hal_brx_bridge_vlan_info *e = alloc(handle_, 0, 5);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(3726u, e->vlan_id);
        EXPECT_EQ(bridges + 1, kq_sim_object_count("bridge"));
    });
}

// A dummy VLAN draws from a pool of its own that starts at 5000. It gets a forwarding domain like
// other VLANs, but its learn mode is left alone.
TEST_F(vlan_db, dummy_vlan_gets_no_learn_mode)
{
    isolated([&] {
        ASSERT_NE(up(), nullptr);
        const size_t learn = calls_of("kq_api_fdb_fid_learn_mode_set").size();
        hal_brx_bridge_vlan_info *e = alloc(handle_, 0, 0, nullptr, 0, 1);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(5000u, e->vlan_id);
        // The whole flag word is compared, so the pool mark must be the only flag a new dummy
        // entry carries.
        EXPECT_EQ(HAL_BRX_BRIDGE_VLAN_FLAG_POOL, e->flags);
        EXPECT_EQ(learn, calls_of("kq_api_fdb_fid_learn_mode_set").size());
        EXPECT_NE(HAL_BRX_VID_VFID_NONE, hal_brx_vid_vfid_get(handle_, 0, 5000));
        // The same bridge id 0 asks again with VLAN 0 and gets a second entry, 5001. A request for
        // a pool number is thus never taken as a refresh of an existing pair.
        ASSERT_NE(nullptr, alloc(handle_, 0, 0, nullptr, 0, 1));
        EXPECT_NE(nullptr, hal_brx_vlan_get(handle_, 0, 5001));
        // Released, the lowest dummy number is handed out again.
        EXPECT_EQ(1, hal_brx_vlan_free(handle_, 0, 5000, nullptr));
        // 5001 is still in use and the request comes from bridge 9, so the dummy numbers are
        // shared between bridges and the lowest free one wins.
        EXPECT_EQ(5000u, alloc(handle_, 0, 9, nullptr, 0, 1)->vlan_id);
    });
}

// Free returns 1 in each case here, whether the entry went, stayed or never existed. A caller
// learns that bound vports kept the entry from the vports output.
TEST_F(vlan_db, free_keeps_reserved_port_and_bound_vlans)
{
    isolated([&] {
        ASSERT_NE(up(), nullptr);
        const size_t before = kq_sim_call_count();
        // It starts at 9 so that a 0 afterwards proves that free wrote the output, even when it
        // had nothing to release.
        uint8_t vports = 9;
        for (uint32_t vlan : {3725u, 4100u, 4616u}) {
            EXPECT_EQ(1, hal_brx_vlan_free(handle_, 0, vlan, &vports)) << vlan;
            EXPECT_EQ(0, vports);
        }
        // The count covers calls of every kind, so even a query to the SDK for one of these three
        // numbers would show.
        EXPECT_EQ(before, kq_sim_call_count());
        EXPECT_EQ(1, hal_brx_vlan_free(handle_, 3, 77, &vports)); // never allocated

        // A vport bound to the domain keeps the entry.
        ASSERT_NE(nullptr, alloc(handle_, 0, 3));
        // The domain is remembered now, because the pair no longer leads to it once the entry is
        // freed, and the reverse lookup below still needs it.
        const auto vfid = static_cast<kq_bridge_id_t>(hal_brx_vid_vfid_get(handle_, 3, 3726));
        // The vport is bound straight through the SDK, without telling the backend, so free has to
        // find it on the chip's side.
        ASSERT_EQ(KQ_STATUS_SUCCESS, kq_api_bridge_vport_set(brx_handle, KQ_ACCESS_CMD_ADD, vfid, 0x20010001u));
        EXPECT_EQ(1, hal_brx_vlan_free(handle_, 3, 3726, &vports));
        EXPECT_EQ(1, vports);
        EXPECT_NE(nullptr, hal_brx_vlan_get(handle_, 3, 3726));
        EXPECT_EQ(0u, bridge_set_calls(KQ_ACCESS_CMD_DESTROY));

        // Unbound, the whole entry goes: number, SDK bridge and both maps.
        ASSERT_EQ(KQ_STATUS_SUCCESS, kq_api_bridge_vport_set(brx_handle, KQ_ACCESS_CMD_DELETE, vfid, 0x20010001u));
        EXPECT_EQ(1, hal_brx_vlan_free(handle_, 3, 3726, &vports));
        EXPECT_EQ(0, vports);
        EXPECT_EQ(nullptr, hal_brx_vlan_get(handle_, 3, 3726));
        // The count runs from the start of the test and was 0 after the refused free, so this one
        // destroy belongs to the second free.
        EXPECT_EQ(1u, bridge_set_calls(KQ_ACCESS_CMD_DESTROY));
        EXPECT_EQ(HAL_BRX_VID_VFID_NONE, hal_brx_vid_vfid_get(handle_, 3, 3726));
        EXPECT_EQ(nullptr, hal_brx_vfid_entry_find(handle_, vfid));
        // Another bridge receives 3726, the lowest pool number, which shows that the first one
        // returned it.
        EXPECT_EQ(3726u, alloc(handle_, 0, 4)->vlan_id);
    });
}

// Freeing a VLAN flushes its MACs from the chip's table before its
// forwarding domain goes; another VLAN's stay.
TEST_F(vlan_db, free_removes_the_vlans_macs)
{
    four_ports();
    isolated([&] {
        ASSERT_NE(up(), nullptr);
        // Both VLANs sit on bridge 4, so a flush that went by bridge instead of by domain would
        // take the MACs of VLAN 20 as well.
        ASSERT_NE(nullptr, alloc(handle_, 10, 4));
        ASSERT_NE(nullptr, alloc(handle_, 20, 4));
        const auto fid10 = static_cast<kq_fid_t>(hal_brx_vid_vfid_get(handle_, 4, 10));
        const auto fid20 = static_cast<kq_fid_t>(hal_brx_vid_vfid_get(handle_, 4, 20));
        // A port index may have no record, so the search goes on to the first one that has. The
        // MAC entries need its lid.
        const hal_brx_port_info_entry *port = nullptr;
        for (uint32_t p = 0; !port && p < hal_brx_port_count_get(handle_); ++p)
            port = hal_brx_port_get(handle_, p);
        ASSERT_NE(nullptr, port);
        const uint8_t mac10[6] = {0x02, 0, 0, 0, 0x10, 1}, mac20[6] = {0x02, 0, 0, 0, 0x20, 1};
        // The pair deduces a pointer from each array, so sizeof(mac) would give the size of a
        // pointer. That is why the copy below spells out 6 bytes.
        for (auto [fid, mac] : {std::pair{fid10, mac10}, {fid20, mac20}}) {
            kq_fdb_uc_mac_addr_params_t e{};
            e.fid_vid = fid;
            std::memcpy(e.mac_addr, mac, 6);
            e.log_port = port->lid;
            e.entry_type = 1;
            uint32_t n = 1;
            ASSERT_EQ(KQ_STATUS_SUCCESS, kq_api_fdb_uc_mac_addr_set(brx_handle, KQ_ACCESS_CMD_ADD, 0, &e, &n));
        }
        ASSERT_EQ(2u, kq_sim_object_count("fdb_uc"));
        // The allocations above called kq_api_bridge_set too. Unless they are cleared, the search
        // for the first such call would find a create that came before the flush, and the order
        // check would fail.
        kq_sim_calls_clear();
        EXPECT_EQ(1, hal_brx_vlan_free(handle_, 4, 10, nullptr));
        EXPECT_EQ(nullptr, hal_brx_vlan_get(handle_, 4, 10));
        // Flushed while the forwarding domain still exists.
        EXPECT_EQ(std::vector<unsigned long long>{fid10},
                  testsupport::call_arg_nums_of("kq_api_fdb_uc_flush_fid_set", "fid"));
        const long flush = kq_sim_call_find("kq_api_fdb_uc_flush_fid_set", 0);
        EXPECT_GE(flush, 0);
        EXPECT_LT(flush, kq_sim_call_find("kq_api_bridge_set", 0));
        kq_fdb_uc_mac_addr_params_t out{};
        // The lookup answers -1 for an entry that is gone and 0 for one that is found.
        EXPECT_EQ(-1, kq_sim_fdb_entry_get(0, fid10, mac10, &out));
        EXPECT_EQ(0, kq_sim_fdb_entry_get(0, fid20, mac20, &out));
        EXPECT_EQ(1u, kq_sim_object_count("fdb_uc"));
    });
}

// The tables take VLAN numbers up to 8999. The test allocates and frees that one, then asks for
// 9000, which must be refused without a single SDK call.
TEST_F(vlan_db, vlan_beyond_the_tables_is_refused_before_the_sdk)
{
    isolated([&] {
        ASSERT_NE(up(), nullptr);
        // 8999 is the last VLAN the tables take.
        hal_brx_bridge_vlan_info *last = alloc(handle_, 8999, 1);
        ASSERT_NE(nullptr, last);
        EXPECT_EQ(8999u, last->vlan_id);
        EXPECT_NE(HAL_BRX_VID_VFID_NONE, hal_brx_vid_vfid_get(handle_, 1, 8999));
        EXPECT_EQ(1, hal_brx_vlan_free(handle_, 1, 8999, nullptr));
        EXPECT_EQ(nullptr, hal_brx_vlan_get(handle_, 1, 8999));
        EXPECT_EQ(0u, kq_sim_object_count("bridge"));
        const size_t before = kq_sim_call_count();
        EXPECT_EQ(nullptr, alloc(handle_, 9000, 1));
        EXPECT_TRUE(logged("ERR vlan alloc - vlan out of range. bridge 1 vlan 9000"));
        EXPECT_EQ(before, kq_sim_call_count());
        EXPECT_EQ(0u, kq_sim_object_count("bridge"));
        // Freeing a number outside the tables returns 1, as it does for a pair that was never
        // allocated.
        EXPECT_EQ(1, hal_brx_vlan_free(handle_, 1, 9000, nullptr));
    });
}

// Both ends are inclusive: 3725 to 3999 holds 275 numbers.
struct range_case {
    uint32_t min, max;
};

TEST_F(vlan_db, range_set_refuses_ranges_the_pool_cannot_hold)
{
    isolated([&] {
        hal_brx_backend *h = up();
        ASSERT_NE(h, nullptr);
        auto range_set = hal_brx::backend_slot<slot::vlan_resv_range_set>(h);
        // One range starts at 0, one reaches up to 5000 and one has its ends reversed.
        for (const range_case &c : {range_case{0, 100}, range_case{100, 5000}, range_case{200, 100}}) {
            // The log is emptied for each range, so the count of 1 below stands for this refusal
            // alone.
            kestd_log_clear();
            EXPECT_EQ(0, range_set(h, c.min, c.max)) << c.min << ".." << c.max;
            EXPECT_EQ(1u, log_count("ERR internal vlan range min")) << c.min << ".." << c.max;
            EXPECT_EQ(3725u, vlan_int_min);
            EXPECT_EQ(3999u, vlan_int_max);
        }
        // 3750 lies within 3725 to 3999 and so counts as internal. It changes sides once the range
        // starts at 3800, with no allocation in between.
        EXPECT_EQ(0, hal_brx_is_bridge_vlan(h, 3750));
        EXPECT_EQ(1, range_set(h, 3800, 3999));
        EXPECT_EQ(3800u, vlan_int_min);
        // 3750 is no internal VLAN any more.
        EXPECT_EQ(1, hal_brx_is_bridge_vlan(h, 3750));
    });
}

// The pool keeps the numbers it had at start-up; one it hands out after the
// range moved away from it is still taken, so a second bridge gets another.
TEST_F(vlan_db, pool_number_outside_a_moved_range_goes_to_one_bridge)
{
    isolated([&] {
        hal_brx_backend *h = up();
        ASSERT_NE(h, nullptr);
        // The range has to move before the first bridge is made, so that the pool then hands out
        // 3726, a number below the new minimum of 3800.
        ASSERT_EQ(1, hal_brx::backend_slot<slot::vlan_resv_range_set>(h)(h, 3800, 3999));
        ASSERT_EQ(1, bridge_set(1, 0));
        ASSERT_EQ(1, bridge_set(2, 0));
        EXPECT_EQ(3726u, hal_brx_bridge_id_to_vlan(h, 1, nullptr));
        EXPECT_EQ(3727u, hal_brx_bridge_id_to_vlan(h, 2, nullptr));
        // The entry itself records that its number came from the pool. The range could no longer
        // tell, as 3726 now lies outside it.
        EXPECT_EQ(HAL_BRX_BRIDGE_VLAN_FLAG_POOL, hal_brx_vlan_get(h, 1, 3726)->flags & HAL_BRX_BRIDGE_VLAN_FLAG_POOL);
        // Released, it goes back to the pool.
        EXPECT_EQ(1, bridge_unset(1));
        ASSERT_EQ(1, bridge_set(3, 0));
        EXPECT_EQ(3726u, hal_brx_bridge_id_to_vlan(h, 3, nullptr));
    });
}

TEST_F(vlan_db, internal_pool_runs_out)
{
    isolated([&] {
        ASSERT_NE(up(), nullptr);
        // 3725 is reserved: 274 numbers are left.
        for (uint32_t b = 1; b <= 274; ++b)
            ASSERT_NE(nullptr, alloc(handle_, 0, b)) << b;
        // Bridge 1 took 3726 and bridge 274 took 3999, so this request is the 275th and finds
        // nothing.
        EXPECT_EQ(nullptr, alloc(handle_, 0, 999));
        EXPECT_TRUE(logged("ERR internal vlans exhausted"));
    });
}

// Set, clear and test must each check the number against the size of the pool, since callers may
// pass any 32-bit value.
TEST(l2_pools, numbers_beyond_the_bytes_are_ignored)
{
    // The pool has room for ten numbers, 0 to 9, and starts with all of them free.
    hal_brx_bmp pool = hal_brx::pool_make(10, 0, 9);
    EXPECT_EQ(0, hal_brx::pool_first_set(pool));
    for (uint32_t n : {10u, 16u, 4097u, 0xffffffffu}) {
        hal_brx::pool_set(pool, n);
        hal_brx::pool_clear(pool, n);
        EXPECT_FALSE(hal_brx::pool_test(pool, n)) << n;
    }
    for (uint32_t n = 0; n < 10; ++n)
        hal_brx::pool_clear(pool, n);
    // An empty pool answers -1. A stray bit left by the large numbers above would turn up here as
    // a free number.
    EXPECT_EQ(-1, hal_brx::pool_first_set(pool));
    hal_brx_bmp_free(pool);
}

// The table of forwarding domains works without a backend handle, so no switch is brought up here.
// The second entry for 4200 is refused, not put in place of the first.
TEST_F(vlan_db, duplicate_vfid_entry_is_refused)
{
    ASSERT_NE(nullptr, hal_brx_vfid_entry_alloc(nullptr, 4200));
    EXPECT_EQ(nullptr, hal_brx_vfid_entry_alloc(nullptr, 4200));
    EXPECT_TRUE(logged("ERR Duplicate vfid 4200"));
}

} // namespace
} // namespace l2br
