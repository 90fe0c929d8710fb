// Topology of the model (devices with their tree handles and readiness, trees
// with handles the SDK hands out) and the front-panel modules of the board.
#include <kq_api_mgmt.h>
#include <kq_api_topo.h>
#include <kq_sim_topo.h>

#include <array>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "object_table.h"
#include "sdk_call.h"

using namespace kqsdk;

namespace {

// A device record with its readiness kept beside it. ADD leaves ready false, and only
// KQ_ACCESS_CMD_READY turns it on; an EDIT does not touch it.
struct Device {
    kq_topo_device_t rec{};
    bool ready = false;
};

// A tree as the SDK copied it: per neighbour, per node, the port pairs.
struct Node {
    uint8_t peer = 0;
    std::vector<std::pair<uint16_t, uint16_t>> ports;  // local, peer local
};
struct Neigh {
    uint8_t dev = 0;
    uint16_t dirty = 0;
    std::vector<Node> nodes;
};
struct Tree {
    uint16_t qos = 0;
    uint8_t root = 0;
    std::vector<Neigh> neighs;
};

// All state of the topology model in one value, so that a reset can replace it whole. The text
// member backs the string returned by kq_sim_topo_tree_str and must outlive that call.
struct Topo {
    std::map<uint8_t, Device> devices;
    std::map<uint16_t, Tree> trees;
    IdPool handles{1, 0xFFFF};
    std::map<std::pair<uint8_t, uint8_t>, kq_mgmt_phy_module_info_t> modules;  // overrides
    std::string text;
};

Topo &topo()
{
    static auto *t = new Topo;
    return *t;
}

// Assigning a fresh Topo drops devices, trees and module overrides and starts the handle pool
// anew. Strings obtained earlier from kq_sim_topo_tree_str must not be used after it.
[[maybe_unused]] const bool kReset = on_reset([] { topo() = Topo{}; });
[[maybe_unused]] const bool kCalls = calls({"kq_api_topo_device_set", "kq_api_topo_tree_set", "kq_mgmt_phy_module_info_get"});

constexpr std::array<const char *, KQ_DEV_NODE_TYPE_MAX + 1> kNodeTypes{"UNKNOWN", "SPINE", "LEAF", "STANDALONE"};

// Asks whether the device was added, not whether it is ready, so trees can be built over devices
// that have not yet been given KQ_ACCESS_CMD_READY.
bool device_added(uint8_t dev)
{
    return topo().devices.count(dev) != 0;
}

// Checks a tree record and copies it, or answers why not.
kq_status_t tree_copy(const kq_topo_tree_t &in, Tree &out)
{
    // A null array is acceptable when its count is 0, here and at both levels below. A tree
    // without neighbours is therefore valid and copies to an empty list.
    if (in.neigh_num && !in.neigh_arr)
        return KQ_STATUS_PARAM_NULL;
    // The caller's arrays are copied level by level, so the stored tree holds no pointer into
    // memory the caller may free. On an early return out is left partly filled and must be
    // discarded.
    out = Tree{in.tree_qos, in.mc_root_dev_id, {}};
    for (uint16_t i = 0; i < in.neigh_num; ++i) {
        const kq_topo_tree_neigh_t &n = in.neigh_arr[i];
        if (n.node_num && !n.node_arr)
            return KQ_STATUS_PARAM_NULL;
        if (!device_added(n.dev_id))
            return KQ_STATUS_INVALID_DEVICE;
        Neigh copy{n.dev_id, n.dirty, {}};
        for (uint16_t j = 0; j < n.node_num; ++j) {
            const kq_topo_tree_node_t &nd = n.node_arr[j];
            // The two arrays run in parallel: entry k of one pairs with entry k of the other, so
            // both must be present once the count is non-zero. Local ports {1, 2} with peer ports
            // {5, 6} become the pairs 1:5 and 2:6.
            if (nd.local_port_num && (!nd.local_port_arr || !nd.peer_local_port_arr))
                return KQ_STATUS_PARAM_NULL;
            if (!device_added(nd.peer_dev_id))
                return KQ_STATUS_INVALID_DEVICE;
            Node node{nd.peer_dev_id, {}};
            for (uint16_t k = 0; k < nd.local_port_num; ++k)
                node.ports.emplace_back(nd.local_port_arr[k], nd.peer_local_port_arr[k]);
            copy.nodes.push_back(std::move(node));
        }
        out.neighs.push_back(std::move(copy));
    }
    return KQ_STATUS_SUCCESS;
}

// The result can be null, and both users test it before reading the module count or the lanes.
const kqsim::Device *board_dev()
{
    return kqsim::board_device(255);
}

// Picks the type reported for a module without an override from the lane count: 8 or more gives
// OSFP, 2 to 7 gives QSFP, and 1 or 0 gives SFP.
uint32_t default_module_type(uint32_t lanes)
{
    if (lanes >= 8)
        return KQ_MGMT_PHY_MODULE_TYPE_OSFP;
    return lanes >= 2 ? KQ_MGMT_PHY_MODULE_TYPE_QSFP : KQ_MGMT_PHY_MODULE_TYPE_SFP;
}

}  // namespace

extern "C" {

const char *kq_dev_node_type_str(uint32_t node_type)
{
    // Numbers past the end of the table answer "N/A", which differs from the "UNKNOWN" that entry
    // 0 stands for.
    return node_type < kNodeTypes.size() ? kNodeTypes[node_type] : "N/A";
}

kq_status_t kq_api_topo_device_set(kq_api_handle_t handle, kq_access_cmd_t cmd, kq_topo_device_t *device)
{
    Call c("kq_api_topo_device_set");
    c.args("cmd=%d dev=%u handles=%u", static_cast<int>(cmd), device ? device->dev_id : 0,
           device ? device->tree_hndl_num : 0);
    if (device)
        c.record(device, sizeof(*device));
    return api_call(c, handle, [&]() -> kq_status_t {
        if (!device)
            return KQ_STATUS_PARAM_NULL;
        // The count must fit the fixed array in the record. Checking it before the switch protects
        // the EDIT loop, which indexes the array up to that count.
        if (device->tree_hndl_num > KQ_TOPO_TREE_HANDLES_MAX)
            return KQ_STATUS_PARAM_ERROR;
        auto &devs = topo().devices;
        auto it = devs.find(device->dev_id);
        switch (cmd) {
        case KQ_ACCESS_CMD_ADD:
            if (it != devs.end())
                return KQ_STATUS_ENTRY_ALREADY_EXISTS;
            devs[device->dev_id].rec = *device;
            return KQ_STATUS_SUCCESS;
        case KQ_ACCESS_CMD_EDIT:
            if (it == devs.end())
                return KQ_STATUS_ENTRY_NOT_FOUND;
            // Every handle is looked up before anything is written, so an EDIT naming one unknown
            // tree leaves the device's old list whole. Trees must therefore be added before
            // devices are pointed at them.
            for (uint16_t i = 0; i < device->tree_hndl_num; ++i)
                if (!topo().trees.count(device->tree_hndl_arr[i]))
                    return KQ_STATUS_ENTRY_NOT_FOUND;
            // Only the handle list and its length are taken over; other fields in the caller's
            // record are ignored by an EDIT. The whole fixed array is copied, and the length says
            // how many entries count.
            it->second.rec.tree_hndl_num = device->tree_hndl_num;
            std::copy(std::begin(device->tree_hndl_arr), std::end(device->tree_hndl_arr),
                      std::begin(it->second.rec.tree_hndl_arr));
            return KQ_STATUS_SUCCESS;
        case KQ_ACCESS_CMD_READY:
            if (it == devs.end())
                return KQ_STATUS_ENTRY_NOT_FOUND;
            it->second.ready = true;
            return KQ_STATUS_SUCCESS;
        default:
            return KQ_STATUS_CMD_UNSUPPORTED;
        }
    });
}

kq_status_t kq_api_topo_tree_set(kq_api_handle_t handle, kq_access_cmd_t cmd, kq_topo_tree_t *tree)
{
    Call c("kq_api_topo_tree_set");
    c.args("cmd=%d hndl=%u qos=%u root=%u neigh=%u", static_cast<int>(cmd), tree ? tree->tree_hndl : 0,
           tree ? tree->tree_qos : 0, tree ? tree->mc_root_dev_id : 0, tree ? tree->neigh_num : 0);
    if (tree)
        c.record(tree, sizeof(*tree));
    return api_call(c, handle, [&]() -> kq_status_t {
        if (!tree)
            return KQ_STATUS_PARAM_NULL;
        if (cmd != KQ_ACCESS_CMD_ADD && cmd != KQ_ACCESS_CMD_EDIT)
            return KQ_STATUS_CMD_UNSUPPORTED;
        // An EDIT needs a handle given out by an earlier ADD. For an ADD the incoming handle is
        // not consulted, because it is overwritten below.
        if (cmd == KQ_ACCESS_CMD_EDIT && !topo().trees.count(tree->tree_hndl))
            return KQ_STATUS_ENTRY_NOT_FOUND;
        // The tree is built in a local first. If tree_copy fails, the stored tree stays as it was
        // and no handle has been taken from the pool.
        Tree copy;
        if (kq_status_t st = tree_copy(*tree, copy))
            return st;
        if (cmd == KQ_ACCESS_CMD_ADD) {
            uint32_t id = 0;
            if (!topo().handles.alloc(id))
                return KQ_STATUS_NO_RESOURCES;
            // The new handle goes back to the caller through the same record, and the store below
            // then uses that field as its key for ADD and EDIT alike.
            tree->tree_hndl = static_cast<kq_topo_tree_handle_t>(id);
        }
        topo().trees[tree->tree_hndl] = std::move(copy);
        return KQ_STATUS_SUCCESS;
    });
}

kq_status_t kq_mgmt_phy_module_info_get(kq_api_handle_t handle, const kq_mgmt_module_id_t *ids, uint32_t count,
                                        kq_mgmt_phy_module_info_t *info)
{
    Call c("kq_mgmt_phy_module_info_get");
    c.args("count=%u slot=%u module=%u", count, ids ? ids[0].slot_id : 0, ids ? ids[0].module_id : 0);
    return api_call(c, handle, [&]() -> kq_status_t {
        if (!ids || !info)
            return KQ_STATUS_PARAM_NULL;
        const kqsim::Device *d = board_dev();
        if (count == 0 || !d)
            return KQ_STATUS_PARAM_ERROR;
        // All ids are checked before the first result is written, so one bad id fails the whole
        // request with info untouched. Only slot 0 is accepted, and module ids run from 0 to
        // modules - 1.
        for (uint32_t i = 0; i < count; ++i)
            if (ids[i].slot_id != 0 || ids[i].module_id >= d->modules)
                return KQ_STATUS_PARAM_ERROR;
        for (uint32_t i = 0; i < count; ++i) {
            auto it = topo().modules.find({ids[i].slot_id, ids[i].module_id});
            // An override set by kq_sim_module_info_set wins; otherwise the answer is made up from
            // the board's lane count, so each module in range has an answer.
            info[i] = it != topo().modules.end()
                          ? it->second
                          : kq_mgmt_phy_module_info_t{0, default_module_type(d->lanes), d->lanes, 0, 0};
        }
        return KQ_STATUS_SUCCESS;
    });
}

// Either output pointer may be null when the caller wants just the other, or only wants to know if
// the device exists. An unknown device gives -1 and writes nothing.
int kq_sim_topo_device_get(uint8_t dev_id, kq_topo_device_t *device, int *ready)
{
    std::lock_guard lock(kqsim::model_mutex());
    auto it = topo().devices.find(dev_id);
    if (it == topo().devices.end())
        return -1;
    if (device)
        *device = it->second.rec;
    if (ready)
        *ready = it->second.ready ? 1 : 0;
    return 0;
}

size_t kq_sim_topo_tree_count(void)
{
    std::lock_guard lock(kqsim::model_mutex());
    return topo().trees.size();
}

// Renders a stored tree as one line, or returns null for an unknown handle. For example, qos 0,
// root 1 and a neighbour 2 whose node 3 has pairs 1:5 and 2:6 gives "qos=0 root=1
// dev2(dirty=0)->3[1:5,2:6]".
const char *kq_sim_topo_tree_str(uint16_t tree_handle)
{
    std::lock_guard lock(kqsim::model_mutex());
    auto it = topo().trees.find(tree_handle);
    if (it == topo().trees.end())
        return nullptr;
    const Tree &t = it->second;
    std::string s;
    auto add = [&s](const char *fmt, auto... v) {
        // The buffer holds one piece at a time, not the line, so the text can grow with the tree
        // while each formatted piece stays short.
        char buf[64];
        std::snprintf(buf, sizeof buf, fmt, v...);
        s.append(buf);
    };
    add("qos=%u root=%u", t.qos, t.root);
    for (const Neigh &n : t.neighs) {
        add(" dev%u(dirty=%u)", n.dev, n.dirty);
        for (const Node &nd : n.nodes) {
            add("->%u[", nd.peer);
            for (size_t k = 0; k < nd.ports.size(); ++k)
                add("%s%u:%u", k ? "," : "", nd.ports[k].first, nd.ports[k].second);
            s.append("]");
        }
    }
    // The string moves into shared state because the local one dies on return. The next successful
    // call replaces it, so callers must copy the text if they want to keep it.
    topo().text = std::move(s);
    return topo().text.c_str();
}

int kq_sim_module_info_set(uint8_t slot_id, uint8_t module_id, const kq_mgmt_phy_module_info_t *info)
{
    std::lock_guard lock(kqsim::model_mutex());
    const kqsim::Device *d = board_dev();
    // The bounds are those kq_mgmt_phy_module_info_get applies, so an override cannot be stored
    // for a module that call would refuse to read.
    if (!info || !d || slot_id != 0 || module_id >= d->modules)
        return -1;
    topo().modules[{slot_id, module_id}] = *info;
    return 0;
}

}  // extern "C"
