// The port engine: records by hal port, kernel name, (SDK name, unit) and
// module; the CPU port; the operations table and the backend slots.
#include "port/hal_brx_backend_slots_port.h"
#include "port/hal_brx_port_conf.h"
#include "port/hal_brx_port_ids.h"
#include "port/hal_brx_port_netdev.h"
#include "port_fixture.h"
#include "interface/hal_brx_if.h"
#include "interface/hal_brx_if_vlan.h"
#include "interface/hal_brx_if_vport.h"
#include "tests/support/captured.h"

#include <cstdio>

namespace slot = hal_brx::slot;

namespace {

using testsupport::log_count;
using port_test::PortWorld;

// Checks how port records enter the engine, how they are found again and how they leave it. Tests
// queue porttab rows with add_port, write them out with commit_porttab, and then call engine_add,
// because adding a port looks up its kernel name in the table just read. The name tables are
// filled by a separate call, hal_brx_port_engine_names_add. Expected log lines are counted from
// the empty log that the fixture's SetUp leaves.
class PortEngine : public PortWorld {
protected:
    // A named, mapped port record of the device, added to the engine.
    hal_brx_port_info_entry *add_port(uint32_t index, const char *linux_name)
    {
        // Fills the record and queues its porttab row; engine_add must follow to put it in the
        // engine. Index 4 gives lid 0x10005, module 1, label port 2 and SDK name xe5. The kernel
        // name goes into the row text, not into the record.
        hal_brx_port_info_entry *p = dev_port(index);
        p->device = dev_;
        p->unit = dev_->unit;
        p->lid = (uint32_t{kDevId} << 16) | (index + 1);
        p->module = static_cast<uint8_t>(index / 4);
        p->label_port = static_cast<uint8_t>(p->module + 1);
        std::snprintf(p->sdk_intf, sizeof(p->sdk_intf), "xe%u", index + 1);
        porttab_text_ += std::string(linux_name) + " " + p->sdk_intf + " 0\n";
        return p;
    }

    void commit_porttab()
    {
        // Writes all rows queued so far, so a port added after this call has no row in the file.
        // An empty text still reads successfully. A failed assertion here leaves just this helper,
        // and the test goes on.
        file(porttab_path, porttab_text_);
        ASSERT_EQ(1, hal_brx_porttab_read());
    }

    std::string porttab_text_;
};

TEST_F(PortEngine, CpuPort)
{
    hal_brx_port_info_entry *cpu = hal_brx_port_get(nullptr, HAL_BRX_PORT_CPU);
    ASSERT_EQ(&dev_->cpu_port, cpu);
    // Device id 1 in the upper half and physical port 0 in the lower half give 0x10000.
    EXPECT_EQ(0x10000u, cpu->lid);
    EXPECT_EQ(cpu->lid, hal_brx_port_hw_cpu_get(nullptr));
    EXPECT_EQ(cpu->lid, hal_brx_hal2lid(nullptr, HAL_BRX_PORT_CPU));

    auto *pdata = hal_brx_plat_module_data_get(nullptr);
    // Hides the device by count alone; its memory stays in place, so putting the count back to 1
    // restores it. The two lookups that fail in between log one message together, not one each.
    pdata->num_devices = 0;
    EXPECT_EQ(nullptr, hal_brx_port_get(nullptr, HAL_BRX_PORT_CPU));
    EXPECT_EQ(0u, hal_brx_port_hw_cpu_get(nullptr));
    EXPECT_EQ(1u, log_count("ERR invalid device"));
    pdata->num_devices = 1;
}

TEST_F(PortEngine, LookupsOfAddedPorts)
{
    hal_brx_port_info_entry *a = add_port(0, "swp1");
    hal_brx_port_info_entry *b = add_port(4, "swp2s0");
    commit_porttab();
    engine_add(a, 0);
    engine_add(b, 4);
    const char *step = nullptr;
    // engine_add leaves the name tables alone, which is why this first insertion succeeds and the
    // kernel-name and SDK-name lookups below depend on it.
    ASSERT_EQ(KQ_STATUS_SUCCESS, hal_brx_port_engine_names_add(nullptr, a, &step));
    ASSERT_EQ(KQ_STATUS_SUCCESS, hal_brx_port_engine_names_add(nullptr, b, &step));

    EXPECT_EQ(a, hal_brx_port_get(nullptr, 0));
    EXPECT_EQ(b, hal_brx_port_get(nullptr, 4));
    EXPECT_EQ(4u, b->hal_port);
    EXPECT_STREQ("swp2s0", b->linux_intf);
    EXPECT_EQ(b, hal_brx_port_get_by_linux_intf(nullptr, "swp2s0"));
    // The whole name has to match: swp2 is a prefix of swp2s0 and still finds nothing.
    EXPECT_EQ(nullptr, hal_brx_port_get_by_linux_intf(nullptr, "swp2"));
    EXPECT_EQ(a, hal_brx_port_get_by_sdk_intf(nullptr, "xe1", 0));
    EXPECT_EQ(nullptr, hal_brx_port_get_by_sdk_intf(nullptr, "xe1", 1));
    // Port index 4 lies in module 4 / 4 = 1, so unit 0, module 1 leads to b. An unknown module is
    // a quiet miss, while an unknown unit is logged.
    EXPECT_EQ(b, hal_brx_port_get_by_module(nullptr, 0, 1));
    EXPECT_EQ(nullptr, hal_brx_port_get_by_module(nullptr, 0, 7));
    EXPECT_EQ(nullptr, hal_brx_port_get_by_module(nullptr, 3, 1));
    EXPECT_EQ(1u, log_count("ERR Unable to get device information by unit 3"));
    EXPECT_EQ(2u, hal_brx_port_cfg_get(nullptr));

    // never added, below the size: NULL without a message
    kestd_log_clear();
    EXPECT_EQ(nullptr, hal_brx_port_get(nullptr, 1));
    EXPECT_EQ(0u, kestd_log_count());
    // at or beyond the size: refused
    EXPECT_EQ(nullptr, hal_brx_port_get(nullptr, num_ports_));
    // The limit is the engine's size, 128 or 0x80 here, yet the number printed at the end is the
    // count of ports added so far, 2.
    EXPECT_EQ(1u, kestd_log_find_exact(-1, KESTD_LOG_ERR, "ERR unallocated port 0x80 num_switch_ports 2"));

    // a name already taken stops at the kernel-name table
    hal_brx_port_info_entry dup = *a;
    EXPECT_EQ(KQ_STATUS_ENTRY_ALREADY_EXISTS, hal_brx_port_engine_names_add(nullptr, &dup, &step));
    EXPECT_STREQ("linux_intf", step);

    // One delete clears both the kernel name and the SDK name. Repeating it reports not found, so
    // a caller can tell that the record was no longer there.
    ASSERT_EQ(KQ_STATUS_SUCCESS, hal_brx_port_engine_names_delete(nullptr, b, &step));
    EXPECT_EQ(nullptr, hal_brx_port_get_by_linux_intf(nullptr, "swp2s0"));
    EXPECT_EQ(nullptr, hal_brx_port_get_by_sdk_intf(nullptr, "xe5", 0));
    EXPECT_EQ(KQ_STATUS_ENTRY_NOT_FOUND, hal_brx_port_engine_names_delete(nullptr, b, &step));
}

TEST_F(PortEngine, SdkNameKeyIncludesTheUnit)
{
    hal_brx_port_info_entry a = *dev_port(0), b = *dev_port(1);
    // The kernel names must differ because that table is filled first and has no unit in its key;
    // equal names would stop the second insertion before the SDK name was tried.
    std::strcpy(a.linux_intf, "swp1");
    std::strcpy(b.linux_intf, "swp9");
    std::strcpy(a.sdk_intf, "xe1");
    std::strcpy(b.sdk_intf, "xe1");
    a.unit = 0;
    b.unit = 1;
    const char *step = nullptr;
    ASSERT_EQ(KQ_STATUS_SUCCESS, hal_brx_port_engine_names_add(nullptr, &a, &step));
    ASSERT_EQ(KQ_STATUS_SUCCESS, hal_brx_port_engine_names_add(nullptr, &b, &step));
    EXPECT_EQ(&a, hal_brx_port_get_by_sdk_intf(nullptr, "xe1", 0));
    EXPECT_EQ(&b, hal_brx_port_get_by_sdk_intf(nullptr, "xe1", 1));
    // The tables hand back the addresses of these two local records, so the entries must go before
    // the records leave scope.
    hal_brx_port_engine_names_delete(nullptr, &a, &step);
    hal_brx_port_engine_names_delete(nullptr, &b, &step);
}

TEST_F(PortEngine, StackingPortStaysOutOfTheEngine)
{
    hal_brx_port_info_entry *p = add_port(8, "swp3");
    commit_porttab();
    // Mode 1 makes the add return early: no slot is taken, no name is filled in and no netdev is
    // created. The engine is called directly here, so the logical-id and module tables get no
    // entry either.
    p->mode = 1;
    hal_brx_port_engine_port_add(nullptr, p, 8);
    EXPECT_EQ(nullptr, hal_brx_port_get(nullptr, 8));
    EXPECT_EQ(0u, hal_brx_port_cfg_get(nullptr));
    EXPECT_STREQ("", p->linux_intf);
    EXPECT_EQ(0u, kq_netdev_recorder_count());
    hal_brx_port_engine_port_delete(nullptr, p, 8);
    // The count is 0 at this point, so a delete that went on to decrement it would have logged
    // this message. Its absence shows that delete leaves a stacking port alone just as add does.
    EXPECT_EQ(0u, log_count("num_switch_ports is already 0"));
}

TEST_F(PortEngine, DeleteFromAnEmptyEngine)
{
    hal_brx_port_info_entry *p = add_port(0, "swp1");
    commit_porttab();
    engine_add(p, 0);
    hal_brx_port_engine_port_delete(nullptr, p, 0);
    EXPECT_EQ(0u, hal_brx_port_cfg_get(nullptr));
    // The first delete brought the count from 1 to 0. A nonzero hal port and a record placed by
    // hand in slot 0 now make the second delete's clean-up visible, since 0 would look the same
    // before and after.
    p->hal_port = 7;
    auto *data = hal_brx_port_module_data_get(nullptr);
    data->ports[0] = p;
    hal_brx_port_engine_port_delete(nullptr, p, 0);
    EXPECT_EQ(1u, kestd_log_find_exact(-1, KESTD_LOG_ERR, "ERR num_switch_ports is already 0!"));
    // The count is unsigned, so it has to stay at 0 instead of wrapping. The slot and the record's
    // hal port are cleared all the same.
    EXPECT_EQ(0u, hal_brx_port_cfg_get(nullptr));
    EXPECT_EQ(0u, p->hal_port);
    EXPECT_EQ(nullptr, hal_brx_port_get(nullptr, 0));
}

TEST_F(PortEngine, PortWithoutPorttabRowGetsNoNameOrNetdev)
{
    hal_brx_port_info_entry *p = add_port(0, "swp1");
    // Drops the row that add_port queued, which leaves the record with an SDK name that the
    // porttab does not know.
    porttab_text_.clear();
    commit_porttab();   // empty file: no rows
    engine_add(p, 0);
    // A failed name lookup does not undo the add: the port can still be found by hal port, but it
    // gets no netdev.
    EXPECT_EQ(p, hal_brx_port_get(nullptr, 0));
    EXPECT_EQ(1u, log_count("ERR hal_brx_port_name_get() failed: index 0 sdk_intf xe1"));
    EXPECT_EQ(0u, log_count("no porttab entry"));   // no rows: silent
    EXPECT_EQ(0u, kq_netdev_recorder_count());
}

TEST_F(PortEngine, NoEngine)
{
    // With the module unregistered, each of the six getters below fails and logs the same error
    // once, hence the count of 6. The log is cleared first so that earlier messages do not add to
    // it.
    hal_brx_module_unset(port_);
    kestd_log_clear();
    EXPECT_EQ(nullptr, hal_brx_port_get(nullptr, 0));
    EXPECT_EQ(0u, hal_brx_port_max_get(nullptr));
    EXPECT_EQ(0u, hal_brx_port_count_get(nullptr));
    EXPECT_EQ(0u, hal_brx_port_cfg_get(nullptr));
    EXPECT_EQ(nullptr, hal_brx_port_module_ops_get(nullptr));
    EXPECT_EQ(nullptr, hal_brx_port_module_data_get(nullptr));
    EXPECT_EQ(6u, kestd_log_find_exact(-1, KESTD_LOG_ERR, "ERR Unable to get the port_engine from backend"));
    // the name tables' caller still learns which step failed
    const char *step = nullptr;
    EXPECT_EQ(KQ_STATUS_ERROR, hal_brx_port_engine_names_add(nullptr, dev_port(0), &step));
    EXPECT_STREQ("linux_intf", step);
    // Reset so that the next check proves that the delete call itself set the step.
    step = nullptr;
    EXPECT_EQ(KQ_STATUS_ERROR, hal_brx_port_engine_names_delete(nullptr, dev_port(0), &step));
    EXPECT_STREQ("linux_intf", step);
    // the CPU port does not need the engine
    EXPECT_NE(nullptr, hal_brx_port_get(nullptr, HAL_BRX_PORT_CPU));
    // Registered again because TearDown unregisters and finishes this module.
    ASSERT_TRUE(hal_brx_module_set(port_));
}

TEST_F(PortEngine, SizeIsTheConfiguredTotal)
{
    // Both values come from the configured total and do not move when a port is added. The number
    // of ports added is what hal_brx_port_cfg_get reports.
    EXPECT_EQ(num_ports_, hal_brx_port_max_get(nullptr));
    EXPECT_EQ(num_ports_, hal_brx_port_count_get(nullptr));
    hal_brx_port_info_entry *p = add_port(0, "swp1");
    commit_porttab();
    engine_add(p, 0);
    EXPECT_EQ(num_ports_, hal_brx_port_max_get(nullptr));
    EXPECT_EQ(num_ports_, hal_brx_port_count_get(nullptr));
}

TEST_F(PortEngine, OperationsTable)
{
    hal_brx_port_info_entry *p = add_port(0, "swp1");
    commit_porttab();
    engine_add(p, 0);
    hal_brx_port_module_ops *mops = hal_brx_port_module_ops_get(nullptr);
    ASSERT_NE(nullptr, mops);
    hal_brx_port_ops &ops = mops->port_ops;

    char *name = nullptr;
    EXPECT_EQ(0, ops.linux_intf_get(nullptr, 0, &name));
    // Compares addresses, not text: the caller receives a pointer into the port record, so it must
    // not free it, and later changes to the record show through it.
    EXPECT_EQ(p->linux_intf, name);
    char sentinel[] = "untouched";
    name = sentinel;
    // Port 1 was never added. The call returns 3 and leaves the output pointer as it was, so a
    // caller has to check the result before using the name.
    EXPECT_EQ(3, ops.linux_intf_get(nullptr, 1, &name));
    EXPECT_EQ(sentinel, name);
    EXPECT_EQ(0, ops.enable_media_depended_linkup_flow(nullptr, 0, 1));
    EXPECT_EQ(0, ops.enable_short_tuning(nullptr, 0, 1));
    EXPECT_EQ(0, ops.ports_delete(nullptr));
    EXPECT_EQ(1u, log_count("ports delete initiated"));

    // port 4 is in the engine but idle; port 8 is active without a record;
    // the listing prints the record's own hal port
    hal_brx_port_info_entry *idle = add_port(4, "swp2");
    engine_add(idle, 4);
    kestd_port_state_set(0, HAL_PORT_STATE_ACTIVE);
    kestd_port_state_set(8, HAL_PORT_STATE_ACTIVE);
    p->hal_port = 9;

    // The vports follow the ports: swp1's interface is a bridge member with
    // the vport of external VLAN 100, swp2's has its default vport.
    hal_brx_module_new_ctx nctx{nullptr};
    // The fixture sets up no interface module, so this test creates, registers and initialises
    // one, and has to take it down itself at the end.
    hal_brx_module *ifm = hal_brx_if_module_new(&nctx);
    ASSERT_NE(nullptr, ifm);
    ifm->type = HAL_BRX_MODULE_INTERFACE;
    ifm->name = "INTERFACE";
    ASSERT_TRUE(hal_brx_module_set(ifm));
    hal_brx_module_init_ctx ictx{nullptr, ifm, 0, 1};
    ASSERT_EQ(1, hal_brx_if_module_init(&ictx));
    hal_if_key keys[2]{};
    // The first key keeps id 0 and the second gets 4, matching the hal ports of the two records.
    keys[1].id = 4;
    hal_brx_if_t *member = hal_brx_vlan_if_add(nullptr, &keys[0], 0, 0);
    hal_brx_if_t *plain = hal_brx_vlan_if_add(nullptr, &keys[1], 0, 0);
    ASSERT_NE(nullptr, member);
    ASSERT_NE(nullptr, plain);
    // The vport ids contain the external VLAN and the low half of the port's lid: 0x064 is 100 and
    // 0xe8e is 3726, followed by 0001 and 0005.
    hal_brx_if_vport_entry ext{0x20640001, p->lid, 100, 0, 3001, 0, 1, 0, 0};
    hal_brx_if_vport_entry def{0x2e8e0005, idle->lid, 3726, 0, 3726, 0, 0, 0, 0};
    hal_brx_ifp_ext_vlan_vport_ht_need_create(nullptr, member);
    // The key is the internal VLAN, 3001 here, not the external VLAN 100.
    ASSERT_TRUE(hash_table_add(member->ext_vlan_vport_ht, &ext.int_vid, sizeof(ext.int_vid), &ext));
    plain->default_vport = &def;

    testsupport::captured cap;
    FILE *out = cap.out();
    ASSERT_EQ(0, ops.show_all(nullptr, out));
    char want[320];
    // Port 4 is idle and so missing from the port lines, but its default vport is listed, as the
    // vport section does not depend on port state. Port 8 yields a log message and no output.
    std::snprintf(want, sizeof(want),
                  "hal:9->(logicalPort: 0x%x  linux_intf: swp1  sdk_intf: xe1)\n\n Vports \n"
                  "Ext_vport - port 0 vlan 0.0 int_vid 3001 ext_vid 100 vport_lid 0x20640001\n"
                  "Int_vport - port 4 vlan 0.0 int_vid 3726 ext_vid 3726 vport_lid 0x2e8e0005\n",
                  p->lid);
    EXPECT_EQ(want, cap.text());
    EXPECT_EQ(1u, kestd_log_find_exact(-1, KESTD_LOG_ERR, "ERR Unable to get the port_info for hal_port 8"));

    // Both vport entries are local variables, so they are unhooked before the interfaces that
    // refer to them are destroyed.
    hash_table_delete(member->ext_vlan_vport_ht, &ext.int_vid, sizeof(ext.int_vid), nullptr);
    plain->default_vport = nullptr;
    for (const hal_if_key &k : keys)
        hal_brx_ifp_destroy(nullptr, hal_brx_vlan_if_del(nullptr, &k));
    // Unregistered before it is finished, so that no lookup can reach a module being torn down.
    hal_brx_module_unset(ifm);
    hal_brx_module_ctx fctx{nullptr, ifm};
    hal_brx_if_module_finish(&fctx);
}

TEST_F(PortEngine, BackendSlots)
{
    // Fetches the functions through the backend table, so a slot wired to the wrong function fails
    // the pointer comparison before any call is made through it.
    auto max_get = hal_brx::backend_slot<slot::port_max_get>(hal_brx_backend_ops);
    auto name_get = hal_brx::backend_slot<slot::port_name_get>(hal_brx_backend_ops);
    auto from_zero = hal_brx::backend_slot<slot::port_num_from_zero>(hal_brx_backend_ops);
    EXPECT_EQ(max_get, &hal_brx_port_max_get);
    EXPECT_EQ(name_get, &hal_brx_port_name_get);
    EXPECT_EQ(from_zero, &hal_brx_port_num_from_zero);

    EXPECT_EQ(num_ports_, max_get(nullptr));
    EXPECT_EQ(1, from_zero(nullptr));

    hal_brx_port_info_entry *p = add_port(0, "swp1");
    commit_porttab();
    engine_add(p, 0);
    char name[16] = {};
    // This function returns 1 for success and 0 for failure, the reverse of linux_intf_get in the
    // operations table.
    EXPECT_EQ(1, name_get(nullptr, 0, name));
    EXPECT_STREQ("swp1", name);
    EXPECT_EQ(0, name_get(nullptr, 1, name));
    // The name is looked up in the porttab by the record's current SDK name on each call. Changing
    // that name therefore makes the lookup fail, although the record was named when it was added.
    std::strcpy(p->sdk_intf, "xe99");
    EXPECT_EQ(0, name_get(nullptr, 0, name));
    EXPECT_EQ(1u, log_count("ERR no porttab entry for xe99 unit 0"));
}

TEST_F(PortEngine, SmallFunctions)
{
    uint64_t bm[2] = {0, 0};
    // Bit 127 is bit 63 of word 127 / 64 = 1, the last one that two 64-bit words can hold. Bit 3
    // falls in word 0 with value 8, and bit 128 is refused with -1.
    EXPECT_EQ(0, genl_port_bitmap_set(bm, 127));
    EXPECT_EQ(0x8000000000000000ull, bm[1]);
    EXPECT_EQ(0, genl_port_bitmap_set(bm, 3));
    EXPECT_EQ(8ull, bm[0]);
    EXPECT_EQ(-1, genl_port_bitmap_set(bm, 128));
    EXPECT_EQ(1u, kestd_log_find(-1, KESTD_LOG_CRIT, "CRIT Failure trying to set bit 128, only 128 of storage available."));
    uint64_t copy[2];
    genl_port_bitmap_copy(copy, bm);
    EXPECT_EQ(bm[1], copy[1]);
    genl_port_bitmap_zero(copy);
    EXPECT_EQ(0ull, copy[0] | copy[1]);

    EXPECT_STREQ("swp12", hal_brx_port_label_name(12));
    // Hal port 0 is a real port, so only the negative side is tested as invalid.
    EXPECT_TRUE(hal_brx_port_id_valid(0));
    EXPECT_FALSE(hal_brx_port_id_valid(-1));
    EXPECT_TRUE(hal_brx_port_oper_up(KQ_PORT_OPER_STATUS_UP));
    EXPECT_FALSE(hal_brx_port_admin_up(KQ_PORT_ADMIN_STATUS_DOWN));
}

}  // namespace
