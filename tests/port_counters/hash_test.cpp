// LAG and ECMP hash configuration over four active ports (and a bond when
// a test makes one): the fields and enables each flag set gives, GTP TEID
// hashing through the flex parser, the port and bond walks.
#include <numeric>
#include <string>
#include <vector>

#include <hash_table.h>
#include <kq_api_hash.h>

#include "backend/brx/l2/hal_brx_bond.h"
#include "backend/brx/datapath/hal_brx_datapath.h"
#include "backend/brx/datapath/hal_brx_flex_parser.h"
#include "backend/brx/datapath/hal_brx_hash.h"
#include "backend/brx/interface/hal_brx_if.h"
#include "counters_fixture.h"

namespace counters_test {
namespace {

using ids = std::vector<uint32_t>;

// Both ends are included, so range(30, 37) gives eight ids. The size is unsigned arithmetic, so
// first must not lie above last.
ids range(uint32_t first, uint32_t last)
{
    ids out(last - first + 1);
    std::iota(out.begin(), out.end(), first);
    return out;
}

// Joins the parts in the order given and keeps duplicates. Order matters, because the tests
// compare whole vectors and so pin the sequence of ids as well as their presence.
ids cat(std::initializer_list<ids> parts)
{
    ids out;
    for (const ids &p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// What the simulator holds for one hash kind and one logical id. While set is false nothing was
// found there, and the other members are just their empty defaults.
struct programmed {
    bool set = false;
    kq_port_hash_params_t params{};
    ids enables, fields;
};

// Reads the simulator's record in two calls: the first passes null arrays and learns only the
// parameters and the two counts, the second fills vectors sized from those counts. A non-zero
// status from the first call returns the empty result with set still false, which is how tests
// recognise a port that was passed over.
programmed hash_of(int kind, uint32_t lid)
{
    programmed p;
    uint32_t ne = 0, nf = 0;
    if (kq_sim_port_hash_get(kind, lid, &p.params, nullptr, &ne, nullptr, &nf) != 0)
        return p;
    p.set = true;
    p.enables.resize(ne);
    p.fields.resize(nf);
    kq_sim_port_hash_get(kind, lid, nullptr, p.enables.data(), &ne, p.fields.data(), &nf);
    return p;
}

// The ECMP set the tests take as the built-in one. The reload test holds it to that: it passes no
// set of its own and still expects the fields this one gives.
hal_brx_ecmp_hash_config builtin_ecmp()
{
    hal_brx_ecmp_hash_config e{};
    e.ip_prot = e.sip = e.dip = e.sport = e.dport = e.ip6_label = 1;
    return e;
}

// The LAG counterpart. It adds the MAC addresses, ether type and VLAN id and leaves out the IPv6
// label, so the two built-in sets give different field lists.
hal_brx_lag_hash_config builtin_lag()
{
    hal_brx_lag_hash_config l{};
    l.ip_prot = l.sip = l.dip = l.sport = l.dport = l.smac = l.dmac = l.ether_type = l.vlan_id = 1;
    return l;
}

// The 31 field ids expected for builtin_ecmp(), in the order they are programmed: 7 + 8 + 5 + 8 +
// 3. The order is not numeric, so sorting this list would break the comparisons.
const ids kBuiltinEcmpFields = cat({{18, 54, 10, 11, 12, 13, 22}, range(30, 37), {14, 15, 16, 17, 38}, range(46, 53),
                                    {75, 76, 58}});
// The 15 field ids for builtin_lag(), again in programming order: the id for ip_prot, 18, comes
// last although it is first in the ECMP list.
const ids kBuiltinLagFields = cat({{1, 2}, range(10, 13), range(14, 17), {3, 4, 75, 76, 18}});

// Fixture that runs the hash code against the simulator with a real datapath module and, on
// request, a bond module. Tests hand flag sets to apply() or to another entry point, then read
// back with hash_of() what reached each logical id. The seed and the built-in sets come through
// the datapath module, so it has to be registered before a hash is programmed.
class Hash : public CountersWorld {
protected:
    static constexpr uint32_t kBondLid = 0x20000100;
    // Written into the datapath module's data and expected back in the programmed parameters,
    // which shows where the hash code takes its seed from.
    static constexpr uint32_t kSeed = 0x5eed;

    // The base fixture comes first because the ports and the simulator must exist before they are
    // changed. The ports are then made active, since the port walk passes over a port in another
    // state such as idle.
    void SetUp() override
    {
        CountersWorld::SetUp();
        for (uint32_t hp = 0; hp < kPorts; ++hp)
            kestd_port_state_set(hp, HAL_PORT_STATE_ACTIVE);
        hal_brx_module_new_ctx nctx{nullptr};
        dp_ = hal_brx_datapath_module_new(&nctx);
        ASSERT_NE(nullptr, dp_);
        // Type and name are filled in by hand before the module is registered, as the bond
        // module's are in make_bond().
        dp_->type = HAL_BRX_MODULE_DATAPATH;
        dp_->name = "DATAPATH";
        ASSERT_TRUE(hal_brx_module_set(dp_));
        // The data is fetched through the backend lookup and not through dp_, so this line depends
        // on the registration just above it.
        hal_brx_datapath_module_data_get(nullptr)->hash_seed = kSeed;
        kestd_settings_set_symmetric_hash(1);
    }
    // Undoes the set-up in reverse: the bond module if there is one, then the datapath module,
    // then the base. Each module is unregistered before it is finished, so the backend no longer
    // offers a module that is being torn down.
    void TearDown() override
    {
        // Just the tests that call make_bond() have a bond module; for the others the pointer is
        // still null.
        if (bond_) {
            hal_brx_module_unset(bond_);
            hal_brx_module_ctx fctx{nullptr, bond_};
            hal_brx_bond_module_finish(&fctx);
        }
        hal_brx_module_unset(dp_);
        hal_brx_module_ctx fctx{nullptr, dp_};
        hal_brx_datapath_module_finish(&fctx);
        CountersWorld::TearDown();
    }

    // A bond module with one bond, whose LAG is kBondLid.
    void make_bond()
    {
        hal_brx_module_new_ctx nctx{nullptr};
        bond_ = hal_brx_bond_module_new(&nctx);
        ASSERT_NE(nullptr, bond_);
        bond_->type = HAL_BRX_MODULE_BOND;
        bond_->name = "BOND";
        ASSERT_TRUE(hal_brx_module_set(bond_));
        hal_brx_module_init_ctx ictx{nullptr, bond_, 0, 1};
        ASSERT_EQ(1, hal_brx_bond_module_init(&ictx));
        // The key has to be complete before the record goes into the table, because the table
        // hashes these bytes, and the later delete looks the record up by the same ones.
        bond_ifp_.hal_if.key.type = HAL_IF_TYPE_BOND;
        bond_ifp_.hal_if.key.id = 1;
        bond_ifp_.lid = kBondLid;
        hash_table *t = hal_brx_bond_if_table_get(nullptr);
        ASSERT_NE(nullptr, t);
        // Key and record are both part of a fixture member, so they stay valid until TearDown has
        // finished the bond module.
        ASSERT_TRUE(hash_table_add(t, &bond_ifp_.hal_if.key, sizeof(bond_ifp_.hal_if.key), &bond_ifp_));
    }

    // Sends either set or both. A null pointer leaves that kind of hash untouched, which the two
    // table tests check by counting the other kind's records as zero.
    uint32_t apply(hal_brx_ecmp_hash_config *ecmp, hal_brx_lag_hash_config *lag)
    {
        return hal_brx_hash_config_set_backend(nullptr, ecmp, lag);
    }

    hal_brx_module *dp_ = nullptr;
    hal_brx_module *bond_ = nullptr;
    hal_brx_if_t bond_ifp_{};
};

// Sends each flag set to all ports and compares exact field and enable lists. Nothing is reset
// between rows, so each row also shows that a new set replaces the previous one: the last row has
// no flags and must leave no fields behind.
TEST_F(Hash, ecmp_flag_sets_as_a_table)
{
    struct Case {
        const char *what;
        hal_brx_ecmp_hash_config set;
        ids fields, enables;
    };
    // Starts from an all-zero set and switches on just the flags a row names, so a row's expected
    // lists hold nothing from the built-in set.
    auto only = [](auto setter) {
        hal_brx_ecmp_hash_config e{};
        setter(e);
        return e;
    };
    // The enables grow with the kind of flag. With no flags they are 1 to 7; an L4 port such as
    // sport adds 8 and 9; an inner field adds 1000 to 1006; an inner L4 port brings in 8, 9, 1007
    // and 1008 as well. For example, inner_dport alone gives one field, 1047, but enables 1 to 9
    // and 1000 to 1008.
    const Case cases[] = {
        {"built-in", builtin_ecmp(), kBuiltinEcmpFields, range(1, 9)},
        {"inner_sip alone", only([](auto &e) { e.inner_sip = 1; }),
         cat({range(1003, 1006), {1012}, range(1020, 1027)}), cat({range(1, 7), range(1000, 1006)})},
        {"sport and inner_ip_prot", only([](auto &e) { e.sport = e.inner_ip_prot = 1; }), {75, 1011, 1044},
         cat({range(1, 9), range(1000, 1008)})},
        {"inner_dport raises inner and L4", only([](auto &e) { e.inner_dport = 1; }), {1047},
         cat({range(1, 9), range(1000, 1008)})},
        {"inner_dip and inner_ip6_label", only([](auto &e) { e.inner_dip = e.inner_ip6_label = 1; }),
         cat({range(1007, 1010), {1028}, range(1036, 1043), {1045}}), cat({range(1, 7), range(1000, 1006)})},
        {"ing_intf comes after the inner fields", only([](auto &e) { e.ing_intf = e.inner_sport = 1; }),
         {1046, 1998}, cat({range(1, 9), range(1000, 1008)})},
        {"nothing", hal_brx_ecmp_hash_config{}, {}, range(1, 7)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The row is const and the call takes a pointer to a mutable set, so it gets a copy.
        hal_brx_ecmp_hash_config set = c.set;
        EXPECT_EQ(0u, apply(&set, nullptr));
        for (uint32_t hp = 0; hp < kPorts; ++hp) {
            const programmed p = hash_of(KQ_SIM_PORT_HASH_ECMP, lid(hp));
            // Stops the test here if nothing was programmed, since the comparisons below would
            // otherwise fail against an empty record and hide the cause.
            ASSERT_TRUE(p.set) << hp;
            EXPECT_EQ(c.fields, p.fields) << hp;
            EXPECT_EQ(c.enables, p.enables) << hp;
            EXPECT_EQ(kSeed, p.params.seed);
            // Symmetric hashing was switched on in SetUp through the daemon's setting; it is not
            // part of the flag set.
            EXPECT_EQ(1u, p.params.symmetric);
            EXPECT_EQ(0u, p.params.hash_type);
        }
    }
    EXPECT_EQ(0u, kq_sim_port_hash_count(KQ_SIM_PORT_HASH_LAG)) << "the ECMP set alone leaves the LAG hash alone";
}

// Same scheme as the ECMP table, with one difference in the result: the enables are 1 to 9 in
// every row, even with no flags, so just the field list follows the set.
TEST_F(Hash, lag_flag_sets_as_a_table)
{
    struct Case {
        const char *what;
        hal_brx_lag_hash_config set;
        ids fields;
    };
    hal_brx_lag_hash_config smac_dport{};
    smac_dport.smac = smac_dport.dport = 1;
    const Case cases[] = {
        {"built-in", builtin_lag(), kBuiltinLagFields},
        {"smac and dport", smac_dport, {1, 76}},
        {"nothing", hal_brx_lag_hash_config{}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        hal_brx_lag_hash_config set = c.set;
        EXPECT_EQ(0u, apply(nullptr, &set));
        for (uint32_t hp = 0; hp < kPorts; ++hp) {
            const programmed p = hash_of(KQ_SIM_PORT_HASH_LAG, lid(hp));
            ASSERT_TRUE(p.set) << hp;
            EXPECT_EQ(c.fields, p.fields) << hp;
            EXPECT_EQ(range(1, 9), p.enables) << hp;
            EXPECT_EQ(kSeed, p.params.seed);
        }
    }
    EXPECT_EQ(0u, kq_sim_port_hash_count(KQ_SIM_PORT_HASH_ECMP));
    // None of the rows asks for GTP, so the flex parser must not have been claimed along the way.
    EXPECT_EQ(0, hal_brx_flex_parser_is_used(HAL_BRX_FLEX_PARSER_GTP));
}

// Both hashes ask for the GTP tunnel id at once and share one flex parser. Its register fields are
// appended after the ordinary ones, and the parser has to stay up until neither hash uses it.
TEST_F(Hash, gtp_teid_adds_the_flex_parser_registers)
{
    // Holding these registers changes which ones the parser gets: the fields below are 2022 to
    // 2025, while the bond event test, which reserves none itself, expects 2016 to 2019.
    for (int i = 0; i < 3; ++i)
        gp_reg_reservation.owners[i] = 7;  // registers 0 to 2 held elsewhere
    hal_brx_lag_hash_config lag = builtin_lag();
    lag.gtp_teid = 1;
    hal_brx_ecmp_hash_config ecmp = builtin_ecmp();
    ecmp.gtp_teid = 1;
    EXPECT_EQ(0u, apply(&ecmp, &lag));
    EXPECT_EQ(cat({kBuiltinLagFields, range(2022, 2025)}), hash_of(KQ_SIM_PORT_HASH_LAG, lid(0)).fields);
    EXPECT_EQ(cat({kBuiltinEcmpFields, range(2022, 2025)}), hash_of(KQ_SIM_PORT_HASH_ECMP, lid(3)).fields);
    // Use is recorded per feature, so LAG and ECMP each have their own mark on the same parser.
    EXPECT_EQ(1, hal_brx_flex_parser_config_done(HAL_BRX_FLEX_PARSER_GTP, HAL_BRX_FLEX_PARSER_FEATURE_LAG_HASH));
    EXPECT_EQ(1, hal_brx_flex_parser_config_done(HAL_BRX_FLEX_PARSER_GTP, HAL_BRX_FLEX_PARSER_FEATURE_ECMP_HASH));
    EXPECT_TRUE(logged("port 0x" + hex(lid(0)) + "  LAG hash GPs 6 , 7  "));

    // GTP off again: the fields go, and so does the flex parser
    lag.gtp_teid = ecmp.gtp_teid = 0;
    EXPECT_EQ(0u, apply(&ecmp, &lag));
    EXPECT_EQ(kBuiltinLagFields, hash_of(KQ_SIM_PORT_HASH_LAG, lid(0)).fields);
    EXPECT_EQ(0, hal_brx_flex_parser_is_used(HAL_BRX_FLEX_PARSER_GTP));
    // The check above asks the backend's own bookkeeping; this one asks the simulated chip, so a
    // parser released on paper but left running would show.
    kq_sim_flex_parser_state_t s{};
    kq_sim_flex_parser_state_get(&s);
    EXPECT_EQ(0, s.initialised);
}

// A parser that cannot be set up must not cost the ports their ordinary hash: the call still
// succeeds and programs the built-in fields without the GTP ones. The failure is remembered as
// lack of support.
TEST_F(Hash, gtp_teid_without_a_usable_flex_parser_adds_nothing)
{
    fail("kq_api_flex_parser_fexp_set:12", KQ_STATUS_UNSUPPORTED);
    hal_brx_lag_hash_config lag = builtin_lag();
    lag.gtp_teid = 1;
    EXPECT_EQ(0u, apply(nullptr, &lag));
    EXPECT_EQ(0, hal_brx_is_flex_parser_supported());
    EXPECT_EQ(kBuiltinLagFields, hash_of(KQ_SIM_PORT_HASH_LAG, lid(0)).fields);
    // from now on the feature is not switched on at all
    kq_sim_calls_clear();
    // The call log was cleared just before, so the zero count below covers this second attempt
    // alone.
    EXPECT_EQ(0u, apply(nullptr, &lag));
    EXPECT_EQ(0u, count("kq_api_flex_parser_init_set"));
    EXPECT_EQ(kBuiltinLagFields, hash_of(KQ_SIM_PORT_HASH_LAG, lid(0)).fields);
}

// A bond member gets no hash under its own logical id. The bond's LAG is programmed in its place,
// by a separate walk over the bond table.
TEST_F(Hash, bond_members_are_skipped_and_their_lag_reached_by_the_bond_walk)
{
    make_bond();
    port(1)->flags |= HAL_BRX_PORT_FLAG_BOND_MEMBER;
    hal_brx_ecmp_hash_config ecmp = builtin_ecmp();
    hal_brx_lag_hash_config lag = builtin_lag();
    EXPECT_EQ(0u, apply(&ecmp, &lag));
    EXPECT_FALSE(hash_of(KQ_SIM_PORT_HASH_LAG, lid(1)).set);
    EXPECT_FALSE(hash_of(KQ_SIM_PORT_HASH_ECMP, lid(1)).set);
    EXPECT_EQ(kBuiltinLagFields, hash_of(KQ_SIM_PORT_HASH_LAG, kBondLid).fields);
    EXPECT_EQ(kBuiltinEcmpFields, hash_of(KQ_SIM_PORT_HASH_ECMP, kBondLid).fields);
    // Four calls of each kind: ports 0, 2 and 3 from the port walk, plus one for the bond.
    EXPECT_TRUE(logged("ecmp_hash_called 4  gtp 0  lag_hash_called  4 lag 0 lid 0x20000100 "));
    port(1)->flags = 0;
}

// The port walk gives up at its first failure, while the bond walk runs regardless and its result
// becomes the return value. A port failure can therefore be hidden by a bond that succeeds; then
// the log is where it shows.
TEST_F(Hash, a_failing_port_stops_the_port_walk_but_not_the_bond_walk)
{
    make_bond();
    // Fails the second call alone. Port 0 takes the first, so port 1 meets the fault, ports 2 and
    // 3 are never tried, and the bond's later call succeeds.
    ASSERT_EQ(0, kq_sim_fault_set("kq_api_lag_port_hash_flow_params_set", KQ_STATUS_NO_RESOURCES, KQ_SIM_FAULT_NTH, 2));
    hal_brx_lag_hash_config lag = builtin_lag();
    EXPECT_EQ(0u, apply(nullptr, &lag)) << "the bond's call came last and succeeded";
    EXPECT_TRUE(hash_of(KQ_SIM_PORT_HASH_LAG, lid(0)).set);
    for (uint32_t hp = 1; hp < kPorts; ++hp)
        EXPECT_FALSE(hash_of(KQ_SIM_PORT_HASH_LAG, lid(hp)).set) << hp;
    EXPECT_TRUE(hash_of(KQ_SIM_PORT_HASH_LAG, kBondLid).set);
    // This line prints the logical id as a signed decimal, whereas the one below prints the same
    // id in hex.
    EXPECT_TRUE(logged(std::string("ERR Hash field set failed for port ") + std::to_string(static_cast<int>(lid(1))) +
                       ": " + kq_status_str(KQ_STATUS_NO_RESOURCES)));
    EXPECT_TRUE(logged_containing(std::string("ERR kq_api_lag_port_hash_flow_params_set Failed: [") +
                                  kq_status_str(KQ_STATUS_NO_RESOURCES) + "] port 0x" + hex(lid(1)) + " "));

    // without a bond the failure is the answer
    kq_sim_fault_clear(nullptr);
    // Takes the record out but leaves the bond module registered, so the bond walk finds nothing
    // and cannot overwrite the port walk's status.
    hash_table_delete(hal_brx_bond_if_table_get(nullptr), &bond_ifp_.hal_if.key, sizeof(bond_ifp_.hal_if.key), nullptr);
    fail("kq_api_lag_port_hash_flow_params_set", KQ_STATUS_NO_RESOURCES);
    EXPECT_EQ(static_cast<uint32_t>(KQ_STATUS_NO_RESOURCES), apply(nullptr, &lag));
}

// Three reasons to pass over a port without failing the call: it is not active, it has no port
// record, or it is marked for a warm restart with no saved LAG.
TEST_F(Hash, ports_the_walk_passes_over)
{
    kestd_port_state_set(2, HAL_PORT_STATE_IDLE);
    kestd_port_state_set(kPorts + 1, HAL_PORT_STATE_ACTIVE);  // active, but no port record
    port(3)->issu = 1;                                         // no saved LAG
    hal_brx_lag_hash_config lag = builtin_lag();
    EXPECT_EQ(0u, apply(nullptr, &lag));
    EXPECT_TRUE(hash_of(KQ_SIM_PORT_HASH_LAG, lid(0)).set);
    EXPECT_TRUE(hash_of(KQ_SIM_PORT_HASH_LAG, lid(1)).set);
    EXPECT_FALSE(hash_of(KQ_SIM_PORT_HASH_LAG, lid(2)).set);
    EXPECT_FALSE(hash_of(KQ_SIM_PORT_HASH_LAG, lid(3)).set);
    // Counts records over all logical ids, so the active port without a record is shown to have
    // left no stray entry. Of the four real ports, 0 and 1 remain.
    EXPECT_EQ(2u, kq_sim_port_hash_count(KQ_SIM_PORT_HASH_LAG));
    // Interface names count from one, so swp4 is hal port 3.
    EXPECT_TRUE(logged("ERR ISSU: Skip hash config on LAG corresponding to swp4 during warmboot"));
    port(3)->issu = 0;
}

// Programs one LAG by its logical id; no bond module is needed. The set is read afresh on each
// call, so rewriting the traffic file between calls changes the outcome.
TEST_F(Hash, one_lag_on_bond_events_reads_the_lag_set)
{
    EXPECT_EQ(0u, hal_brx_hash_config_set_for_port(nullptr, kBondLid));
    EXPECT_EQ(kBuiltinLagFields, hash_of(KQ_SIM_PORT_HASH_LAG, kBondLid).fields);
    EXPECT_TRUE(logged("Custom Lag hash config is disabled"));

    // A custom set comes from the traffic file.
    file("/etc/velorin/datapath/traffic.conf",
         "lag_hash_config/enable = true\nlag_hash_config/vlan_id = true\nlag_hash_config/gtp_teid = true\n");
    EXPECT_EQ(0u, hal_brx_hash_config_set_for_port(nullptr, kBondLid));
    // Id 4 is the VLAN id and the other four come from the flex parser. The file's set replaces
    // the built-in one, so nothing else appears.
    EXPECT_EQ((ids{4, 2016, 2017, 2018, 2019}), hash_of(KQ_SIM_PORT_HASH_LAG, kBondLid).fields);
    EXPECT_EQ(1, hal_brx_flex_parser_config_done(HAL_BRX_FLEX_PARSER_GTP, HAL_BRX_FLEX_PARSER_FEATURE_LAG_HASH));

    // GTP off in the file: the LAG's hash leaves the flex parser again; a
    // parser the chip will not take down fails the set, and the set sent
    // again takes it down.
    file("/etc/velorin/datapath/traffic.conf", "lag_hash_config/enable = true\nlag_hash_config/vlan_id = true\n");
    fail("kq_api_flex_parser_deinit_set", KQ_STATUS_ERROR);
    EXPECT_EQ(static_cast<uint32_t>(KQ_STATUS_ERROR), hal_brx_hash_config_set_for_port(nullptr, kBondLid));
    kq_sim_fault_clear(nullptr);
    EXPECT_EQ(0u, hal_brx_hash_config_set_for_port(nullptr, kBondLid));
    EXPECT_EQ((ids{4}), hash_of(KQ_SIM_PORT_HASH_LAG, kBondLid).fields);
    EXPECT_EQ(0, hal_brx_flex_parser_config_done(HAL_BRX_FLEX_PARSER_GTP, HAL_BRX_FLEX_PARSER_FEATURE_LAG_HASH));

    fail("kq_api_lag_port_hash_flow_params_set", KQ_STATUS_ERROR);
    EXPECT_EQ(static_cast<uint32_t>(KQ_STATUS_ERROR), hal_brx_hash_config_set_for_port(nullptr, kBondLid));

    // without the datapath settings there is no set to read
    hal_brx_module_unset(dp_);
    kq_sim_calls_clear();
    EXPECT_EQ(0u, hal_brx_hash_config_set_for_port(nullptr, kBondLid));
    EXPECT_EQ(0u, count("kq_api_lag_port_hash_flow_params_set"));
    // Registered again so that TearDown finds the module in the state it expects.
    ASSERT_TRUE(hal_brx_module_set(dp_));
}

// Covers the other LAG call, which takes no logical id and sends one bit mask for the whole device
// in place of field lists.
TEST_F(Hash, the_global_lag_hash_bitmask)
{
    struct Case {
        const char *what;
        hal_brx_lag_hash_config set;
        uint32_t mask;
    };
    hal_brx_lag_hash_config gtp{};
    gtp.gtp_teid = 1;
    hal_brx_lag_hash_config ports{};
    ports.sport = ports.dport = 1;
    // Bits 1 to 13 make 0x3FFE, that is 2^14 - 2. The two L4 ports are bits 11 and 12, together
    // 0x1800.
    const Case cases[] = {
        {"built-in: bits 1 to 13", builtin_lag(), 0x3FFE},
        {"gtp_teid is l3-proto", gtp, 1u << 13},
        {"the L4 ports", ports, (1u << 11) | (1u << 12)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(0u, hal_brx_lag_hash_config_set_backend(nullptr, &c.set));
        kq_lag_hash_flow_params_t p{};
        ASSERT_EQ(0, kq_sim_lag_hash_flow_params_get(&p));
        EXPECT_EQ(c.mask, p.field_mask);
        EXPECT_EQ(0u, p.hash_type);
        EXPECT_EQ(kSeed, p.seed);
        EXPECT_EQ(1u, p.symmetric);
    }
}

// The reload returns nothing, so a refused ECMP call can be seen only in the log. The first half
// checks that this line is absent when all goes well.
TEST_F(Hash, the_reload_programs_every_port_with_the_datapath_sets)
{
    hal_brx_hash_config_reload(nullptr);
    EXPECT_FALSE(logged_containing("ERR Failed to update ecmp hash configurations"));
    EXPECT_EQ(kBuiltinEcmpFields, hash_of(KQ_SIM_PORT_HASH_ECMP, lid(2)).fields);
    EXPECT_EQ(kBuiltinLagFields, hash_of(KQ_SIM_PORT_HASH_LAG, lid(2)).fields);
    fail("kq_api_router_ecmp_port_hash_params_set", KQ_STATUS_ERROR);
    hal_brx_hash_config_reload(nullptr);
    EXPECT_TRUE(logged("ERR Failed to update ecmp hash configurations"));
}

} // namespace
} // namespace counters_test
