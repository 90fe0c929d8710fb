// The internal ACL registry, init and deinit of an application's SDK objects,
// and the binding of its ACL into its direction's group in app-type order.
#include "acl/hal_brx_backend_slots_acl.h"
#include <kq_sim_objects.h>
#include "tests/iacl/iacl_fixture.h"
#include "tests/support/captured.h"

namespace slot = hal_brx::slot;

namespace iacl_test {
namespace {

using framework = iacl_switch;

// The defaults ask for a growable region with room for one rule, which is why the init test below
// expects a region of size 1.
hal_brx_flx_iacl_init_setup setup_of(hal_brx_flx_iacl_app app, uint32_t flags = HAL_BRX_FLX_IACL_F_GROW,
                                   uint32_t max = 1)
{
    return {app, flags, max};
}

// up_with_apps already checks the registry against chip_rows. The literal counts here also pin
// chip_rows itself, so an application dropped from both the table and the hook would still fail.
TEST_F(framework, EachChipRegistersItsTable)
{
    struct Case {
        const char *chip;
        int apps;
    };
    // The counts add up from the groups in chip_rows: corvane takes none, corvane_a1 the 4 EVPN
    // rows, corvane2 and corvane3 add the 3 QinQ rows for 7, and corvane4 and corvane5 add the
    // packet hash row for 8.
    for (const Case &c : {Case{"corvane", 0}, Case{"corvane_a1", 4}, Case{"corvane2", 7}, Case{"corvane3", 7},
                          Case{"corvane4", 8}, Case{"corvane5", 8}}) {
        SCOPED_TRACE(c.chip);
        isolated([&] {
            ASSERT_TRUE(up_with_apps(c.chip));
            EXPECT_EQ(c.apps, registered());
            // Reads the same table through its text view, so the count shown there has to agree
            // with the one hash_table_count gives.
            const std::string table = kestd::zof_read(hal_hash_table_zof_path(data()->iacl.table));
            EXPECT_NE(std::string::npos, table.find("Table: " + std::to_string(c.apps) + " entries")) << table;
        });
    }
}

TEST_F(framework, RegistrationKeepsTheFirstAndRefusesWhatItCannotUse)
{
    isolated([&] {
        ASSERT_TRUE(up_with_apps("corvane2"));
        hal_brx_flx_iacl_config dup{};
        dup.name = "second";
        dup.app = kQinqIngress;
        // Row 0 holds another application's keys. It only supplies a callback that is not null, so
        // that the duplicate key is the one thing wrong with this config.
        dup.iacl_ops.iacl_key_list_get_cb = row_cb(0);
        // A duplicate answers 1 although it logs an error. Callers can't tell it from a fresh
        // registration by the return value, so the name is read back to show that the first config
        // was kept.
        EXPECT_EQ(1, hal_brx_flx_iacl_register(handle_, &dup));
        EXPECT_STREQ("l2-qinq-match-ingress-iacl", entry(kQinqIngress)->config.name);
        EXPECT_TRUE(logged("ERR IACL: application l2-qinq-ingress|iacl-prologue|ingress-all is already registered"));

        hal_brx_flx_iacl_config no_cb{};
        no_cb.name = "no-callback";
        // corvane2 does not register the packet hash application, so this key is free and the null
        // callback is what gets the config refused.
        no_cb.app = kArHash;
        EXPECT_EQ(0, hal_brx_flx_iacl_register(handle_, &no_cb));
        EXPECT_EQ(nullptr, entry(kArHash));
        EXPECT_TRUE(logged("ERR IACL: application ar-packet-hash|iacl-prologue|ingress-all with null ops cannot be "
                           "registered"));

        // A key outside the id lists is refused, not trusted later.
        hal_brx_flx_iacl_config bad = dup;
        // The copy keeps the callback of dup, so only the key can be refused. Here it is the
        // application type: 9, where the chip table goes up to 5.
        bad.app = {9, 0, 1};
        EXPECT_EQ(0, hal_brx_flx_iacl_register(handle_, &bad));
        // Type 5 is in use on other chips, so this time the bind point is what is out of range: 7,
        // where the table uses 1 to 3.
        bad.app = {5, 0, 7};
        EXPECT_EQ(0, hal_brx_flx_iacl_register(handle_, &bad));
        EXPECT_EQ(7, registered());

        // Deregistering an unknown one logs and answers 1; a known one goes.
        EXPECT_EQ(1, hal_brx_flx_iacl_deregister(handle_, &kArHash));
        EXPECT_EQ(1, hal_brx_flx_iacl_deregister(handle_, &kQinqVni));
        // The 7 registered at bring-up less the QinQ VNI application. The unknown key before it
        // must not have changed the count.
        EXPECT_EQ(6, registered());
    });
}

// keys_of_row adds key 21 for the application with type 1 and bind point 3 when the BUM-only
// setting is on. The test checks both the key object in the chip and the list kept in the entry.
TEST_F(framework, EsPeerKeysFollowTheBumOnlySettingAtInit)
{
    for (uint8_t on : {0, 1}) {
        SCOPED_TRACE(on);
        isolated([&] {
            ASSERT_TRUE(up_with_apps("corvane2"));
            // The setting changes after bring-up has registered the application. Key 21 can
            // therefore only appear if init asks the callback for the keys, not if registration
            // had stored them.
            kestd_settings_set_evpn_mh_bum_sph_filter(on);
            const auto s = setup_of(kEsPeerMatch);
            ASSERT_EQ(1, hal_brx_flx_iacl_init(handle_, &s));
            const auto key = kq_sim_object_record<kq_sim_acl_key_t>("acl_key", entry(kEsPeerMatch)->data.acl_key_type);
            const std::vector<uint32_t> ids(key.ids, key.ids + key.count);
            EXPECT_EQ(on ? std::vector<uint32_t>({1531, 1505, 21}) : std::vector<uint32_t>({1531, 1505}), ids);
            EXPECT_EQ(ids.size(), entry(kEsPeerMatch)->key_list.count);
        });
    }
}

TEST_F(framework, InitMakesKeyRegionAndAclInSdkOrder)
{
    isolated([&] {
        ASSERT_TRUE(up_with_apps("corvane2"));
        // Taken after bring-up, so that the SDK calls that built the deny ACL are not part of the
        // compared sequence.
        const size_t from = kq_sim_call_count();
        const auto s = setup_of(kQinqIngress);
        ASSERT_EQ(1, hal_brx_flx_iacl_init(handle_, &s));
        // Each step feeds the next: the region is made for a key type, and the ACL refers to the
        // region by its id. The attribute read in between goes with the key width kept in the
        // entry, which is compared below.
        const std::vector<std::string> want = {"kq_api_acl_flex_key_set", "kq_api_acl_flex_key_attr_get",
                                               "kq_api_acl_region_set", "kq_api_acl_set"};
        EXPECT_EQ(want, call_names(from));
        const auto c = calls(from);
        EXPECT_EQ("1506,1504,6,1532,20", call_arg(c[0], "keys"));
        EXPECT_EQ(12u, call_arg_num(c[2], "cmd"));
        EXPECT_EQ(1u, call_arg_num(c[2], "size"));
        EXPECT_EQ(0u, call_arg_num(c[3], "dir"));
        // The pointer is used again after deinit. That works because deinit releases the SDK
        // objects but leaves the entry in the registry.
        hal_brx_flx_iacl_entry *e = entry(kQinqIngress);
        EXPECT_TRUE(e->initialised);
        EXPECT_EQ(kq_sim_object_record<kq_sim_acl_t>("acl", e->data.acl_id).region_id,
                  e->data.region.iacl_region_group.region_id);
        EXPECT_EQ(kq_sim_object_record<kq_sim_acl_key_t>("acl_key", e->data.acl_key_type).width, e->data.key_width);

        // A second init touches nothing.
        const size_t again = kq_sim_call_count();
        EXPECT_EQ(1, hal_brx_flx_iacl_init(handle_, &s));
        EXPECT_EQ(again, kq_sim_call_count());

        // Deinit releases all of it (no unbind: it was never bound).
        EXPECT_EQ(1, hal_brx_flx_iacl_deinit(handle_, &s));
        EXPECT_FALSE(e->initialised);
        EXPECT_EQ(nullptr, e->rule_ids.bytes);
        // counts() lists keys, regions and ACLs in that order, so this is one of each.
        EXPECT_EQ(std::vector<uint32_t>({1u, 1u, 1u}), counts()) << "only the deny ACL's objects stay";
    });
}

TEST_F(framework, FailedInitLeavesNothingBehind)
{
    struct Case {
        const char *name;
        uint32_t rules_max;
        const char *fault;
        int nth;
        const char *line;
    };
    // Each fault strikes one step later than the row before, so there is more to undo: nothing for
    // the key, the key for the region, and the key and region for the ACL. The first row sets no
    // fault and fails on its rule count.
    const Case cases[] = {
        {"rules max 0", 0, nullptr, 0, "ERR IACL: cannot init with 0 rules"},
        {"key create", 1, "kq_api_acl_flex_key_set", 1, "ERR IACL: failed to create iacl key type rv=Internal error"},
        {"region create", 1, "kq_api_acl_region_set", 1, "ERR IACL: failed to init iacl region"},
        {"acl create", 1, "kq_api_acl_set", 1, "ERR Failed to initialise iacl for app l2-qinq-ingress|iacl-prologue|ingress-all"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        isolated([&] {
            ASSERT_TRUE(up_with_apps("corvane2"));
            // Taken after bring-up, so it includes the deny ACL's objects. Comparing with it shows
            // that exactly what the failed init made has gone.
            const auto before = counts();
            if (c.fault) {
                // The fault fires once and is used up by the failing init, which lets the second
                // init below run without clearing it.
                ASSERT_EQ(0, kq_sim_fault_set(c.fault, KQ_STATUS_ERROR, KQ_SIM_FAULT_ONCE, 0));
            }
            const auto s = setup_of(kQinqIngress, HAL_BRX_FLX_IACL_F_GROW, c.rules_max);
            EXPECT_EQ(0, hal_brx_flx_iacl_init(handle_, &s));
            EXPECT_TRUE(logged_containing(c.line)) << c.line;
            hal_brx_flx_iacl_entry *e = entry(kQinqIngress);
            ASSERT_NE(nullptr, e) << "stays registered";
            EXPECT_FALSE(e->initialised);
            EXPECT_EQ(nullptr, e->rule_ids.bytes);
            EXPECT_EQ(0u, e->data.region.iacl_rule_list.count);
            // The id has to go back to the none value, because bind takes that value to mean there
            // is no ACL to put in a group.
            EXPECT_EQ(HAL_BRX_ACL_ID_NONE, e->data.acl_id);
            EXPECT_EQ(before, counts());
            // and a later init succeeds
            const auto ok = setup_of(kQinqIngress);
            EXPECT_EQ(1, hal_brx_flx_iacl_init(handle_, &ok));
        });
    }
}

// A deinit goes on past a destroy the chip refuses; what the chip kept is
// destroyed again by the next init (the daemon's retry of the application),
// so init and deinit after it leave the chip as before the first.
TEST_F(framework, WhatTheChipKeptAtADeinitGoesWithTheNextInit)
{
    struct Case {
        const char *fault;
        const char *line;
    };
    const Case cases[] = {
        {"kq_api_acl_set", "ERR IACL: failed to unbind acl region"},
        {"kq_api_acl_region_set", "ERR IACL: failed to destroy iacl region of size 1"},
        {"kq_api_acl_flex_key_set", "ERR IACL: failed to delete iacl key type"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fault);
        isolated([&] {
            ASSERT_TRUE(up_with_apps("corvane2"));
            const auto before = counts();
            const auto s = setup_of(kQinqIngress);
            ASSERT_EQ(1, hal_brx_flx_iacl_init(handle_, &s));
            // Set after the init, because creating and destroying go through the same SDK
            // function. Set earlier, the fault would hit the creation instead of the deinit.
            ASSERT_EQ(0, kq_sim_fault_set(c.fault, KQ_STATUS_ERROR, KQ_SIM_FAULT_NTH, 1));
            // Deinit answers 1 even though a destroy was refused, so the log line and the object
            // counts are the only signs of what stayed behind.
            EXPECT_EQ(1, hal_brx_flx_iacl_deinit(handle_, &s));
            EXPECT_TRUE(logged_containing(c.line)) << c.line;
            EXPECT_NE(before, counts()) << "the chip kept the refused object";
            ASSERT_EQ(1, hal_brx_flx_iacl_init(handle_, &s));
            ASSERT_EQ(1, hal_brx_flx_iacl_deinit(handle_, &s));
            // Had the second init made new objects without destroying the kept one, the counts
            // would stay above the starting ones here.
            EXPECT_EQ(before, counts());
        });
    }
}

// Both applications bind at the same point, with types 0 and 4. When the VNI one is bound first,
// the marker has to be inserted ahead of it, not appended.
TEST_F(framework, BindPutsOneOwnersAclsInAppTypeOrderEitherWay)
{
    for (bool vni_first : {false, true}) {
        SCOPED_TRACE(vni_first);
        isolated([&] {
            ASSERT_TRUE(up_with_apps("corvane2"));
            const auto marker = setup_of(kNonDfMarker), vni = setup_of(kQinqVni);
            ASSERT_EQ(1, hal_brx_flx_iacl_init(handle_, &marker));
            ASSERT_EQ(1, hal_brx_flx_iacl_init(handle_, &vni));
            const auto &first = vni_first ? vni : marker;
            const auto &second = vni_first ? marker : vni;
            ASSERT_EQ(1, hal_brx_flx_iacl_bind(handle_, &first));
            ASSERT_EQ(1, hal_brx_flx_iacl_bind(handle_, &second));
            // The expected order is the same in both rounds, since it follows the application type
            // and not the order of the bind calls.
            const std::vector<uint32_t> want = {entry(kNonDfMarker)->data.acl_id, entry(kQinqVni)->data.acl_id};
            EXPECT_EQ(want, group_ids(HAL_BRX_ACL_DIR_RIF_INGRESS));
            // Binding twice logs at information level and succeeds.
            EXPECT_EQ(1, hal_brx_flx_iacl_bind(handle_, &first));

            EXPECT_EQ(1, hal_brx_flx_iacl_unbind(handle_, &marker));
            EXPECT_EQ(std::vector<uint32_t>{entry(kQinqVni)->data.acl_id}, group_ids(HAL_BRX_ACL_DIR_RIF_INGRESS));
            EXPECT_EQ(1, hal_brx_flx_iacl_unbind(handle_, &vni));
            EXPECT_TRUE(group_ids(HAL_BRX_ACL_DIR_RIF_INGRESS).empty());
            // Once the last ACL is out, the owner's slot must be null and not point at an empty
            // list.
            EXPECT_EQ(nullptr, data()->binding[HAL_BRX_ACL_DIR_RIF_INGRESS].owner_lists[0]) << "no list handed";
            // Unbinding again is refused.
            EXPECT_EQ(0, hal_brx_flx_iacl_unbind(handle_, &vni));
        });
    }
}

TEST_F(framework, BindAndUnbindAnswerByState)
{
    isolated([&] {
        ASSERT_TRUE(up_with_apps("corvane2"));
        const auto s = setup_of(kQinqEgress);
        // The packet hash application is not registered on corvane2. For such a key bind, unbind
        // and deinit have nothing to do and answer 1, while init answers 0 because it cannot make
        // anything.
        const hal_brx_flx_iacl_init_setup unknown{{5, 0, 1}, 1, 1};
        EXPECT_EQ(1, hal_brx_flx_iacl_bind(handle_, &unknown)) << "not registered";
        EXPECT_EQ(1, hal_brx_flx_iacl_unbind(handle_, &unknown));
        EXPECT_EQ(1, hal_brx_flx_iacl_deinit(handle_, &unknown));
        EXPECT_EQ(0, hal_brx_flx_iacl_init(handle_, &unknown));
        EXPECT_EQ(0, hal_brx_flx_iacl_bind(handle_, &s)) << "not initialised";
        ASSERT_EQ(1, hal_brx_flx_iacl_init(handle_, &s));
        // An initialised application without an ACL id cannot be bound.
        hal_brx_flx_iacl_entry *e = entry(kQinqEgress);
        // The real id is saved and put back after the refused bind, since the later binds and the
        // group comparison need it.
        const uint32_t acl = e->data.acl_id;
        e->data.acl_id = HAL_BRX_ACL_ID_NONE;
        EXPECT_EQ(0, hal_brx_flx_iacl_bind(handle_, &s));
        EXPECT_TRUE(logged("ERR IACL: acl id is invalid for application l2-qinq-egress|iacl-prologue|egress-all"));
        e->data.acl_id = acl;
        // A refused group write leaves the list without the ACL.
        ASSERT_EQ(0, kq_sim_fault_set("kq_api_acl_group_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_ONCE, 0));
        EXPECT_EQ(0, hal_brx_flx_iacl_bind(handle_, &s));
        EXPECT_FALSE(e->iacl_bound);
        // The refused id must not linger in the list, or a later write of the group could bring in
        // an ACL whose entry says it is not bound.
        EXPECT_EQ(0u, data()->iacl.id_lists[0][HAL_BRX_ACL_DIR_EGRESS].list.count);
        EXPECT_EQ(1, hal_brx_flx_iacl_bind(handle_, &s));
        EXPECT_EQ(std::vector<uint32_t>{acl}, group_ids(HAL_BRX_ACL_DIR_EGRESS));
    });
}

// An unbind whose emptying group write the chip refuses answers failure and
// keeps the ACL bound, in the record and for the ACL core: the group's next
// write (another owner's install, say) keeps it, and the unbind sent again
// takes it out.
TEST_F(framework, AnUnbindRefusedOnItsEmptiedListKeepsTheAclInItsGroup)
{
    isolated([&] {
        ASSERT_TRUE(up_with_apps("corvane2"));
        const auto s = setup_of(kQinqEgress);
        ASSERT_EQ(1, hal_brx_flx_iacl_init(handle_, &s));
        ASSERT_EQ(1, hal_brx_flx_iacl_bind(handle_, &s));
        // Read before the fault is set, so the group can be compared with the id it held while the
        // bind was good.
        const std::vector<uint32_t> bound{entry(kQinqEgress)->data.acl_id};
        ASSERT_EQ(0, kq_sim_fault_set("kq_api_acl_group_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_ONCE, 0));
        EXPECT_EQ(0, hal_brx_flx_iacl_unbind(handle_, &s));
        EXPECT_TRUE(entry(kQinqEgress)->iacl_bound);
        // Has the group written again from the owners' lists. The ACL is still there afterwards
        // only if the failed unbind put its id back in the list.
        EXPECT_EQ(1, hal_brx_acl_id_list_consolidate(handle_, HAL_BRX_ACL_DIR_EGRESS));
        EXPECT_EQ(bound, group_ids(HAL_BRX_ACL_DIR_EGRESS));
        EXPECT_EQ(1, hal_brx_flx_iacl_unbind(handle_, &s));
        EXPECT_TRUE(group_ids(HAL_BRX_ACL_DIR_EGRESS).empty());
        EXPECT_EQ(nullptr, data()->binding[HAL_BRX_ACL_DIR_EGRESS].owner_lists[0]);
    });
}

TEST_F(framework, ResourceCountSlotCountsQinqAcls)
{
    isolated([&] {
        ASSERT_TRUE(up_with_apps("corvane2"));
        testsupport::captured cap;
        FILE *out = cap.out();
        EXPECT_EQ(1, hal_brx::backend_slot<slot::dump_iacl_resource_count>(handle_)(handle_, out));
        // The three QinQ applications are registered on this chip but none has been initialised,
        // so the total is 0: registration alone does not count.
        EXPECT_EQ("\n Total internal ACLs used for QinQ: 0 \n", cap.text());
    });
}

} // namespace
} // namespace iacl_test
