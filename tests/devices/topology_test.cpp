// Topology of the switch configuration document: the one-time parse, the
// registration of each device with the SDK's topology interface, the trees
// that join the devices added so far, and the limits of the tables the file
// indexes.
#include <kestd_log.h>
#include <kq_api_topo.h>
#include <kq_log.h>
#include <kq_sim_topo.h>
#include <scew.h>

#include <cstdio>
#include <map>
#include <optional>
#include <set>

#include "backend/brx/core/hal_brx_device_config_parser.h"
#include "backend/brx/core/hal_brx_topology.h"
#include "devices_fixture.h"

namespace {

using testsupport::call_texts;
using testsupport::log_count;

// ---- document builder ----------------------------------------------------

struct node_x {
    // Written as "peer-dev-id"; the device that owns the enclosing neigh_x is the local end of the
    // link.
    int peer;
    // Each pair becomes one "local-ports" element: {3, 5} gives local-port 3 and peer-local-port
    // 5.
    std::vector<std::pair<int, int>> ports;   // local, peer local
    std::optional<int> len{};                   // "local-port-len" when not the pair count
};
struct neigh_x {
    int dev;
    std::vector<node_x> nodes;
    int dirty = 0;
    // When false the list element is left out, while "node-len" still gives the number of nodes
    // held here.
    bool node_list = true;   // write "tree-node-list"
};
struct tree_x {
    std::vector<neigh_x> neighs;
    int qos = 0;
    int root = 1;
    std::optional<int> len{};   // "tree-len" when not the neighbour count
    // When false "tree-neigh-list" is left out, which fails the whole parse.
    bool neigh_list = true;
};
struct device_x {
    std::string id;   // text, so that out-of-range and odd numbers can be written
    // Written as "device-state". With 0 the device is treated as not being in the file.
    int state = 1;
    // Text rather than a number, so that "banana", "2x" or a value too big for 32 bits can be
    // written.
    std::string node_type = "3";
    // Written as "tree-handle-num", accepted from 0 to 5. It appears as handles= in the recorded
    // call that adds the device.
    int handles = 1;
};

// The value is inserted without escaping. That is what lets calls nest, one element being the
// content of the next, but a plain text with < or & in it would turn into markup.
std::string el(const char *name, const std::string &v)
{
    return std::string("<") + name + ">" + v + "</" + name + ">";
}
std::string el(const char *name, int v)
{
    return el(name, std::to_string(v));
}

// Builds the text from the inside out: port pairs into nodes, nodes into neighbours, neighbours
// into the tree. The counts come from the vectors unless a len is given, so a test can make a
// count disagree with its list.
std::string tree_xml(const tree_x &t)
{
    std::string neighs;
    for (const neigh_x &n : t.neighs) {
        std::string nodes;
        for (const node_x &nd : n.nodes) {
            std::string ports;
            for (auto [l, p] : nd.ports)
                ports += el("local-ports", el("local-port", l) + el("peer-local-port", p));
            // With one port pair and len 3 this writes a local-port-len of 3 over a list that
            // holds one pair.
            nodes += el("tree-node", el("peer-dev-id", nd.peer) +
                                         el("local-port-len", nd.len.value_or(static_cast<int>(nd.ports.size()))) +
                                         el("local-ports-list", ports));
        }
        neighs += el("tree-neigh", el("device-id", n.dev) + el("dirty", n.dirty) +
                                       el("node-len", static_cast<int>(n.nodes.size())) +
                                       (n.node_list ? el("tree-node-list", nodes) : ""));
    }
    return el("tree", el("tree-qos", t.qos) + el("mc-root-device", t.root) +
                          el("tree-len", t.len.value_or(static_cast<int>(t.neighs.size()))) +
                          (t.neigh_list ? el("tree-neigh-list", neighs) : ""));
}

// Trees carry no key in the text. The code under test numbers them by position from 1, so the
// order of the vector decides the index in topo_tree_arr. The two counts are text so that a test
// can write "-1", or "5" over a single tree.
std::string doc(const std::vector<device_x> &devices, const std::vector<tree_x> &trees,
                std::optional<std::string> num_devices = {}, std::optional<std::string> num_trees = {})
{
    std::string body = el("number-of-devices", num_devices.value_or(std::to_string(devices.size()))) +
                       el("number-of-trees", num_trees.value_or(std::to_string(trees.size())));
    for (const device_x &d : devices)
        body += el("device", el("device-number", d.id) + el("device-state", d.state) +
                                 el("node-type", d.node_type) + el("tree-handle-num", d.handles));
    for (const tree_x &t : trees)
        body += tree_xml(t);
    return "<?xml version=\"1.0\"?>" + el("switch-config", body);
}

// Two devices joined by one link each way: swp ports 3 <-> 5.
tree_x pair_tree(int a, int b)
{
    // root keeps its default, so pair_tree(2, 1) still names device 1 as mc-root-device.
    return tree_x{{neigh_x{a, {node_x{b, {{3, 5}}}}}, neigh_x{b, {node_x{a, {{5, 3}}}}}}};
}

// ---- fixture -------------------------------------------------------------

class Topology : public devices_test::DevicesWorld {
protected:
    void SetUp() override
    {
        DevicesWorld::SetUp();
        // The tables and the outcome of the one-time parse outlive a test. Without the reset a
        // test would run on the document, or the parse failure, of the one before.
        hal_brx_topo_reset();
        saved_verb_ = kq_HAL_BRX_verb_level;
    }
    // Undoes what the tests change in globals, then lets the base class finish. Verbosity and
    // trace switches left on would add log lines to later tests.
    void TearDown() override
    {
        hal_brx_device_config_release();
        hal_brx_topo_reset();
        kq_HAL_BRX_verb_level = saved_verb_;
        g_kq_log_module_func_enable = 0;
        lttng_logging = 0;
        DevicesWorld::TearDown();
    }

    // Loads the document as the switch configuration parse leaves it.
    void load(const std::string &xml)
    {
        // Some tests load twice. The old document has to go before the three global pointers are
        // overwritten below.
        hal_brx_device_config_release();
        file("/etc/brx/switch_config.xml", xml);
        // These globals are where the code under test looks for the document. Loading only builds
        // the XML tree; the topology is read from it by the first topo_xml_device_add.
        cfg_parser_p = scew_parser_create();
        scew_parser_ignore_whitespaces(cfg_parser_p, SCEW_TRUE);
        cfg_reader_p = scew_reader_file_create(full("/etc/brx/switch_config.xml").c_str());
        // A failed ASSERT here leaves load only, not the calling test, which then runs on with the
        // failure recorded.
        ASSERT_NE(nullptr, cfg_reader_p);
        cfg_tree_p = scew_parser_load(cfg_parser_p, cfg_reader_p);
        ASSERT_NE(nullptr, cfg_tree_p);
    }

    // Texts of the recorded topology calls in call order, without the other SDK and driver calls.
    // In them cmd=1 is add, cmd=2 edit and cmd=30 ready.
    static std::vector<std::string> topo_calls() { return call_texts("kq_api_topo_"); }

    uint32_t saved_verb_ = 0;
};

TEST_F(Topology, OneDeviceIsAddedAndDeclaredReadyWithoutTrees)
{
    load(doc({{"1"}}, {}));
    // topo_xml_device_add answers 1 for success and 0 for failure.
    EXPECT_EQ(1, topo_xml_device_add(1));
    // With no tree to join there is no edit between the add and the ready call.
    EXPECT_EQ((std::vector<std::string>{"kq_api_topo_device_set(cmd=1 dev=1 handles=1)",
                                        "kq_api_topo_device_set(cmd=30 dev=1 handles=1)"}),
              topo_calls());
    kq_topo_device_t d{};
    int ready = 0;
    ASSERT_EQ(0, kq_sim_topo_device_get(1, &d, &ready));
    EXPECT_EQ(1, ready);
    EXPECT_EQ(3u, d.node_type);
    EXPECT_EQ(0u, kq_sim_topo_tree_count());
    // topo_device_arr is indexed by device ID and holds 1 for a device that is present.
    EXPECT_EQ(1, topo_device_arr[1]);
    EXPECT_EQ(1, topo_device_cnt);
}

TEST_F(Topology, SecondDeviceSetsTheJoiningTreeAndStoresItsHandle)
{
    load(doc({{"1"}, {"2"}}, {pair_tree(1, 2)}));
    ASSERT_EQ(1, topo_xml_device_add(1));
    // Drops device 1's calls, so that the list below holds only what adding device 2 causes.
    kq_sim_calls_clear();
    ASSERT_EQ(1, topo_xml_device_add(2));

    // Indexed by tree key; the first tree of the document has key 1.
    const uint16_t h = topo_tree_arr[1];
    ASSERT_NE(0, h);
    // The order follows from what each call needs: the tree needs both devices registered, the
    // edit needs the handle the tree call returned, and ready comes once the record is complete.
    EXPECT_EQ((std::vector<std::string>{"kq_api_topo_device_set(cmd=1 dev=2 handles=1)",
                                        "kq_api_topo_tree_set(cmd=1 hndl=1 qos=0 root=1 neigh=2)",
                                        "kq_api_topo_device_set(cmd=2 dev=2 handles=1)",
                                        "kq_api_topo_device_set(cmd=30 dev=2 handles=1)"}),
              topo_calls());
    EXPECT_STREQ("qos=0 root=1 dev1(dirty=0)->2[3:5] dev2(dirty=0)->1[5:3]", kq_sim_topo_tree_str(h));
    kq_topo_device_t d{};
    int ready = 0;
    ASSERT_EQ(0, kq_sim_topo_device_get(2, &d, &ready));
    EXPECT_EQ(1, ready);
    EXPECT_EQ(1, d.tree_hndl_num);
    EXPECT_EQ(h, d.tree_hndl_arr[0]);
}

TEST_F(Topology, ATreeSetBeforeIsUpdatedUnderItsHandle)
{
    // the tree joins three devices: the second add creates it, the third edits it
    tree_x t{{neigh_x{1, {node_x{2, {{1, 2}}}, node_x{3, {{3, 4}}}}}, neigh_x{2, {node_x{1, {{2, 1}}}}},
              neigh_x{3, {node_x{1, {{4, 3}}}}}}};
    load(doc({{"1"}, {"2"}, {"3"}}, {t}));
    ASSERT_EQ(1, topo_xml_device_add(1));
    ASSERT_EQ(1, topo_xml_device_add(2));
    const uint16_t h = topo_tree_arr[1];
    // Device 3 is still absent, so both its own neighbour entry and device 1's node pointing to it
    // are left out.
    EXPECT_STREQ("qos=0 root=1 dev1(dirty=0)->2[1:2] dev2(dirty=0)->1[2:1]", kq_sim_topo_tree_str(h));
    kq_sim_calls_clear();
    ASSERT_EQ(1, topo_xml_device_add(3));
    // Call 0 is the add of device 3, call 1 the tree. cmd=2 with the old handle shows an edit
    // instead of a second tree.
    EXPECT_EQ("kq_api_topo_tree_set(cmd=2 hndl=" + std::to_string(h) + " qos=0 root=1 neigh=3)", topo_calls().at(1));
    EXPECT_EQ(h, topo_tree_arr[1]);
    EXPECT_EQ(1u, kq_sim_topo_tree_count());
    EXPECT_STREQ("qos=0 root=1 dev1(dirty=0)->2[1:2]->3[3:4] dev2(dirty=0)->1[2:1] dev3(dirty=0)->1[4:3]",
                 kq_sim_topo_tree_str(h));
}

// Which trees the filter keeps when device 2 joins device 1.
struct filter_case {
    // Becomes part of the test name, so it may hold only letters, digits and underscores.
    const char *name;
    std::vector<tree_x> trees;
    std::vector<int> keys_set;   // tree keys set in the SDK, in order
};

class TopologyFilter : public Topology, public ::testing::WithParamInterface<filter_case> {};

TEST_P(TopologyFilter, SetsOnlyTreesTheNewDeviceJoins)
{
    const filter_case &c = GetParam();
    // Three devices are declared so that a tree may name device 3, which is never added and plays
    // the absent peer.
    load(doc({{"1"}, {"2"}, {"3"}}, c.trees));
    ASSERT_EQ(1, topo_xml_device_add(1));
    ASSERT_EQ(1, topo_xml_device_add(2));
    std::vector<int> set;
    // Keys start at 1, so entry 0 stands for no tree.
    for (int k = 1; k < HAL_BRX_TOPO_TREES_MAX; ++k)
        if (topo_tree_arr[k])
            set.push_back(k);
    EXPECT_EQ(c.keys_set, set);
    EXPECT_EQ(c.keys_set.size(), kq_sim_topo_tree_count());
    kq_topo_device_t d{};
    ASSERT_EQ(0, kq_sim_topo_device_get(2, &d, nullptr));
    // Every tree that was set must also give the new device one handle, and a filtered tree none.
    EXPECT_EQ(c.keys_set.size(), d.tree_hndl_num);
}

// In the last case neighbour 2 of the first tree has no tree-node-list. Unlike a missing
// tree-neigh-list this does not fail the parse, and both trees are set, keys 1 and 2.
INSTANTIATE_TEST_SUITE_P(
    Cases, TopologyFilter,
    ::testing::Values(
        filter_case{"joining_tree_set", {pair_tree(1, 2)}, {1}},
        // device 2 is not in the tree: not set although device 1 is
        filter_case{"new_device_absent", {pair_tree(1, 3)}, {}},
        // every node of the present neighbours points to absent device 3
        filter_case{"peers_all_absent",
                    {tree_x{{neigh_x{1, {node_x{3, {{1, 1}}}}}, neigh_x{2, {node_x{3, {{2, 2}}}}}}}},
                    {}},
        // the second tree is the one joining 1 and 2: its key is 2
        filter_case{"second_tree", {pair_tree(1, 3), pair_tree(2, 1)}, {2}},
        filter_case{"neighbour_without_node_list",
                    {tree_x{{neigh_x{1, {node_x{2, {{1, 1}}}}}, neigh_x{2, {node_x{1, {{1, 1}}}}, 0, false}}},
                     pair_tree(1, 2)},
                    {1, 2}}),
    [](const ::testing::TestParamInfo<filter_case> &i) { return std::string(i.param.name); });

TEST_F(Topology, ANeighbourWhosePeersAreAbsentIsDroppedFromTheTree)
{
    // The entries to drop are not last: neighbour 3 stands between 1 and 2, and in neighbour 2 the
    // node for device 3 precedes the one for device 1. The entries that stay must close up over
    // the gaps.
    tree_x t{{neigh_x{1, {node_x{2, {{1, 2}}}}}, neigh_x{3, {node_x{1, {{9, 9}}}}}, neigh_x{2, {node_x{3, {{7, 7}}}, node_x{1, {{2, 1}}}}}}};
    load(doc({{"1"}, {"2"}, {"3"}}, {t}));
    ASSERT_EQ(1, topo_xml_device_add(1));
    ASSERT_EQ(1, topo_xml_device_add(2));
    EXPECT_STREQ("qos=0 root=1 dev1(dirty=0)->2[1:2] dev2(dirty=0)->1[2:1]", kq_sim_topo_tree_str(topo_tree_arr[1]));
}

TEST_F(Topology, ListsShorterThanTheirCountAreCutToWhatTheyHold)
{
    // The counts below promise more than the lists hold. The read-back must show just the listed
    // entries, with no empty neighbours or 0:0 port pairs filling up to the count.
    tree_x t = pair_tree(1, 2);
    t.len = 4;                        // two neighbours listed
    t.neighs[0].nodes[0].len = 3;     // one port pair listed
    load(doc({{"1"}, {"2"}, {"7", 0}}, {t}, "3", "5"));   // three devices, one disabled; one tree of five
    ASSERT_EQ(1, topo_xml_device_add(1));
    ASSERT_EQ(1, topo_xml_device_add(2));
    EXPECT_STREQ("qos=0 root=1 dev1(dirty=0)->2[3:5] dev2(dirty=0)->1[5:3]", kq_sim_topo_tree_str(topo_tree_arr[1]));
    // Device 7 is listed but has state 0, so the add reports it as not found.
    EXPECT_EQ(0, topo_xml_device_add(7));
    EXPECT_EQ(1u, log_count("ERR Device ID 7 NOT found in the XML file"));
}

TEST_F(Topology, RefusesADeviceAddedTwiceOrLeftOut)
{
    load(doc({{"1"}, {"4", 0}}, {}));
    ASSERT_EQ(1, topo_xml_device_add(1));
    // The second add is refused by the presence flag the first one set.
    EXPECT_EQ(0, topo_xml_device_add(1));
    EXPECT_EQ(1u, log_count("ERR Device ID already added"));
    EXPECT_EQ(0, topo_xml_device_add(4));
    EXPECT_EQ(1u, log_count("ERR Device ID 4 NOT found in the XML file"));
    // A refused device must not be marked present, or later trees would count it as a peer.
    EXPECT_EQ(0, topo_device_arr[4]);
}

TEST_F(Topology, AFailedParseFailsThisAndEveryLaterAdd)
{
    tree_x t = pair_tree(1, 2);
    // The tree still has its tree-len of 2 but no list to go with it.
    t.neigh_list = false;
    load(doc({{"1"}, {"2"}}, {t}));
    EXPECT_EQ(0, topo_xml_device_add(1));
    EXPECT_EQ(1u, log_count("ERR Error parsing tree neigh list section"));
    EXPECT_EQ(1u, log_count("ERR Failed in  topo_xml_params_get, error: 7"));
    // a good document now does not help: the parse ran once and failed
    load(doc({{"1"}, {"2"}}, {pair_tree(1, 2)}));
    EXPECT_EQ(0, topo_xml_device_add(2));
    // The log is not cleared in between, so the count of two is one line for each failed add.
    EXPECT_EQ(2u, log_count("ERR ERROR: Fail to extract data from XML file"));
    EXPECT_TRUE(topo_calls().empty());
}

TEST_F(Topology, RequiredCountsMissingFailTheParse)
{
    // The first document lacks the number of trees; the second has a number-of-devices element
    // without content. Each gives two lines, one from the parse step and one from its caller.
    const struct {
        const char *counts;
        const char *what;
        const char *fetch;
    } cases[] = {
        {"<number-of-devices>1</number-of-devices>", "ERR Error parsing number of trees",
         "ERR Failed to fetch number of trees in file , error: 7"},
        {"<number-of-trees>0</number-of-trees><number-of-devices/>", "ERR Error parsing number of devices",
         "ERR Failed to fetch number of devices in file , error: 7"},
    };
    for (const auto &c : cases) {
        // Without this reset the second case would fail on the remembered failure of the first and
        // never read its own document.
        hal_brx_topo_reset();
        // Cleared so that the counts of one below apply to this case alone.
        kestd_log_clear();
        load(std::string("<?xml version=\"1.0\"?><switch-config>") + c.counts + "</switch-config>");
        EXPECT_EQ(0, topo_xml_device_add(1)) << c.what;
        EXPECT_EQ(1u, log_count(c.what)) << c.what;
        EXPECT_EQ(1u, log_count(c.fetch)) << c.fetch;
    }
}

// Numbers of the file that index our tables, beyond them.
struct range_case {
    const char *name;
    std::string xml;
    // The whole log line expected, including the offending value and the accepted range.
    const char *message;
};

class TopologyRange : public Topology, public ::testing::WithParamInterface<range_case> {};

TEST_P(TopologyRange, AreRefusedBeforeAnyTableIsWritten)
{
    load(GetParam().xml);
    // Device 1 is the one added although the bad number often belongs to another entry: one value
    // out of range refuses the whole document.
    EXPECT_EQ(0, topo_xml_device_add(1));
    EXPECT_EQ(1u, log_count(GetParam().message)) << GetParam().message;
    EXPECT_EQ(1u, log_count("ERR ERROR: Fail to extract data from XML file"));
    EXPECT_TRUE(topo_calls().empty());
    // Checks the whole table, so neither the requested device nor a stray index may have been
    // marked.
    for (uint8_t v : topo_device_arr)
        EXPECT_EQ(0, v);
}

// The neighbour is the valid device 1, so only the peer number can be out of range.
tree_x peer_tree(int peer)
{
    return tree_x{{neigh_x{1, {node_x{peer, {{1, 1}}}}}}};
}

// The counterpart of peer_tree: the peer is the valid device 1 and the neighbour's own number
// varies.
tree_x neigh_tree(int dev)
{
    return tree_x{{neigh_x{dev, {node_x{1, {{1, 1}}}}}}};
}

// Most numeric cases sit just past a limit: device 55 after 54, 54 trees after 53, 6 handles after
// 5. The node type 4294967298 is 2^32 + 2 and would pass as 2 if cut to 32 bits; "2x" would pass
// as 2 if the parse stopped at the first non-digit. The long text has 40 characters, of which the
// message shows 32.
INSTANTIATE_TEST_SUITE_P(
    Cases, TopologyRange,
    ::testing::Values(
        range_case{"device_id_55", doc({{"1"}, {"55"}}, {}), "ERR Device ID 55 out of range (0 to 54)"},
        // 300 would pass as 44 if it were cut to a byte first
        range_case{"device_id_300", doc({{"1"}, {"300"}}, {}), "ERR Device ID 300 out of range (0 to 54)"},
        range_case{"device_id_negative", doc({{"-1"}, {"1"}}, {}), "ERR Device ID -1 out of range (0 to 54)"},
        range_case{"neighbour_id", doc({{"1"}}, {neigh_tree(60)}),
                   "ERR Tree neighbour device ID 60 out of range (0 to 54)"},
        range_case{"peer_id", doc({{"1"}}, {peer_tree(299)}), "ERR Peer device ID 299 out of range (0 to 54)"},
        range_case{"trees_54", doc({{"1"}}, {}, std::nullopt, "54"), "ERR Number of trees 54 out of range (0 to 53)"},
        range_case{"trees_negative", doc({{"1"}}, {}, std::nullopt, "-2"),
                   "ERR Number of trees -2 out of range (0 to 53)"},
        range_case{"tree_handles_6", doc({device_x{"1", 1, "3", 6}}, {}),
                   "ERR Device ID 1: tree-handle-num 6 out of range (0 to 5)"},
        // the node type is one the SDK knows, written as a number
        range_case{"node_type_negative", doc({device_x{"1", 1, "-7"}}, {}),
                   "ERR Device ID 1: node-type \"-7\" is no node type (0 to 3)"},
        range_case{"node_type_word", doc({device_x{"1", 1, "banana"}}, {}),
                   "ERR Device ID 1: node-type \"banana\" is no node type (0 to 3)"},
        range_case{"node_type_4", doc({device_x{"1", 1, "4"}}, {}),
                   "ERR Device ID 1: node-type \"4\" is no node type (0 to 3)"},
        range_case{"node_type_trailing", doc({device_x{"1", 1, "2x"}}, {}),
                   "ERR Device ID 1: node-type \"2x\" is no node type (0 to 3)"},
        range_case{"node_type_huge", doc({device_x{"1", 1, "4294967298"}}, {}),
                   "ERR Device ID 1: node-type \"4294967298\" is no node type (0 to 3)"},
        // a long text is shown by its first 32 bytes
        range_case{"node_type_long", doc({device_x{"1", 1, "1234567890123456789012345678901234567890"}}, {}),
                   "ERR Device ID 1: node-type \"12345678901234567890123456789012\" is no node type (0 to 3)"},
        range_case{"devices_negative", doc({{"1"}}, {}, "-1"), "ERR Number of devices -1 out of range"}),
    [](const ::testing::TestParamInfo<range_case> &i) { return std::string(i.param.name); });

TEST_F(Topology, RefusesADeviceIdBeyondTheDeviceTable)
{
    // The document is valid here; the number out of range comes from the caller.
    load(doc({{"1"}}, {}));
    EXPECT_EQ(0, topo_xml_device_add(55));
    EXPECT_EQ(1u, log_count("ERR Device ID 55 out of range (0 to 54)"));
    EXPECT_EQ(0, topo_xml_device_add(255));
    EXPECT_EQ(0, topo_device_cnt);
    // Refusing an ID is not remembered as a parse failure, so a valid device can still be added.
    EXPECT_EQ(1, topo_xml_device_add(1));
}

TEST_F(Topology, RefusesADeviceInMoreTreesThanItsRecordHolds)
{
    // Six copies of one tree are six trees with keys 1 to 6, and device 2 joins all of them.
    std::vector<tree_x> trees(6, pair_tree(1, 2));
    load(doc({{"1"}, {"2"}}, trees));
    ASSERT_EQ(1, topo_xml_device_add(1));
    kq_sim_calls_clear();
    EXPECT_EQ(0, topo_xml_device_add(2));
    EXPECT_EQ(1u, log_count("ERR Device ID 2 is in 6 trees, more than 5 tree handles"));
    // The trees are counted before the first is set. The SDK has the new device but no tree, and
    // no handle is stored.
    EXPECT_EQ((std::vector<std::string>{"kq_api_topo_device_set(cmd=1 dev=2 handles=1)"}), topo_calls());
    for (uint16_t h : topo_tree_arr)
        EXPECT_EQ(0, h);
}

TEST_F(Topology, FiveTreesFitTheRecord)
{
    // Five is the most a device record holds, the accepted side of the limit tested above.
    std::vector<tree_x> trees(5, pair_tree(1, 2));
    load(doc({{"1"}, {"2"}}, trees));
    ASSERT_EQ(1, topo_xml_device_add(1));
    ASSERT_EQ(1, topo_xml_device_add(2));
    kq_topo_device_t d{};
    ASSERT_EQ(0, kq_sim_topo_device_get(2, &d, nullptr));
    ASSERT_EQ(5, d.tree_hndl_num);
    // Handles are stored in key order: key 1 goes to slot 0 and key 5 to slot 4.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(topo_tree_arr[i + 1], d.tree_hndl_arr[i]);
}

// SDK failures: which call fails, and the line that says so.
struct sdk_fault_case {
    const char *name;
    const char *target;
    // Which call to the target fails, counted from the moment the fault is set.
    uint32_t nth;
    std::string message;
};

class TopologySdkFault : public Topology, public ::testing::WithParamInterface<sdk_fault_case> {};

TEST_P(TopologySdkFault, FailsTheAddWithItsMessage)
{
    const sdk_fault_case &c = GetParam();
    load(doc({{"1"}, {"2"}}, {pair_tree(1, 2)}));
    // Device 1 goes in before the fault is set, so its own two calls to kq_api_topo_device_set do
    // not use up the count.
    ASSERT_EQ(1, topo_xml_device_add(1));
    ASSERT_EQ(0, kq_sim_fault_set(c.target, KQ_STATUS_NO_RESOURCES, KQ_SIM_FAULT_NTH, c.nth));
    EXPECT_EQ(0, topo_xml_device_add(2));
    EXPECT_EQ(1u, log_count(c.message.c_str())) << c.message;
    // the device counts as present even so
    EXPECT_EQ(1, topo_device_arr[2]);
}

// Adding device 2 calls kq_api_topo_device_set three times, to add, edit and declare ready, so nth
// 1, 2 and 3 pick these steps. The tree call is a function of its own and fails on its first use.
INSTANTIATE_TEST_SUITE_P(
    Cases, TopologySdkFault,
    ::testing::Values(
        sdk_fault_case{"add", "kq_api_topo_device_set", 1,
                       "ERR Failed to add device 2 to the SDK (kq_api_topo_device_set)"},
        sdk_fault_case{"tree", "kq_api_topo_tree_set", 1, "ERR ERROR: Fail to add topo tree"},
        sdk_fault_case{"update", "kq_api_topo_device_set", 2, "ERR ERROR: Failed kq_api_topo_device_set"},
        sdk_fault_case{"ready", "kq_api_topo_device_set", 3,
                       std::string("ERR Failed to set topo device ready for device 2: ") +
                           kq_status_str(KQ_STATUS_NO_RESOURCES)}),
    [](const ::testing::TestParamInfo<sdk_fault_case> &i) { return std::string(i.param.name); });

TEST_F(Topology, WarmStartBracketsEachCallWithTheFirstAddReversed)
{
    // Switches the add to the warm start path, in which each topology call is enclosed by two
    // access control calls to the driver.
    issu_start = 1;
    load(doc({{"1"}, {"2"}}, {pair_tree(1, 2)}));
    ASSERT_EQ(1, topo_xml_device_add(1));
    // The prefix "k" matches both the kq_ calls and the kqd_ driver calls, so their order relative
    // to each other is kept.
    auto first = call_texts("k");
    // The add is enclosed by access 2 then 1, the ready call by 1 then 2.
    EXPECT_EQ((std::vector<std::string>{"kqd_dpt_set_access_control(dev=1 access=2)",
                                        "kq_api_topo_device_set(cmd=1 dev=1 handles=1)",
                                        "kqd_dpt_set_access_control(dev=1 access=1)",
                                        "kqd_dpt_set_access_control(dev=1 access=1)",
                                        "kq_api_topo_device_set(cmd=30 dev=1 handles=1)",
                                        "kqd_dpt_set_access_control(dev=1 access=2)"}),
              first);
    // device 2 is not on the board: the driver refuses, the add goes on
    kq_sim_calls_clear();
    ASSERT_EQ(1, topo_xml_device_add(2));
    std::vector<std::string> access;
    // Shortens each text to what matters for the order. A driver call ending in "access=2)"
    // becomes "2", its last character but one; an SDK call is cut at the bracket to its name.
    for (const std::string &s : call_texts("k"))
        access.push_back(s.rfind("kqd_", 0) == 0 ? s.substr(s.size() - 2, 1) : s.substr(0, s.find('(')));
    // Again only the device add runs 2 then 1; the tree, the edit and the ready call run 1 then 2.
    EXPECT_EQ((std::vector<std::string>{"2", "kq_api_topo_device_set", "1", "1", "kq_api_topo_tree_set", "2", "1",
                                        "kq_api_topo_device_set", "2", "1", "kq_api_topo_device_set", "2"}),
              access);
    // Four SDK calls with two driver calls around each give eight refusals.
    EXPECT_EQ(8u, log_count("ERR failed to set access control in user space DPT, for device 2. error: "));
}

TEST_F(Topology, ColdStartMakesNoDriverCalls)
{
    load(doc({{"1"}, {"2"}}, {pair_tree(1, 2)}));
    ASSERT_EQ(1, topo_xml_device_add(1));
    ASSERT_EQ(1, topo_xml_device_add(2));
    // Even with a tree to set, no call with the driver's prefix may be recorded.
    EXPECT_TRUE(call_texts("kqd_").empty());
}

TEST_F(Topology, SdkApiTraceRecordsEverySetCall)
{
    // The test turns on both switches, the logging flag and the one for SDK set calls.
    lttng_logging = 1;
    kestd_tracelog_sdk_set_api_enable(1);
    load(doc({{"1"}, {"2"}}, {pair_tree(1, 2)}));
    ASSERT_EQ(1, topo_xml_device_add(1));
    ASSERT_EQ(1, topo_xml_device_add(2));
    // In these records 146 is kq_api_topo_device_set and 147 is kq_api_topo_tree_set. Both devices
    // are added and declared ready, hence two of each line; the tree and the edit happen for
    // device 2 alone.
    for (const char *line : {"sdk api 146 cmd 1 status 0", "sdk api 146 cmd 30 status 0"})
        EXPECT_EQ(2u, kestd_log_find(KESTD_CAT_sdk_api, -1, line)) << line;
    EXPECT_EQ(1u, kestd_log_find(KESTD_CAT_sdk_api, -1, "sdk api 147 cmd 1 status 0"));
    EXPECT_EQ(1u, kestd_log_find(KESTD_CAT_sdk_api, -1, "sdk api 146 cmd 2 status 0"));
    // TearDown does not reset this switch, so the test does it.
    kestd_tracelog_sdk_set_api_enable(0);
}

// The trace record carries the position of the SDK call itself: the add, the
// update and the ready call are three places of the device add.
TEST_F(Topology, SdkApiTraceNamesTheCallSite)
{
    lttng_logging = 1;
    kestd_tracelog_sdk_set_api_enable(1);
    // TearDown does not restore the log level either; it is saved here and put back once the
    // devices are added.
    const int saved_level = _min_log_level;
    _min_log_level = 4;
    // The position of a call is read from the written log text, so the log goes to a temporary
    // file, which is deleted when it is closed.
    FILE *stream = std::tmpfile();
    ASSERT_NE(nullptr, stream);
    kestd_log_set_stream(stream);
    load(doc({{"1"}, {"2"}}, {pair_tree(1, 2)}));
    ASSERT_EQ(1, topo_xml_device_add(1));
    ASSERT_EQ(1, topo_xml_device_add(2));
    // The log goes back to stderr before the file is read, so later lines cannot mix into it.
    kestd_log_set_stream(stderr);
    kestd_tracelog_sdk_set_api_enable(0);
    _min_log_level = saved_level;

    // "<date> hal_brx_topology.cpp:<line> sdk api <id> cmd <cmd> status 0"
    std::map<std::string, std::set<std::string>> where;   // "id cmd" -> positions
    std::rewind(stream);
    char buf[512];
    while (std::fgets(buf, sizeof(buf), stream)) {
        const std::string line(buf);
        const size_t api = line.find(" sdk api ");
        if (api == std::string::npos)
            continue;
        // The position is the word just before " sdk api ". The search starts left of that match
        // and finds the blank in front of the word, so "D hal_brx_topology.cpp:120 sdk api 146"
        // gives "hal_brx_topology.cpp:120".
        const size_t pos = line.rfind(' ', api - 1);
        ASSERT_NE(std::string::npos, pos) << line;
        unsigned id = 0, cmd = 0;
        ASSERT_EQ(2, std::sscanf(line.c_str() + api, " sdk api %u cmd %u", &id, &cmd)) << line;
        where[std::to_string(id) + " " + std::to_string(cmd)].insert(line.substr(pos + 1, api - pos - 1));
    }
    std::fclose(stream);
    std::set<std::string> all;
    for (const char *call : {"146 1", "147 1", "146 2", "146 30"}) {
        // A call that was never traced yields an empty set and stops here, before begin() is
        // dereferenced. More than one entry would mean the same call was traced from several
        // places.
        ASSERT_EQ(1u, where[call].size()) << call;
        // rfind with position 0 tests whether the text starts with the file name.
        EXPECT_EQ(0u, where[call].begin()->rfind("hal_brx_topology.cpp:", 0)) << *where[call].begin();
        all.insert(*where[call].begin());
    }
    // A shared wrapper that logged its own line for the three device calls would leave fewer than
    // four positions.
    EXPECT_EQ(4u, all.size()) << "each call traced from its own line";
}

TEST_F(Topology, FunctionTraceFollowsTheSdkVerbosity)
{
    load(doc({{"1"}, {"2"}}, {}));
    g_kq_log_module_func_enable = 1;
    // One below the level that writes function traces: 4 must leave the buffer empty, 5 must fill
    // it.
    kq_HAL_BRX_verb_level = 4;
    ASSERT_EQ(1, topo_xml_device_add(1));
    EXPECT_EQ(0u, kq_sim_trace_cbuff_count());

    kq_HAL_BRX_verb_level = 5;
    ASSERT_EQ(1, topo_xml_device_add(2));
    // Copied into strings so that the first and last line can be examined.
    std::vector<std::string> lines;
    for (size_t i = 0; i < kq_sim_trace_cbuff_count(); ++i)
        lines.emplace_back(kq_sim_trace_cbuff_line(i));
    // front() and back() need at least one line, so an empty trace has to stop the test here.
    ASSERT_FALSE(lines.empty());
    // The outermost function must write the first and the last line, with the traces of the
    // functions it calls in between.
    EXPECT_NE(std::string::npos, lines.front().find("[DEBUG  ] [HAL_BRX] - topo_xml_device_add["));
    EXPECT_NE(std::string::npos, lines.front().find("]: topo_xml_device_add - entered \n"));
    EXPECT_NE(std::string::npos, lines.back().find("]: topo_xml_device_add - left \n"));

    // a failed add writes no exit lines of its own
    const size_t before = kq_sim_trace_cbuff_count();
    // Device 2 is already present, so this add fails. The scan starts at the old count because the
    // earlier successful add did write its "left" line.
    ASSERT_EQ(0, topo_xml_device_add(2));
    for (size_t i = before; i < kq_sim_trace_cbuff_count(); ++i)
        EXPECT_EQ(std::string::npos, std::string(kq_sim_trace_cbuff_line(i)).find("topo_xml_device_add - left"));
}

}  // namespace
