// IP multicast routes: what reaches the chip for (S,G) and (*,G) routes,
// container sharing across routes and port changes, the routes kept in
// software, VXLAN termination routes, the activity poll, the unknown
// multicast trap and the dumps.
#include <hal_route_table.h>
#include <kq_sim_objects.h>

#include "backend/brx/l3/hal_brx_backend_slots_l3.h"
#include "backend/brx/l3/hal_brx_backend_slots_l3mc.h"
#include "backend/brx/core/hal_brx_platform.h"
#include "backend/brx/core/hal_brx_sdk_init_block.h"

#include "tests/mc/mc_fixture.h"

namespace slot = hal_brx::slot;

namespace mc {
namespace {

// Runs multicast routes through the backend and checks two views of the result: the arguments of
// the recorded SDK calls and the objects the simulated chip holds afterwards. Bodies run in
// isolated() and start with up_with_svis(); the route tests then build routes with mroute() and
// pass them to add, del, port_add and port_del, or to a backend slot directly. State carries over
// inside a body through the route's flags and backend_data, the chip's objects and the call log,
// so later steps depend on earlier ones. Refusals come from one-shot faults, which must be armed
// after the setup calls to the same API, or those would use them up.
class l3mc : public mc_switch {};

TEST_F(l3mc, SourceGroupRoutesShareTheirEgressContainer)
{
    isolated([&] {
        up_with_svis();
        hal_mroute *m1 = mroute("10.1.0.9", "232.1.1.1", {11, 12});
        ASSERT_TRUE(add(m1));
        const auto creates = calls_of("kq_api_mc_container_set");
        ASSERT_EQ(1u, creates.size());
        EXPECT_EQ(KQ_ACCESS_CMD_CREATE, call_arg_num(creates[0], "cmd"));
        EXPECT_EQ(KQ_MC_CONTAINER_TYPE_ERIF, call_arg_num(creates[0], "type"));
        EXPECT_EQ(10240u, call_arg_num(creates[0], "min_mtu"));
        EXPECT_EQ(0u, call_arg_num(creates[0], "fid"));
        // The id is assigned at run time, so it is read back once and used below for the route's
        // container argument and for the dump text.
        const uint32_t id = container(m1)->container_id;
        const auto hops = chip_next_hops(id);
        ASSERT_EQ(2u, hops.size());
        for (const auto &h : hops) {
            EXPECT_EQ(KQ_MC_NEXT_HOP_TYPE_VIF, h.type);
            EXPECT_EQ(KQ_ROUTER_VINTERFACE_TYPE_RIF, h.data.vif.type);
        }
        // The order of the next hops is not assumed. Two hops with different RIFs, and both
        // expected RIFs found among them, mean the set is exactly the RIFs of 11 and 12.
        EXPECT_NE(hops[0].data.vif.id.rif, hops[1].data.vif.id.rif);
        for (kq_router_interface_t rif : {rif_of(11), rif_of(12)})
            EXPECT_TRUE(hops[0].data.vif.id.rif == rif || hops[1].data.vif.id.rif == rif);

        const auto adds = calls_of("kq_api_router_mc_route_set");
        ASSERT_EQ(1u, adds.size());
        // An (S,G) route is written with a full source length of 32 and priority 32. The egress
        // count is 0 because the outgoing interfaces are named by the container, not listed in the
        // call.
        const std::map<std::string, unsigned long long> want = {
            {"cmd", KQ_ACCESS_CMD_ADD}, {"source_len", 32}, {"prio", 32},         {"prio_type", 1},
            {"rpf", KQ_MC_RPF_ACTION_TRAP}, {"ttl_cmd", 1}, {"action", KQ_ROUTER_ACTION_FORWARD},
            {"egress_count", 0},        {"container", id},  {"ingress_rif", rif_of(kVlan)}};
        for (const auto &[key, value] : want)
            EXPECT_EQ(value, call_arg_num(adds[0], key)) << key;
        EXPECT_EQ("232.1.1.1", call_arg(adds[0], "group"));
        ASSERT_NE(nullptr, bd(m1));
        // Compared for equality, not tested as a bit: an ordinary route carries no other mark,
        // whereas a termination route adds HAL_BRX_MROUTE_NVE.
        EXPECT_EQ(HAL_BRX_MROUTE_HW_INSTALLED, bd(m1)->flags);
        EXPECT_EQ(rif_of(kVlan), bd(m1)->ingress_rif);
        EXPECT_TRUE(m1->flags & HAL_MROUTE_FLAG_INSTALLED);

        // Equal oifs: the same container; (*,G): source length 0, priority 1.
        hal_mroute *m2 = mroute(nullptr, "232.1.1.2", {12, 11});
        // The oifs are given in reverse order, yet the same container record must come back,
        // because sharing goes by content and not by the order of the list.
        ASSERT_TRUE(add(m2));
        EXPECT_EQ(container(m1), container(m2));
        EXPECT_EQ(2u, container(m1)->ref_count);
        EXPECT_EQ(1u, container_calls(KQ_ACCESS_CMD_CREATE));
        const auto star = calls_of("kq_api_router_mc_route_set").back();
        EXPECT_EQ(0u, call_arg_num(star, "source_len"));
        EXPECT_EQ(1u, call_arg_num(star, "prio"));
        EXPECT_TRUE(add(m2));  // already installed: nothing more
        EXPECT_EQ(2u, route_calls(KQ_ACCESS_CMD_ADD));

        // The dumps read the route and its container back.
        captured dump, port, backend;
        // backend_slot yields the slot's function for this handle, and that function takes the
        // handle again as its own first argument, hence the two pairs of parentheses.
        hal_brx::backend_slot<slot::l3mc_dump>(handle_)(handle_, dump.out(), m1);
        EXPECT_EQ("\t    group-in-hw, activity 0, hw_flags 0x2, iif " + std::to_string(rif_of(kVlan)) + ", container " +
                      std::to_string(id) + "\n",
                  dump.text());
        const hal_if_key k11 = svi_key(kBridge, 11);
        hal_brx::backend_slot<slot::l3mc_port_dump>(handle_)(handle_, port.out(), m1, &k11);
        EXPECT_EQ("\t      port-in-hw, rtr_intf " + std::to_string(rif_of(11)) + "\n", port.text());
        hal_brx::backend_slot<slot::l3mc_backend_dump>(handle_)(handle_, backend.out());
        // One anchor covers both routes, since they ask for the same type, MTU and fid. The two
        // refs are m1 and m2, the two next hops are VLANs 11 and 12.
        EXPECT_NE(std::string::npos, backend.text().find("type: ERIF  min_mtu: 10240  fid:  0  anchor_count: 1\n"));
        EXPECT_NE(std::string::npos, backend.text().find("refs: 2  nexthops: 2"));

        // The last user's delete destroys the container.
        ASSERT_TRUE(del(m1));
        EXPECT_EQ(nullptr, m1->backend_data);
        EXPECT_FALSE(m1->flags & HAL_MROUTE_FLAG_INSTALLED);
        // The count went from 2 to 1 only. A destroy at this point would pull the container from
        // under m2, whose route still names it.
        EXPECT_EQ(0u, container_calls(KQ_ACCESS_CMD_DESTROY));
        ASSERT_TRUE(del(m2));
        EXPECT_EQ(1u, container_calls(KQ_ACCESS_CMD_DESTROY));
        EXPECT_EQ(0u, kq_sim_object_count("mc_route"));
        EXPECT_EQ(0u, kq_sim_object_count("mc_container"));
        EXPECT_TRUE(del(m2));  // not installed: nothing to do
    });
}

// A delete whose egress container the chip will not destroy fails, the route
// out of the chip but keeping its container: the daemon's retry (the add and
// the delete again, or the delete alone) leaves neither behind.
TEST_F(l3mc, ADeleteWhoseContainerStaysKeepsItForTheRetry)
{
    // Both forms of the retry start from a switch brought up anew inside isolated(), so what one
    // leaves behind cannot help or hide the other.
    for (const bool add_again : {true, false}) {
        SCOPED_TRACE(add_again ? "add, then delete again" : "delete again");
        isolated([&] {
            up_with_svis();
            // Taken after bring-up and before the route exists. Comparing the whole picture at the
            // end catches a leftover of another kind too, which counting routes and containers
            // would miss.
            const std::vector<std::string> bare = kq_sim_picture();
            hal_mroute *m = mroute("10.1.0.9", "232.1.1.1", {11, 12});
            ASSERT_TRUE(add(m));
            // Armed after the add, whose create goes through the same API call. The next call to
            // it is the destroy inside del, and the one-shot fault is then spent, so the retry
            // succeeds.
            ASSERT_EQ(0, kq_sim_fault_set("kq_api_mc_container_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_ONCE, 0));
            EXPECT_FALSE(del(m));
            EXPECT_FALSE(hal_brx_l3mc_is_hw_installed(m));
            EXPECT_EQ(0u, kq_sim_object_count("mc_route"));
            // The record must survive the failed delete: it is the only link from the route to the
            // container still in the chip, and the retry needs it to finish.
            ASSERT_TRUE(container(m));
            const uint32_t kept = container(m)->container_id;
            if (add_again) {
                // Clears the log of the first create and the refused destroy, so that the zero
                // below speaks for the second add alone: it reuses the held container and creates
                // none.
                kq_sim_calls_clear();
                ASSERT_TRUE(add(m));
                EXPECT_TRUE(hal_brx_l3mc_is_hw_installed(m));
                EXPECT_EQ(kept, container(m)->container_id);
                EXPECT_EQ(0u, calls_of("kq_api_mc_container_set").size());
            }
            // When the delete is retried alone, the route is already out of the chip and only the
            // container is left to destroy. This must not be taken for a route with nothing to do.
            ASSERT_TRUE(del(m));
            EXPECT_EQ(nullptr, m->backend_data);
            EXPECT_EQ(bare, kq_sim_picture());
        });
    }
}

// Two outcomes are kept apart here. A route of a kind left to software is accepted with no backend
// data, while too many oifs or a table without a router make the add fail.
TEST_F(l3mc, RoutesTheChipCannotForwardStayInSoftware)
{
    isolated([&] {
        up_with_svis();
        const hal_if_key pimreg{7, 1, 0, 0, {}};
        const hal_if_key dummy{HAL_IF_TYPE_L3_ONLY, 3, 0, 0, {}};
        struct refusal {
            const char *what;
            hal_mroute *m;
        };
        hal_mroute *v6 = mroute(nullptr, "ff3e::1", {11});
        hal_mroute *local = mroute(nullptr, "224.0.0.5", {11});
        hal_mroute *pim = mroute(nullptr, "232.2.0.1", {11});
        pim->iif = pimreg;
        hal_mroute *cpu = mroute(nullptr, "232.2.0.2", {11});
        cpu->iif = HAL_CPU_IF_KEY;
        hal_mroute *bad_oif = mroute(nullptr, "232.2.0.3", {11});
        // The route also has the usable oif 11, so one oif that cannot be programmed is enough to
        // keep the whole route out of the chip.
        kestd_mroute_oif_add(bad_oif, &dummy, 0);
        // Only the first element spells out its type; it fixes the element type of the list, which
        // the plain braces after it then take.
        for (const refusal &r : {refusal{"ipv6", v6}, {"link local", local}, {"pimreg iif", pim},
                                 {"cpu iif without 0x4", cpu}, {"oif of type 5", bad_oif}}) {
            SCOPED_TRACE(r.what);
            // Staying in software is a success to the caller. The null backend_data and the clear
            // installed flag are what show that the chip was not given the route.
            EXPECT_TRUE(add(r.m));
            EXPECT_EQ(nullptr, r.m->backend_data);
            EXPECT_FALSE(r.m->flags & HAL_MROUTE_FLAG_INSTALLED);
        }
        EXPECT_EQ(0u, kq_sim_call_count_of("kq_api_router_mc_route_set"));
        EXPECT_EQ(0u, kq_sim_call_count_of("kq_api_mc_container_set"));
        // Only 224.0.0/24 is link local: an (S,G) of 224.0.1.x is forwarded.
        hal_mroute *near_local = mroute("10.9.9.8", "224.0.1.5", {11});
        EXPECT_TRUE(add(near_local));
        EXPECT_TRUE(near_local->flags & HAL_MROUTE_FLAG_INSTALLED);
        EXPECT_EQ(1u, kq_sim_call_count_of("kq_api_router_mc_route_set"));

        // An oif the daemon marked 0x2 is neither validated nor programmed.
        kestd_mroute_oif_add(bad_oif, &dummy, HAL_MROUTE_OIF_FLAG_SKIP);
        EXPECT_TRUE(add(bad_oif));
        ASSERT_NE(nullptr, container(bad_oif));
        EXPECT_EQ(1u, chip_next_hops(container(bad_oif)->container_id).size());

        // 4001 oifs: refused before anything reaches the chip.
        hal_mroute *wide = mroute(nullptr, "232.2.0.4");
        // The keys run from 1000 to 5000 and are all different, which gives 4001 oifs, one more
        // than the limit of 4000.
        for (uint32_t i = 0; i < 4001; ++i) {
            const hal_if_key k{HAL_IF_TYPE_PORT, 1000 + i, 0, 0, {}};
            kestd_mroute_oif_add(wide, &k, 0);
        }
        // Earlier routes in this body were written, so the count is compared with this snapshot
        // and not with zero. It also serves the next case, since the refused route adds no call.
        const size_t before = kq_sim_call_count_of("kq_api_router_mc_route_set");
        EXPECT_FALSE(add(wide));
        EXPECT_TRUE(logged("ERR mroute ports 4001 exceeds 4000"));
        EXPECT_EQ(nullptr, wide->backend_data);
        EXPECT_EQ(before, kq_sim_call_count_of("kq_api_router_mc_route_set"));

        // A table without a VRF has no virtual router to write into.
        const uint32_t no_vrf = 1000 + data()->vrf_capacity;
        hal_mroute *lost = mroute(nullptr, "232.2.0.5", {11}, no_vrf);
        EXPECT_FALSE(add(lost));
        EXPECT_TRUE(logged("ERR Failed to get vrid for table " + std::to_string(no_vrf)));
        EXPECT_EQ(nullptr, lost->backend_data);
        EXPECT_EQ(before, kq_sim_call_count_of("kq_api_router_mc_route_set"));
    });
}

// Policy tables have no virtual router in the chip: their routes are kept in
// software, whatever their number (16 bits and past them), and never written
// into the router whose id a narrowed number would name.
TEST_F(l3mc, PolicyTableRoutesAreKeptWithoutTheChip)
{
    isolated([&] {
        up_with_svis();
        const uint32_t first_policy = 1001 + data()->vrf_capacity;
        uint32_t group = 1;
        // The larger numbers expose a cut to 16 bits: 65536 would become table 0, 65537 table 1,
        // and 65536 + first_policy would become first_policy again.
        for (uint32_t table : {first_policy, 65536u, 65537u, 65536u + first_policy}) {
            SCOPED_TRACE(table);
            const std::string g = "232.9.0." + std::to_string(group++);
            hal_mroute *m = mroute("10.1.0.9", g.c_str(), {11}, table);
            ASSERT_TRUE(add(m));
            EXPECT_EQ(0u, kq_sim_call_count_of("kq_api_router_mc_route_set"));
            EXPECT_EQ(0u, kq_sim_object_count("mc_route"));
            ASSERT_NE(nullptr, bd(m));
            // Unlike the link-local and IPv6 routes kept in software, these get a backend record
            // and the installed flag. The flag therefore does not prove that a route is in the
            // chip; the dump below tells the difference.
            EXPECT_TRUE(m->flags & HAL_MROUTE_FLAG_INSTALLED);
            captured dump;
            hal_brx::backend_slot<slot::l3mc_dump>(handle_)(handle_, dump.out(), m);
            EXPECT_EQ("\t    group-not-in-hw\n", dump.text());
            hal_brx::backend_slot<slot::mroute_hit_bits_poll>(handle_)(handle_);
            // The poll must pass over a route that has no chip entry, as there is no activity bit
            // to read for it.
            EXPECT_EQ(0u, kq_sim_call_count_of("kq_api_router_mc_route_activity_get"));
            ASSERT_TRUE(del(m));
            EXPECT_EQ(nullptr, m->backend_data);
            // The delete releases the record without a chip call: nothing was written, so there is
            // nothing to take out.
            EXPECT_EQ(0u, kq_sim_call_count_of("kq_api_router_mc_route_set"));
        }
        EXPECT_EQ(0u, kq_sim_object_count("mc_container"));
    });
}

TEST_F(l3mc, CpuIncomingInterfaceAndRoutesWithoutEgress)
{
    isolated([&] {
        up_with_svis();
        // Flag 0x4 with the CPU as incoming interface: the don't-care RIF,
        // no RPF check, priority 32; with another interface priority 24.
        hal_mroute *cpu = mroute(nullptr, "232.3.0.1", {11});
        cpu->iif = HAL_CPU_IF_KEY;
        // The flag is what makes the CPU acceptable as incoming interface; without it the same
        // route stays in software.
        cpu->flags |= HAL_MROUTE_FLAG_CPU_IIF;
        ASSERT_TRUE(add(cpu));
        auto last = calls_of("kq_api_router_mc_route_set").back();
        // No single interface can be checked for packets from the CPU, so the don't-care RIF goes
        // together with a disabled RPF check. The two have to change together.
        EXPECT_EQ(hal_brx_get_dont_care_rif(handle_), call_arg_num(last, "ingress_rif"));
        EXPECT_EQ(KQ_MC_RPF_ACTION_DISABLED, call_arg_num(last, "rpf"));
        EXPECT_EQ(32u, call_arg_num(last, "prio"));
        hal_mroute *accepts = mroute("10.0.0.1", "232.3.0.2", {11});
        accepts->flags |= HAL_MROUTE_FLAG_CPU_IIF;
        ASSERT_TRUE(add(accepts));
        last = calls_of("kq_api_router_mc_route_set").back();
        // The flag lowers this (S,G) route from the usual 32 to 24. It still has a real incoming
        // interface, so the RPF check stays on.
        EXPECT_EQ(24u, call_arg_num(last, "prio"));
        EXPECT_EQ(KQ_MC_RPF_ACTION_TRAP, call_arg_num(last, "rpf"));

        // Every oif skipped (the incoming interface itself): no egress at all.
        hal_mroute *none = mroute(nullptr, "232.3.0.3", {kVlan});
        ASSERT_TRUE(add(none));
        last = calls_of("kq_api_router_mc_route_set").back();
        EXPECT_EQ(0u, call_arg_num(last, "container"));
        EXPECT_EQ(0u, call_arg_num(last, "egress_count"));
        // A null container is no sign of failure here. The route is written with container 0 and
        // counts as installed, so code that asks about hardware state must not test the container
        // instead.
        EXPECT_EQ(nullptr, container(none));
        EXPECT_TRUE(hal_brx_l3mc_is_hw_installed(none));

        // An oif without a RIF takes no egress slot.
        hal_mroute *norif = mroute(nullptr, "232.3.0.4", {11});
        // A port key with no router interface behind it. Such an oif is only left out, with a log
        // line, while the L3-only oif in the software test holds back its whole route.
        const hal_if_key port{HAL_IF_TYPE_PORT, 77, 0, 0, {}};
        kestd_mroute_oif_add(norif, &port, 0);
        ASSERT_TRUE(add(norif));
        EXPECT_EQ(1u, chip_next_hops(container(norif)->container_id).size());
        EXPECT_TRUE(logged_containing("has no rif, skipped"));
    });
}

TEST_F(l3mc, PortChangesMoveTheContainerReference)
{
    isolated([&] {
        up_with_svis();
        hal_mroute *a = mroute(nullptr, "232.4.0.1", {11, 12});
        hal_mroute *b = mroute(nullptr, "232.4.0.2", {11});
        ASSERT_TRUE(add(a));
        ASSERT_TRUE(add(b));
        hal_brx_mc_container *ab = container(a);
        // B's id is copied as a number, because the port change below releases B's container and a
        // pointer to its record would no longer be valid.
        const uint32_t b_id = container(b)->container_id;
        ASSERT_NE(ab->container_id, b_id);

        // B's new set maps to A's container: no create, B's old one goes.
        const size_t creates = container_calls(KQ_ACCESS_CMD_CREATE);
        // B goes from {11} to {11,12}, the set A already uses. The shared count rises from 1 to 2
        // and B's former container, now without a user, is destroyed.
        ASSERT_TRUE(port_add(b, 12));
        EXPECT_EQ(creates, container_calls(KQ_ACCESS_CMD_CREATE));
        EXPECT_EQ(ab, container(b));
        EXPECT_EQ(2u, ab->ref_count);
        EXPECT_TRUE(chip_next_hops(b_id).empty());
        // The installed route is edited in place to name the other container, so it is not taken
        // out of the chip and added again.
        EXPECT_EQ(KQ_ACCESS_CMD_EDIT, call_arg_num(calls_of("kq_api_router_mc_route_set").back(), "cmd"));

        // A refused change keeps the old container; the new one goes back.
        ASSERT_EQ(0, kq_sim_fault_set("kq_api_router_mc_route_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_ONCE, 0));
        EXPECT_FALSE(port_del(b, 11));
        EXPECT_TRUE(logged_containing("ERR route cmd EDIT failed: "));
        EXPECT_EQ(ab, container(b));
        EXPECT_EQ(2u, ab->ref_count);
        EXPECT_EQ(1u, kq_sim_object_count("mc_container"));

        // A change to a set of its own: a new container, the shared one kept by A.
        ASSERT_TRUE(port_del(b, 11));
        EXPECT_NE(ab, container(b));
        EXPECT_EQ(1u, ab->ref_count);
        EXPECT_EQ(2u, kq_sim_object_count("mc_container"));
        // A route not installed is added when its oifs allow it.
        ASSERT_TRUE(del(a));
        // The delete above took A out of the chip, so this port change has nothing to edit and
        // adds the route with what is left, {12}. That is B's set, hence the shared container.
        EXPECT_TRUE(port_del(a, 11));
        EXPECT_TRUE(hal_brx_l3mc_is_hw_installed(a));
        EXPECT_EQ(container(a), container(b));
    });
}

TEST_F(l3mc, UpdateMovesTheRouteToItsNewIncomingInterface)
{
    isolated([&] {
        up_with_svis();
        hal_mroute *m = mroute(nullptr, "232.5.0.1", {12});
        ASSERT_TRUE(add(m));
        // Copied before iif is overwritten, since the slot is told both interfaces: the new one in
        // the route and the previous one in this argument.
        const hal_if_key prev = m->iif;
        m->iif = svi_key(kBridge, 11);
        // Starts at 9, a value the slot is not expected to answer, so the 0 checked below must
        // have been written by the slot.
        uint8_t deferred = 9;
        ASSERT_TRUE(hal_brx::backend_slot<slot::l3mc_group_update>(handle_)(handle_, nullptr, m, &prev, 1, &deferred));
        EXPECT_EQ(0, deferred);
        const auto sets = calls_of("kq_api_router_mc_route_set");
        // The first call is the original add. The update then deletes on the old RIF and adds on
        // the new one, as the incoming RIF is part of what identifies the route in the chip.
        ASSERT_EQ(3u, sets.size());
        EXPECT_EQ(KQ_ACCESS_CMD_DELETE, call_arg_num(sets[1], "cmd"));
        EXPECT_EQ(rif_of(kVlan), call_arg_num(sets[1], "ingress_rif"));
        EXPECT_EQ(rif_of(11), call_arg_num(sets[2], "ingress_rif"));
        EXPECT_EQ(1u, kq_sim_object_count("mc_route"));
        // A refused delete leaves the old route in hardware: the update
        // fails instead of answering from the old route's backend data.
        const hal_if_key on_b = m->iif;
        m->iif = svi_key(kBridge, kVlan);
        // The update's first route call is its delete, so that is the call the fault meets.
        ASSERT_EQ(0, kq_sim_fault_set("kq_api_router_mc_route_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_ONCE, 0));
        EXPECT_FALSE(hal_brx::backend_slot<slot::l3mc_group_update>(handle_)(handle_, nullptr, m, &on_b, 1, &deferred));
        // Shows that the fault was used up by this update. Left armed, it would make the following
        // step fail for the wrong reason.
        EXPECT_EQ(0u, kq_sim_faults_unfired());
        EXPECT_EQ(4u, calls_of("kq_api_router_mc_route_set").size()) << "no add after the refused delete";
        EXPECT_NE(nullptr, m->backend_data);
        // Puts back the interface the chip still has for this route, so that the next step starts
        // with the daemon's route and the hardware in agreement.
        m->iif = on_b;
        // Without leave to add, the route waits for the daemon.
        const hal_if_key now = m->iif;
        // The previous and current interfaces are equal here, and the 0 withholds leave to add.
        // The route is deleted and not written again, and deferred tells the caller that the add
        // is still owed.
        ASSERT_FALSE(hal_brx::backend_slot<slot::l3mc_group_update>(handle_)(handle_, nullptr, m, &now, 0, &deferred));
        EXPECT_EQ(1, deferred);
        EXPECT_EQ(nullptr, m->backend_data);
        // The delete half also gives back the container reference. A deferred route holds nothing
        // in the chip while it waits.
        EXPECT_EQ(0u, kq_sim_object_count("mc_container"));
    });
}

TEST_F(l3mc, VxlanTerminationRoutesEgressToTheirUnderlayTunnels)
{
    isolated([&] {
        up_with_svis();
        hal_brx_logging |= HAL_BRX_LOG_L3MC;
        // The tunnel has to be there before the route is added: the add looks for it by group
        // address, and without one it fails, as the orphan below shows.
        ul_tunnel("239.1.1.1", 0x7001);
        hal_mroute *nve = mroute(nullptr, "239.1.1.1", {11});
        nve->flags |= HAL_MROUTE_FLAG_NVE;
        ASSERT_TRUE(add(nve));
        const auto hops = chip_next_hops(container(nve)->container_id);
        // One hop is the RIF of oif 11 and the other is the tunnel, which the route's oif list
        // does not mention. The loop looks for it in either position.
        ASSERT_EQ(2u, hops.size());
        bool tunnel = false;
        for (const auto &h : hops)
            tunnel |= h.data.vif.type == KQ_ROUTER_VINTERFACE_TYPE_VXLAN && h.data.vif.id.tunnel_id == 0x7001;
        EXPECT_TRUE(tunnel);
        EXPECT_EQ(HAL_BRX_MROUTE_HW_INSTALLED | HAL_BRX_MROUTE_NVE, bd(nve)->flags);
        EXPECT_TRUE(hal_brx::backend_slot<slot::l3mc_is_nve>(handle_)(handle_, nullptr, nve));

        // Only the tunnel: an NVE route with no oif still reaches its container.
        hal_mroute *bare = mroute("10.9.9.9", "239.1.1.1");
        bare->flags |= HAL_MROUTE_FLAG_NVE_2;
        ASSERT_TRUE(add(bare));
        EXPECT_EQ(1u, chip_next_hops(container(bare)->container_id).size());

        // No tunnel of its group: not installed.
        hal_mroute *orphan = mroute(nullptr, "239.2.2.2", {11});
        orphan->flags |= HAL_MROUTE_FLAG_NVE;
        // The usable oif 11 does not save this route. Without its tunnel it is refused with false
        // and not quietly kept in software.
        EXPECT_FALSE(add(orphan));
        EXPECT_TRUE(logged_containing("Termination mroute without decap NH"));
        EXPECT_TRUE(logged_containing("no container id retrieved for"));
        EXPECT_EQ(nullptr, orphan->backend_data);
        // An ordinary route with oifs is not concerned.
        hal_mroute *plain = mroute(nullptr, "239.2.2.2", {12}, 5);
        EXPECT_TRUE(add(plain));
        EXPECT_FALSE(hal_brx::backend_slot<slot::l3mc_is_nve>(handle_)(handle_, nullptr, plain));

        // The tunnel goes: its NVE routes leave the hardware.
        EXPECT_FALSE(hal_brx_l3mc_del_from_tunnel_unset(handle_, 0x9999));
        EXPECT_TRUE(hal_brx_l3mc_del_from_tunnel_unset(handle_, 0x7001));
        // The two are nve and bare. The orphan was never installed, and the plain route has no tie
        // to the tunnel, so it stays in hardware.
        EXPECT_TRUE(logged_containing("l3mc_del_from_tunnel_unset: 2 mroute deleted"));
        EXPECT_EQ(nullptr, nve->backend_data);
        EXPECT_EQ(nullptr, bare->backend_data);
        EXPECT_TRUE(hal_brx_l3mc_is_hw_installed(plain));
        // Each delete that answers counts, also of a route no longer installed.
        EXPECT_TRUE(hal_brx_l3mc_del_from_tunnel_unset(handle_, 0x7001));
    });
}

TEST_F(l3mc, ActivityPollSetsTheActiveFlagOfRoutesTrafficHit)
{
    isolated([&] {
        up_with_svis();
        hal_mroute *hit = mroute("10.1.1.1", "232.6.0.1", {11});
        hal_mroute *idle = mroute("10.1.1.1", "232.6.0.2", {11});
        hal_mroute *soft = mroute(nullptr, "224.0.0.9", {11});
        ASSERT_TRUE(add(hit));
        ASSERT_TRUE(add(idle));
        ASSERT_TRUE(add(soft));
        // Set by hand before the poll. The poll has to clear it, so a route without a chip entry
        // cannot keep a stale active mark.
        soft->flags |= HAL_MROUTE_FLAG_ACTIVE;
        hal_brx_l3mc_hw_mroute *hw = new hal_brx_l3mc_hw_mroute;
        // Builds the chip's key and virtual router id from the daemon's route, so that the
        // simulator can mark exactly this entry as hit by traffic.
        ASSERT_TRUE(hal_mroute_new_hw_mroute_get(handle_, hit, hw, KQ_ACCESS_CMD_GET));
        ASSERT_EQ(0, kq_sim_mc_route_activity_set(hw->vrid, &hw->key));
        delete hw;
        hal_brx::backend_slot<slot::mroute_hit_bits_poll>(handle_)(handle_);
        EXPECT_TRUE(hit->flags & HAL_MROUTE_FLAG_ACTIVE);
        EXPECT_FALSE(idle->flags & HAL_MROUTE_FLAG_ACTIVE);
        EXPECT_FALSE(soft->flags & HAL_MROUTE_FLAG_ACTIVE);
        // The read clears the chip's bit: no traffic since, no flag.
        hal_brx::backend_slot<slot::mroute_hit_bits_poll>(handle_)(handle_);
        EXPECT_FALSE(hit->flags & HAL_MROUTE_FLAG_ACTIVE);
    });
}

TEST_F(l3mc, UnknownMulticastIsTrappedOnlyWhenBothSwitchesAreOn)
{
    isolated([&] {
        up_with_svis();
        struct trap_case {
            int ipmc;
            uint8_t enable;
            uint32_t table;
            unsigned long long mc_action;  // ~0: no call
        };
        const uint32_t pbr = 1001 + data()->vrf_capacity;
        const uint32_t no_vrf = 1000 + data()->vrf_capacity;  // the table after the last VRF made
        // Trapping needs both the global switch and the per-call enable; with either one off the
        // action is drop. Table 5 ends up on the default router just as table 0 does, while the
        // last two tables have no router to edit.
        for (const trap_case &c : {trap_case{1, 1, 0, KQ_ROUTER_ACTION_TRAP}, {1, 0, 0, KQ_ROUTER_ACTION_DROP},
                                   {0, 1, 0, KQ_ROUTER_ACTION_DROP}, {1, 1, 5, KQ_ROUTER_ACTION_TRAP},
                                   {1, 1, pbr, ~0ull}, {1, 1, no_vrf, ~0ull}}) {
            SCOPED_TRACE(testing::Message() << "ipmc " << c.ipmc << " enable " << int(c.enable) << " table " << c.table);
            hal_ipmc_enable = c.ipmc;
            const size_t before = kq_sim_call_count_of("kq_api_router_set");
            hal_brx::backend_slot<slot::mroute_unknown_ipmc_enable>(handle_)(handle_, c.enable, c.table);
            const auto sets = calls_of("kq_api_router_set");
            if (c.mc_action == ~0ull) {
                EXPECT_EQ(before, sets.size());
                // With no new call, the last entry in the log belongs to an earlier case, so the
                // checks on it below must be skipped.
                continue;
            }
            ASSERT_EQ(before + 1, sets.size());
            EXPECT_EQ(KQ_ACCESS_CMD_EDIT, call_arg_num(sets.back(), "cmd"));
            EXPECT_EQ(hal_brx_default_vrid(handle_), call_arg_num(sets.back(), "vrid"));
            EXPECT_EQ(c.mc_action, call_arg_num(sets.back(), "mc_action"));
            // This argument follows the global switch alone. With ipmc 1 and enable 0 the router
            // keeps IPv4 multicast on and only the action for unknown groups changes to drop.
            EXPECT_EQ(static_cast<unsigned>(c.ipmc), call_arg_num(sets.back(), "ipv4_mc"));
        }
    });
}

TEST_F(l3mc, LimitsReportTheMulticastAndLabelMaxima)
{
    isolated([&] {
        up_with_svis();
        hal_route_limits limits{};
        hal_brx::backend_slot<slot::route_max_get>(handle_)(handle_, &limits);
        // Entry 28 is compared with the direct function, the slot and the SDK configuration, so a
        // change to the multicast maximum that misses one of them shows up here.
        EXPECT_EQ(hal_brx_l3mc_max_get(handle_), HAL_ROUTE_LIMIT(&limits, 28));
        EXPECT_EQ(hal_brx::backend_slot<slot::l3mc_max_get>(handle_)(handle_), HAL_ROUTE_LIMIT(&limits, 28));
        const hal_brx_platform_sdk_config *cfg = hal_brx_platform_sdk_config_get(handle_);
        EXPECT_EQ(hal_brx::sdk_cfg_get<uint32_t>(cfg, HAL_BRX_SDK_CFG_IPMC_MAX), HAL_ROUTE_LIMIT(&limits, 28));
        EXPECT_EQ(hal_brx::sdk_cfg_get<uint32_t>(cfg, HAL_BRX_SDK_CFG_MPLS_ENTRIES), HAL_ROUTE_LIMIT(&limits, 11));
        // The label maximum in entry 11 must agree with the configured number of MPLS entries,
        // with this global and with the text of the /run/mpls/max node.
        EXPECT_EQ(hal_brx_mpls_max_labels, HAL_ROUTE_LIMIT(&limits, 11));
        EXPECT_EQ(" " + std::to_string(hal_brx_mpls_max_labels) + "\n", kestd::zof_read("/run/mpls/max"));
    });
}

} // namespace
} // namespace mc
