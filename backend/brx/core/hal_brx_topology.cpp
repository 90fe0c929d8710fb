/*
 * The switch topology: parse of the "device" and "tree" elements of the
 * switch configuration document into a parse database (once per process),
 * and the registration of each device with the SDK, with the trees that join
 * it to the devices added before.
 *
 * Everything the file says that indexes a table of ours is range-checked
 * first: device ids index topo_device_arr, tree keys topo_tree_arr, and a
 * device record has room for KQ_TOPO_TREE_HANDLES_MAX tree handles.  Lists
 * shorter than their announced count are cut to what they hold, so nothing
 * unfilled is ever passed on as data.
 */
#include "hal_brx_topology.h"
#include "hal_brx_reset.h"

#include <algorithm>
#include <bitset>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include <hal_core.h>
#include <kestd_log.h>
#include <kq_log.h>
#include <kqd.h>

#include "hal_brx_device_config_parser.h"
#include "hal_brx_log.h"
#include "hal_brx_platform_kqd.h"
#include "sdkwrapper/hal_brx_sdk_call.h"
#include "utils/hal_brx_alloc.h"
#include "utils/hal_brx_file.h"
#include "hal_brx_status.h"

// Set before the one parse starts, whatever its outcome, and cleared only by hal_brx_topo_reset.
uint8_t topo_xml_db_fl;
// The number the document announces, which may be larger than the number of records kept in db.
int32_t __device_count;
// Announced number of trees. It sizes both the parsed tree array and the output array in
// topo_xml_device_add, so db.tree_filled must not exceed it.
int32_t topo_tree_count;
// Moves together with topo_device_arr: it equals the number of entries set there. A value above 1
// is what makes an add look at the trees.
uint8_t topo_device_cnt;
// Holds 1 for each device added and not forgotten, by device id. The tree filter reads it as its
// list of present devices.
uint8_t topo_device_arr[HAL_BRX_TOPO_DEVICES_MAX];
// Maps a parsed tree's key, its position in the document plus 1, to the handle in use with the
// SDK. 0 means that the tree has not been set yet, so the next use is an add and not an edit.
uint16_t topo_tree_arr[HAL_BRX_TOPO_TREES_MAX];

namespace {

// The parse database.
struct parse_db {
    kq_topo_device_t *devices = nullptr;
    // Only the records below this count are valid. A slot at or above it may hold leftovers of a
    // skipped device.
    uint32_t device_filled = 0;
    kq_topo_tree_t *trees = nullptr;
    uint32_t tree_filled = 0;
    uint32_t status = HAL_BRX_TOPO_ST_OK;   // of the one parse, answered again later
};
parse_db db;

// The devices whose record the SDK took from an add of this process: an
// add that failed after it leaves the record there, and the next bring-up's
// add finds it.
std::bitset<HAL_BRX_TOPO_DEVICES_MAX> sdk_holds;

// Entry and exit lines of the SDK's function trace.
class func_trace {
public:
    // The object lives as long as the traced function's scope, so the exit line comes out on each
    // return path without a call there.
    func_trace(const char *func, int line) : func_(func), line_(line) { emit("entered"); }
    ~func_trace()
    {
        if (leave_)
            emit("left");
    }
    func_trace(const func_trace &) = delete;
    func_trace &operator=(const func_trace &) = delete;
    // Whether the exit lines are written when the function returns.
    void leave_lines(bool on) { leave_ = on; }

private:
    void emit(const char *what) const
    {
        if (g_kq_log_module_func_enable == 0 || kq_HAL_BRX_verb_level < 5)
            return;
        // The first letter of what tells the two cases apart, so the only texts that work here are
        // "entered" and "left".
        if (what[0] == 'e') {
            kq_log(31, "HAL_BRX", "%s[%d]- %s: %s - entered \n", __FILE__, line_, func_, func_);
            kq_trace_cbuff_log("[%s] [%s] - %s[%d]: %s - entered \n", "DEBUG  ", "HAL_BRX", func_, line_, func_);
        } else {
            kq_log(31, "HAL_BRX", "%s[%d]- %s: %s - left \n", __FILE__, line_, func_, func_);
            kq_trace_cbuff_log("[%s] [%s] - %s[%d]: %s - left \n", "DEBUG  ", "HAL_BRX", func_, line_, func_);
        }
    }
    const char *func_;
    int line_;
    bool leave_ = true;
};
// A macro, so that __func__ and __LINE__ are those of the traced function. The variable name
// trace_ is relied on by topo_xml_device_add, which switches the exit lines off and on through it.
#define TOPO_FUNC_TRACE() func_trace trace_(__func__, __LINE__)

// The trace record names the function and line that made the call.
struct call_site {
    const char *func;
    int line;
};
#define TOPO_CALL_SITE call_site{__func__, __LINE__}

// The guard stays alive until the function returns, so both the SDK call and its trace record run
// under it. The trace is written on failure as well, and the SDK's status goes back unchanged for
// the caller to judge.
HAL_BRX_NODISCARD kq_status_t device_set(call_site at, uint8_t dev_id, kq_access_cmd_t cmd, kq_topo_device_t *rec)
{
    // The first add opens the device the other way round.
    const bool add = cmd == KQ_ACCESS_CMD_ADD;
    hal_brx::issu_access_guard guard(dev_id, add ? KQD_ACCESS_CONTROL_READ_WRITE : KQD_ACCESS_CONTROL_READ_ONLY,
                                     add ? KQD_ACCESS_CONTROL_READ_ONLY : KQD_ACCESS_CONTROL_READ_WRITE);
    const kq_status_t st = kq_api_topo_device_set(brx_handle, cmd, rec);
    hal_brx::sdk_api_trace(__FILE__, at.func, at.line, hal_brx::sdk_api::topo_device_set, cmd, st);
    return st;
}

// The tree is passed by pointer because the caller reads tree_hndl back after the call and keeps
// it for later edits.
HAL_BRX_NODISCARD kq_status_t tree_set(call_site at, uint8_t dev_id, kq_access_cmd_t cmd, kq_topo_tree_t *tree)
{
    hal_brx::issu_access_guard guard(dev_id);
    const kq_status_t st = kq_api_topo_tree_set(brx_handle, cmd, tree);
    hal_brx::sdk_api_trace(__FILE__, at.func, at.line, hal_brx::sdk_api::topo_tree_set, cmd, st);
    return st;
}

// n zeroed entries; nullptr only when n entries were wanted and none came.
template <class T>
T *alloc_array(size_t n)
{
    // calloc may answer nullptr for a size of 0, which would look like a failure. Asking for at
    // least one entry keeps nullptr meaning out of memory, so an announced length of 0 is
    // accepted.
    return static_cast<T *>(HAL_BRX_TRY_CALLOC(n ? n : 1, sizeof(T)));
}

// A child's number as atoi reads it; 0 when absent or empty.
long child_number(const scew_element *parent, const char *name, bool *present = nullptr)
{
    // strtol stops at the first character that is no digit: "12x" gives 12 and "x" gives 0.
    // *present tells only that there was text, not that it was a number.
    const scew_element *el = scew_element_by_name(parent, name);
    const char *text = el ? scew_element_contents(el) : nullptr;
    if (present)
        *present = text != nullptr;
    return text ? std::strtol(text, nullptr, 10) : 0;
}

// A child's text, nullptr when absent or empty.
const char *child_text(const scew_element *parent, const char *name)
{
    const scew_element *el = scew_element_by_name(parent, name);
    return el ? scew_element_contents(el) : nullptr;
}

// A file's text as a log line can show it: its first 32 bytes, each byte
// that is not printable written \xNN.
std::string shown(const char *text)
{
    // text must not be nullptr, since a string_view cannot be built from one.
    return hal_brx::printable(std::string_view(text).substr(0, 32));
}

// A child's text as a whole decimal number from 0 to max (blanks around it
// are no part of it); absent or empty gives 0.  False for anything else, which atoi would take as some other
// number (text as 0, "-7" as a value the SDK does not know).
bool child_number_within(const scew_element *parent, const char *name, long max, long *out)
{
    const char *text = child_text(parent, name);
    *out = 0;
    if (!text)
        return true;
    std::string_view digits(text);
    const size_t first = digits.find_first_not_of(" \t\r\n");
    // Text made only of blanks counts as empty, so it succeeds with 0.
    if (first == std::string_view::npos)
        return true;
    // Cuts the blanks at both ends: for " 3\n" first is 1 and the last digit is at 1, giving a
    // length of 1. A blank between digits stays and is refused below.
    digits = digits.substr(first, digits.find_last_not_of(" \t\r\n") + 1 - first);
    long v = 0;
    for (const char c : digits) {
        // Testing v against max before the next digit is added keeps long digit strings from
        // overflowing. With max 3, "12" leaves the loop as 12 and fails the last test, while "123"
        // fails here at its third digit. In the first case *out already holds 12, so callers must
        // not use it after a false.
        if (c < '0' || c > '9' || v > max)
            return false;
        v = v * 10 + (c - '0');
    }
    *out = v;
    return v <= max;
}

// The children of one name, in document order, freed on scope exit.
class child_list {
public:
    // A null parent gives an empty list, so callers can pass the result of a lookup directly and
    // an absent list element simply yields no children.
    child_list(const scew_element *parent, const char *name)
        : list_(parent ? scew_element_list_by_name(parent, name) : nullptr)
    {
    }
    // Frees the list only; the elements still belong to the configuration tree.
    ~child_list()
    {
        if (list_)
            scew_list_free(list_);
    }
    child_list(const child_list &) = delete;
    child_list &operator=(const child_list &) = delete;

    template <class F>
    void each(F f) const   // f(element) returns false to stop
    {
        for (scew_list *it = list_; it; it = scew_list_next(it))
            if (!f(static_cast<scew_element *>(scew_list_data(it))))
                return;
    }

    // Walks the whole list on each call, so keep the result when it is needed inside a loop.
    size_t size() const
    {
        size_t n = 0;
        for (scew_list *it = list_; it; it = scew_list_next(it))
            ++n;
        return n;
    }

private:
    scew_list *list_;
};

// Takes a long so that the number is tested before it is narrowed to uint8_t. After narrowing, 256
// would pass as device 0.
bool device_id_ok(long id)
{
    return id >= 0 && id < HAL_BRX_TOPO_DEVICES_MAX;
}

scew_element *config_root()
{
    return cfg_tree_p ? scew_tree_root(cfg_tree_p) : nullptr;
}

// *count is written only when the number is present and in range, so a failed call leaves the
// caller's old value. With no configuration loaded the answer is HAL_BRX_TOPO_ST_NOMEM, the same
// as for a null count.
uint32_t parse_count(const char *element, const char *what, int32_t *count, long max)
{
    scew_element *root = config_root();
    if (!count || !root)
        return HAL_BRX_TOPO_ST_NOMEM;
    bool present = false;
    const long n = child_number(root, element, &present);
    if (!present) {
        HAL_BRX_ERR("ERR Error parsing number of %s", what);
        return HAL_BRX_TOPO_ST_MISSING;
    }
    if (n < 0 || n > max) {
        HAL_BRX_ERR("ERR Number of %s %ld out of range (0 to %ld)", what, n, max);
        return HAL_BRX_TOPO_ST_RANGE;
    }
    *count = static_cast<int32_t>(n);
    return HAL_BRX_TOPO_ST_OK;
}

// Serves both the parse database and the filter's output, as both own their port arrays. Clearing
// the pointers and the count makes a second call harmless.
void node_free(kq_topo_tree_node_t &n)
{
    std::free(n.local_port_arr);
    std::free(n.peer_local_port_arr);
    n.local_port_arr = n.peer_local_port_arr = nullptr;
    n.local_port_num = 0;
}

void neigh_free(kq_topo_tree_neigh_t &n)
{
    for (uint16_t j = 0; n.node_arr && j < n.node_num; ++j)
        node_free(n.node_arr[j]);
    std::free(n.node_arr);
    n.node_arr = nullptr;
    n.node_num = 0;
}

// Copies one node of the parse database into the filter's output.
uint32_t node_copy(const kq_topo_tree_node_t &in, kq_topo_tree_node_t &out)
{
    // The port count stays 0 until both arrays are filled, so a failure cannot leave a count
    // without data behind it.
    out.peer_dev_id = in.peer_dev_id;
    out.local_port_num = 0;
    out.peer_local_port_arr = alloc_array<uint16_t>(in.local_port_num);
    if (!out.peer_local_port_arr) {
        HAL_BRX_ERR("ERR Failed to allocate memory for node peer local portarray");
        return HAL_BRX_TOPO_ST_FILTER_NOMEM;
    }
    out.local_port_arr = alloc_array<uint16_t>(in.local_port_num);
    if (!out.local_port_arr) {
        HAL_BRX_ERR("ERR Failed to allocate memory for node local portarray");
        // The caller counts a node only after this copy succeeds, so freeing the neighbour would
        // not reach this array. It has to be released here.
        std::free(out.peer_local_port_arr);
        out.peer_local_port_arr = nullptr;
        return HAL_BRX_TOPO_ST_FILTER_NOMEM;
    }
    std::memcpy(out.peer_local_port_arr, in.peer_local_port_arr, in.local_port_num * sizeof(uint16_t));
    std::memcpy(out.local_port_arr, in.local_port_arr, in.local_port_num * sizeof(uint16_t));
    out.local_port_num = in.local_port_num;
    return HAL_BRX_TOPO_ST_OK;
}

// Builds output tree `out` from parsed tree `in`: its present neighbours
// that have a present peer.  *found: dev_id is a present neighbour;
// *retained: a neighbour was kept.
HAL_BRX_NODISCARD uint32_t tree_filter_one(const kq_topo_tree_t &in, const uint8_t *present, uint8_t dev_id, kq_topo_tree_t &out,
                         bool *found, bool *retained)
{
    // First pass: the number of present neighbours is an upper limit for the output array.
    // Neighbours dropped later for want of a present peer leave slots at its end unused. The ids
    // index present without a check because the parse has already refused those out of range.
    uint16_t present_neighs = 0;
    for (uint16_t i = 0; i < in.neigh_num; ++i)
        present_neighs += present[in.neigh_arr[i].dev_id] ? 1 : 0;
    out.neigh_num = 0;
    out.neigh_arr = alloc_array<kq_topo_tree_neigh_t>(present_neighs);
    if (!out.neigh_arr) {
        HAL_BRX_ERR("ERR Failed to allocate memory for tree neigh array");
        return HAL_BRX_TOPO_ST_FILTER_NOMEM;
    }
    out.tree_qos = in.tree_qos;
    out.mc_root_dev_id = in.mc_root_dev_id;

    for (uint16_t i = 0; i < in.neigh_num; ++i) {
        const kq_topo_tree_neigh_t &n = in.neigh_arr[i];
        if (!present[n.dev_id])
            continue;
        // Set before the peers are looked at, so dev_id counts as found even when its own entry is
        // then dropped. With devices 1 and 2 present and dev_id 2, take neighbour 1 with peers 2
        // and 3, and neighbour 2 with peer 3. Neighbour 1 is kept with one node, neighbour 2 is
        // dropped, and both flags end up true.
        if (n.dev_id == dev_id)
            *found = true;
        // Filled in before it is known whether the neighbour stays. The slot is counted only
        // further down, so a dropped entry is overwritten by the next one.
        kq_topo_tree_neigh_t &o = out.neigh_arr[out.neigh_num];
        o.dev_id = n.dev_id;
        o.dirty = n.dirty;
        uint16_t nodes = 0;
        for (uint16_t j = 0; j < n.node_num; ++j)
            nodes += present[n.node_arr[j].peer_dev_id] ? 1 : 0;
        if (nodes == 0)
            continue;   // not retained: the next one takes its place
        *retained = true;
        o.node_arr = alloc_array<kq_topo_tree_node_t>(nodes);
        if (!o.node_arr) {
            HAL_BRX_ERR("ERR Failed to allocate memory for tree node array");
            return HAL_BRX_TOPO_ST_FILTER_NOMEM;
        }
        // Must come before the nodes are copied: topo_tree_free_mem walks neigh_num entries, and a
        // node_copy failure would otherwise leak node_arr and the nodes already copied.
        ++out.neigh_num;   // owned by out from here on, freed with it
        for (uint16_t j = 0; j < n.node_num; ++j) {
            if (!present[n.node_arr[j].peer_dev_id])
                continue;
            if (uint32_t st = node_copy(n.node_arr[j], o.node_arr[o.node_num]))
                return st;
            ++o.node_num;
        }
    }
    return HAL_BRX_TOPO_ST_OK;
}

// Clears the handle, root and other fields as well as the memory, so that the next parsed tree can
// be built in the same slot from a clean start.
void tree_release(kq_topo_tree_t &t)
{
    topo_tree_free_mem(&t, 1);
    t = kq_topo_tree_t{};
}

}  // namespace

extern "C" {

// The limit is one below the table size because tree keys run from 1 to the count and index
// topo_tree_arr directly, entry 0 being unused.
uint32_t __parse_tree_count_section(int32_t *count)
{
    TOPO_FUNC_TRACE();
    return parse_count("number-of-trees", "trees", count, HAL_BRX_TOPO_TREES_MAX - 1);
}

// Needs no tight limit, because __topo_eth_device_params_get allocates for the smaller of this
// number and the device elements found.
uint32_t __parse_device_count_section(int32_t *count)
{
    TOPO_FUNC_TRACE();
    return parse_count("number-of-devices", "devices", count, INT32_MAX);
}

// On failure, the arrays already allocated stay in the node. The neighbour parser has counted the
// node by then, so they are freed with the parse database.
uint32_t __parse_eth_tree_node_params_section(kq_topo_tree_node_t *node, scew_element *element)
{
    TOPO_FUNC_TRACE();
    if (!node || !element)
        return HAL_BRX_TOPO_ST_NOMEM;
    const long peer = child_number(element, "peer-dev-id");
    if (!device_id_ok(peer)) {
        HAL_BRX_ERR("ERR Peer device ID %ld out of range (0 to %d)", peer, HAL_BRX_TOPO_DEVICES_MAX - 1);
        return HAL_BRX_TOPO_ST_RANGE;
    }
    // Sizes both port arrays, while local_port_num counts the pairs really read. With a length of
    // 4 and two pairs the count ends at 2; with a length of 1 the walk stops before the second
    // pair.
    const auto len = static_cast<uint16_t>(child_number(element, "local-port-len"));
    node->peer_local_port_arr = alloc_array<uint16_t>(len);
    if (!node->peer_local_port_arr) {
        HAL_BRX_ERR("ERR Failed to allocate memory for peer local port array");
        return HAL_BRX_TOPO_ST_NOMEM;
    }
    node->local_port_arr = alloc_array<uint16_t>(len);
    if (!node->local_port_arr) {
        HAL_BRX_ERR("ERR Failed to allocate memory for local port array");
        return HAL_BRX_TOPO_ST_NOMEM;
    }
    node->peer_dev_id = static_cast<uint8_t>(peer);
    node->local_port_num = 0;
    child_list(scew_element_by_name(element, "local-ports-list"), "local-ports").each([&](scew_element *pair) {
        if (node->local_port_num >= len)
            return false;
        // A pair that lacks one of its ports still takes a slot, and the missing side keeps the 0
        // from the allocation. The two arrays thus stay matched by index.
        bool present = false;
        const long peer_port = child_number(pair, "peer-local-port", &present);
        if (present)
            node->peer_local_port_arr[node->local_port_num] = static_cast<uint16_t>(peer_port);
        const long local_port = child_number(pair, "local-port", &present);
        if (present)
            node->local_port_arr[node->local_port_num] = static_cast<uint16_t>(local_port);
        ++node->local_port_num;
        return true;
    });
    return HAL_BRX_TOPO_ST_OK;
}

uint32_t __parse_eth_tree_neigh_params_section(kq_topo_tree_neigh_t *neigh, scew_element *element)
{
    TOPO_FUNC_TRACE();
    if (!neigh || !element)
        return HAL_BRX_TOPO_ST_NOMEM;
    const long dev = child_number(element, "device-id");
    if (!device_id_ok(dev)) {
        HAL_BRX_ERR("ERR Tree neighbour device ID %ld out of range (0 to %d)", dev, HAL_BRX_TOPO_DEVICES_MAX - 1);
        return HAL_BRX_TOPO_ST_RANGE;
    }
    const auto dirty = static_cast<uint16_t>(child_number(element, "dirty"));
    const auto len = static_cast<uint16_t>(child_number(element, "node-len"));
    neigh->node_arr = alloc_array<kq_topo_tree_node_t>(len);
    if (!neigh->node_arr) {
        HAL_BRX_ERR("ERR Failed to allocate memory for tree node array");
        return HAL_BRX_TOPO_ST_NOMEM;
    }
    neigh->dev_id = static_cast<uint8_t>(dev);
    neigh->dirty = dirty;
    neigh->node_num = 0;
    // The callback can only say whether to go on, so the status travels out through this variable.
    // The first failing node ends the walk and its status is returned.
    uint32_t st = HAL_BRX_TOPO_ST_OK;
    child_list(scew_element_by_name(element, "tree-node-list"), "tree-node").each([&](scew_element *node) {
        if (neigh->node_num >= len)
            return false;
        // counted before it is parsed, so a partly built node is freed with the neighbour
        st = __parse_eth_tree_node_params_section(&neigh->node_arr[neigh->node_num++], node);
        if (st != HAL_BRX_TOPO_ST_OK) {
            HAL_BRX_ERR("ERR failed to parse tree node params , [error: %d] , exit...", st);
            return false;
        }
        return true;
    });
    return st;
}

// Unlike the node and port lists, a missing tree-neigh-list is an error here, while a list that is
// present but empty is accepted. What has been allocated by then stays in the tree and is freed by
// hal_brx_topo_reset.
uint32_t __parse_eth_tree_params_section(kq_topo_tree_t *tree, scew_element *element)
{
    TOPO_FUNC_TRACE();
    if (!tree || !element)
        return HAL_BRX_TOPO_ST_NOMEM;
    const auto len = static_cast<uint16_t>(child_number(element, "tree-len"));
    const auto root = static_cast<uint8_t>(child_number(element, "mc-root-device"));
    const auto qos = static_cast<uint16_t>(child_number(element, "tree-qos"));
    tree->neigh_arr = alloc_array<kq_topo_tree_neigh_t>(len);
    if (!tree->neigh_arr) {
        HAL_BRX_ERR("ERR Failed to allocate memory for tree neigh arrayn");
        return HAL_BRX_TOPO_ST_NOMEM;
    }
    tree->mc_root_dev_id = root;
    tree->neigh_num = 0;
    tree->tree_qos = qos;
    scew_element *list = scew_element_by_name(element, "tree-neigh-list");
    if (!list) {
        HAL_BRX_ERR("ERR Error parsing tree neigh list section");
        return HAL_BRX_TOPO_ST_MISSING;
    }
    uint32_t st = HAL_BRX_TOPO_ST_OK;
    child_list(list, "tree-neigh").each([&](scew_element *neigh) {
        if (tree->neigh_num >= len)
            return false;
        // Counted before it is parsed, so that a neighbour that fails halfway is still reached
        // when the tree is freed.
        st = __parse_eth_tree_neigh_params_section(&tree->neigh_arr[tree->neigh_num++], neigh);
        if (st != HAL_BRX_TOPO_ST_OK) {
            HAL_BRX_ERR("ERR failed to parse tree neigh params , [error: %d] , exit...", st);
            return false;
        }
        return true;
    });
    return st;
}

// A device-state of 0 marks an entry to be skipped: its numbers are not checked, and the caller
// reuses the slot. For other states the id, handle count and node type are checked before the
// record is written, so a refused device leaves it untouched.
uint32_t __topo_parse_eth_device_params_section(kq_topo_device_t *device, scew_element *element,
                                                uint32_t *device_state)
{
    TOPO_FUNC_TRACE();
    if (!device || !element || !device_state)
        return HAL_BRX_TOPO_ST_NOMEM;
    const long id = child_number(element, "device-number");
    *device_state = static_cast<uint32_t>(child_number(element, "device-state"));
    const long handles = child_number(element, "tree-handle-num");
    if (*device_state != 0 && !device_id_ok(id)) {
        HAL_BRX_ERR("ERR Device ID %ld out of range (0 to %d)", id, HAL_BRX_TOPO_DEVICES_MAX - 1);
        return HAL_BRX_TOPO_ST_RANGE;
    }
    if (*device_state != 0 && (handles < 0 || handles > KQ_TOPO_TREE_HANDLES_MAX)) {
        HAL_BRX_ERR("ERR Device ID %ld: tree-handle-num %ld out of range (0 to %d)", id, handles,
                    KQ_TOPO_TREE_HANDLES_MAX);
        return HAL_BRX_TOPO_ST_RANGE;
    }
    long node_type = 0;
    if (*device_state != 0 && !child_number_within(element, "node-type", KQ_DEV_NODE_TYPE_MAX, &node_type)) {
        // child_text cannot be nullptr here, because child_number_within accepts an absent or
        // empty node type.
        const std::string text = shown(child_text(element, "node-type"));
        HAL_BRX_ERR("ERR Device ID %ld: node-type \"%s\" is no node type (0 to %d)", id, text.c_str(),
                    KQ_DEV_NODE_TYPE_MAX);
        return HAL_BRX_TOPO_ST_RANGE;
    }
    device->dev_id = static_cast<uint8_t>(id);
    device->node_type = static_cast<uint32_t>(node_type);
    device->tree_hndl_num = static_cast<uint16_t>(handles);
    return HAL_BRX_TOPO_ST_OK;
}

uint32_t __eth_tree_params_get(void)
{
    TOPO_FUNC_TRACE();
    if (uint32_t st = __parse_tree_count_section(&topo_tree_count)) {
        HAL_BRX_ERR("ERR Failed to fetch number of trees in file , error: %d", st);
        return st;
    }
    db.trees = alloc_array<kq_topo_tree_t>(static_cast<size_t>(topo_tree_count));
    if (!db.trees) {
        HAL_BRX_ERR("ERR Failed to allocate memory for tree db struct array");
        return HAL_BRX_TOPO_ST_NOMEM;
    }
    uint32_t st = HAL_BRX_TOPO_ST_OK;
    // tree_filled ends at the smaller of the announced count and the tree elements present. Extra
    // elements are ignored without an error.
    child_list(config_root(), "tree").each([&](scew_element *tree) {
        if (db.tree_filled >= static_cast<uint32_t>(topo_tree_count))
            return false;
        st = __parse_eth_tree_params_section(&db.trees[db.tree_filled++], tree);
        if (st != HAL_BRX_TOPO_ST_OK) {
            HAL_BRX_ERR("ERR failed to parse tree params , [error: %d] , exit...", st);
            return false;
        }
        return true;
    });
    return st;
}

uint32_t __topo_eth_device_params_get(void)
{
    TOPO_FUNC_TRACE();
    if (uint32_t st = __parse_device_count_section(&__device_count)) {
        HAL_BRX_ERR("ERR Failed to fetch number of devices in file , error: %d", st);
        return st;
    }
    HAL_BRX_DBG_ON(HAL_BRX_LOG_PLATFORM, "The XML contains %d devices", __device_count);
    const child_list devices(config_root(), "device");
    // the table never holds more records than there are elements
    const size_t room = std::min<size_t>(static_cast<size_t>(__device_count), devices.size());
    db.devices = alloc_array<kq_topo_device_t>(room);
    if (!db.devices) {
        HAL_BRX_ERR("ERR Failed to allocate memory for devices array");
        return HAL_BRX_TOPO_ST_NOMEM;
    }
    uint32_t st = HAL_BRX_TOPO_ST_OK;
    devices.each([&](scew_element *device) {
        if (db.device_filled >= room)
            return false;
        uint32_t state = 0;
        // The slot is counted only once the device proves to be in use. With room for 2 and states
        // 1, 0 and 1, the second device is parsed into slot 1, then overwritten there by the
        // third.
        st = __topo_parse_eth_device_params_section(&db.devices[db.device_filled], device, &state);
        if (st != HAL_BRX_TOPO_ST_OK) {
            HAL_BRX_ERR("ERR failed to parse device params , [error: %d] , exit...", st);
            return false;
        }
        if (state != 0)
            ++db.device_filled;   // otherwise the next element overwrites it
        return true;
    });
    return st;
}

// Stops at the first failure, so a document with a bad tree leaves no devices in db, and
// topo_xml_params_initialize then refuses each add.
uint32_t topo_xml_params_get(void)
{
    HAL_BRX_DBG("####### GET TREE ########");
    if (uint32_t st = __eth_tree_params_get()) {
        HAL_BRX_ERR("ERR Failed in  __eth_tree_params_get, error: %d", st);
        return st;
    }
    HAL_BRX_DBG("####### GET DEVICE ########");
    if (uint32_t st = __topo_eth_device_params_get()) {
        HAL_BRX_ERR("ERR Failed in  __eth_device_params_get, error: %d", st);
        return st;
    }
    return HAL_BRX_TOPO_ST_OK;
}

uint32_t topo_xml_params_initialize(void)
{
    if (topo_xml_db_fl)
        return db.status;
    // Set before parsing so that a failure is remembered too. A second parse would overwrite the
    // pointers in db and leak what the first one allocated.
    topo_xml_db_fl = 1;
    db.status = topo_xml_params_get();
    if (db.status != HAL_BRX_TOPO_ST_OK) {
        HAL_BRX_ERR("ERR Failed in  topo_xml_params_get, error: %d", db.status);
        return db.status;
    }
    HAL_BRX_DBG("#####################");
    HAL_BRX_DBG("## XML DEVICE INFO ##");
    HAL_BRX_DBG("#####################");
    topo_print_device_info(db.devices, db.device_filled);
    HAL_BRX_DBG("#####################");
    HAL_BRX_DBG("### XML TREE INFO ###");
    HAL_BRX_DBG("#####################");
    topo_print_tree_info(db.trees, db.tree_filled);
    // Runs only after the first successful parse, before a device is marked as added. Later calls
    // return above, so these tables keep their contents from one add to the next.
    std::memset(topo_device_arr, 0, sizeof(topo_device_arr));
    std::memset(topo_tree_arr, 0, sizeof(topo_tree_arr));
    return HAL_BRX_TOPO_ST_OK;
}

// device->dev_id is the search key and must be set by the caller; only the node type and handle
// count are filled in. If the document lists an id twice, the first record wins. Returns 0 when
// found and 1 when not.
uint32_t topo_device_params_get_from_parse_db(kq_topo_device_t *device)
{
    TOPO_FUNC_TRACE();
    for (uint32_t i = 0; i < db.device_filled; ++i) {
        const kq_topo_device_t &d = db.devices[i];
        if (d.dev_id != device->dev_id)
            continue;
        device->node_type = d.node_type;
        device->tree_hndl_num = d.tree_hndl_num;
        HAL_BRX_DBG_ON(HAL_BRX_LOG_PLATFORM, "Found device %u of type %s (%u) in the XML", d.dev_id,
                       kq_dev_node_type_str(d.node_type), d.node_type);
        return 0;
    }
    return 1;
}

// out needs zeroed room for topo_tree_count trees, since each parsed tree is built in place at
// out[o] before it is known whether it stays. On failure *count is not written and what was built
// is already freed, so the caller has only the array itself to release.
uint32_t topo_tree_params_get_from_parse_db(const uint8_t *present, kq_topo_tree_t *out, uint8_t *count,
                                            uint8_t dev_id)
{
    TOPO_FUNC_TRACE();
    HAL_BRX_DBG("^^^^^^^^^^^^^^^^^^^^^^^^^^^");
    for (int i = 0; i < HAL_BRX_TOPO_DEVICES_MAX - 1; ++i)
        if (present[i] == 1)
            HAL_BRX_DBG("device_arr[%d] = %d--> EXIST", i, present[i]);
    HAL_BRX_DBG("^^^^^^^^^^^^^^^^^^^^^^^^^^^");

    uint32_t o = 0;
    for (uint32_t p = 0; p < db.tree_filled; ++p) {
        bool found = false, retained = false;
        const uint32_t st = tree_filter_one(db.trees[p], present, dev_id, out[o], &found, &retained);
        if (st != HAL_BRX_TOPO_ST_OK) {
            // The + 1 takes in the tree that was being built when the memory ran out.
            topo_tree_free_mem(out, o + 1);
            return st;
        }
        // The key is the position in the document, not in out, so it names the same tree in each
        // add. If the second of three trees is dropped, out holds keys 1 and 3.
        out[o].tree_hndl = static_cast<kq_topo_tree_handle_t>(p + 1);
        if (retained && found)
            ++o;
        else
            tree_release(out[o]);
    }
    *count = static_cast<uint8_t>(o);
    return HAL_BRX_TOPO_ST_OK;
}

// Frees what the trees own but not the array that holds them, which the caller must free. Accepts
// a null array and trees that were only partly built.
void topo_tree_free_mem(kq_topo_tree_t *trees, uint32_t count)
{
    for (uint32_t i = 0; trees && i < count; ++i) {
        kq_topo_tree_t &t = trees[i];
        for (uint16_t j = 0; t.neigh_arr && j < t.neigh_num; ++j)
            neigh_free(t.neigh_arr[j]);
        std::free(t.neigh_arr);
        t.neigh_arr = nullptr;
        t.neigh_num = 0;
    }
}

void topo_print_tree_info(kq_topo_tree_t *, uint32_t) {}

void topo_print_device_info(kq_topo_device_t *, uint32_t) {}

// Runs in a fixed order: add the device, set the trees it shares with present devices, edit the
// device with their handles, then mark it ready. A failure after the device was marked in
// topo_device_arr leaves the mark, so topo_xml_device_forget must come before another try. Returns
// 1 on success, 0 otherwise.
uint8_t topo_xml_device_add(uint8_t dev_id)
{
    TOPO_FUNC_TRACE();
    trace_.leave_lines(false);   // exit lines only on success
    kq_topo_device_t rec{};
    if (topo_xml_params_initialize() != HAL_BRX_TOPO_ST_OK) {
        HAL_BRX_ERR("ERR ERROR: Fail to extract data from XML file");
        return 0;
    }
    HAL_BRX_DBG("####################################################");
    HAL_BRX_DBG("#######  FILTERED - Based on added devices   #######");
    HAL_BRX_DBG("####################################################");
    if (!device_id_ok(dev_id)) {
        HAL_BRX_ERR("ERR Device ID %u out of range (0 to %d)", dev_id, HAL_BRX_TOPO_DEVICES_MAX - 1);
        return 0;
    }
    if (topo_device_arr[dev_id]) {
        HAL_BRX_ERR("ERR Device ID already added");
        return 0;
    }
    rec.dev_id = dev_id;
    if (topo_device_params_get_from_parse_db(&rec) != 0) {
        HAL_BRX_ERR("ERR Device ID %u NOT found in the XML file", dev_id);
        return 0;
    }
    // Marked before the tree work because the filter counts only present devices, and this one
    // must be among them to be found.
    topo_device_arr[dev_id] = 1;
    ++topo_device_cnt;

    const kq_status_t added = device_set(TOPO_CALL_SITE, dev_id, KQ_ACCESS_CMD_ADD, &rec);
    if (added == KQ_STATUS_SUCCESS) {
        // Remembered separately from topo_device_arr, which topo_xml_device_forget clears. On a
        // repeated add, an "already exists" answer is accepted only when this process put the
        // record there; otherwise it is an error.
        sdk_holds.set(dev_id);
    } else if (added != KQ_STATUS_ENTRY_ALREADY_EXISTS || !sdk_holds.test(dev_id)) {
        HAL_BRX_ERR("ERR Failed to add device %u to the SDK (kq_api_topo_device_set)", dev_id);
        return 0;
    }

    // A tree joins devices, so the first one has nothing to be joined to and goes straight to
    // ready.
    if (topo_device_cnt > 1) {
        kq_topo_tree_t *trees = alloc_array<kq_topo_tree_t>(static_cast<size_t>(topo_tree_count));
        if (!trees) {
            HAL_BRX_ERR("ERR Failed to allocate memory for tree tree_info array, error: %d\n", 1);
            return 0;
        }
        // Frees the trees and their array on each return below. n stays 0 until the filter
        // succeeds, which matches a failed filter having freed its own output.
        struct trees_guard {
            kq_topo_tree_t *t;
            uint8_t n = 0;
            ~trees_guard()
            {
                topo_tree_free_mem(t, n);
                std::free(t);
            }
        } guard{trees};
        // A failed filter leaves the count 0: no tree is set, the add goes on.
        hal_brx::dropped(topo_tree_params_get_from_parse_db(topo_device_arr, trees, &guard.n, dev_id), hal_brx::why::known_otherwise);
        // Must be tested before the loop, which writes one handle per tree into the fixed array of
        // rec.
        if (guard.n > KQ_TOPO_TREE_HANDLES_MAX) {
            HAL_BRX_ERR("ERR Device ID %u is in %u trees, more than %d tree handles", dev_id, guard.n,
                        KQ_TOPO_TREE_HANDLES_MAX);
            return 0;
        }
        for (uint8_t i = 0; i < guard.n; ++i) {
            kq_topo_tree_t &t = trees[i];
            // Saved first, because tree_hndl is about to change from the document key to the SDK's
            // handle. If tree 3 was stored with handle 7 by an earlier add, topo_tree_arr[3] is 7
            // and this device edits tree 7. If the entry is 0, the tree is added and the handle
            // left in t is stored.
            const uint16_t key = t.tree_hndl;   // 1..topo_tree_count, checked at the parse
            kq_access_cmd_t cmd = KQ_ACCESS_CMD_ADD;
            if (topo_tree_arr[key] != 0) {
                cmd = KQ_ACCESS_CMD_EDIT;
                t.tree_hndl = topo_tree_arr[key];
            }
            if (tree_set(TOPO_CALL_SITE, dev_id, cmd, &t) != 0) {
                HAL_BRX_ERR("ERR ERROR: Fail to add topo tree");
                return 0;
            }
            topo_tree_arr[key] = t.tree_hndl;
            rec.tree_hndl_arr[i] = t.tree_hndl;
        }
        // Replaces the handle count from the document with the number of trees really set, so that
        // it matches the filled part of tree_hndl_arr.
        rec.tree_hndl_num = guard.n;
        if (device_set(TOPO_CALL_SITE, dev_id, KQ_ACCESS_CMD_EDIT, &rec) != 0) {
            HAL_BRX_ERR("ERR ERROR: Failed kq_api_topo_device_set");
            return 0;
        }
    }

    if (kq_status_t st = device_set(TOPO_CALL_SITE, dev_id, KQ_ACCESS_CMD_READY, &rec)) {
        HAL_BRX_ERR("ERR Failed to set topo device ready for device %u: %s", dev_id, kq_status_str(st));
        return 0;
    }
    trace_.leave_lines(true);
    return 1;
}

// Clears only our own mark and makes no SDK call. sdk_holds and topo_tree_arr stay as they are, so
// a later add accepts the record the SDK still has and edits the existing trees. An unknown or
// absent device is ignored, which keeps the counter from going below 0.
void topo_xml_device_forget(uint8_t dev_id)
{
    if (!device_id_ok(dev_id) || !topo_device_arr[dev_id])
        return;
    topo_device_arr[dev_id] = 0;
    --topo_device_cnt;
}

// Returns the module to its state before the first add, so the next add parses the configuration
// again. The SDK is not told, so whatever it still holds is no longer known here.
void hal_brx_topo_reset(void)
{
    sdk_holds.reset();
    // The inner arrays must go before db.trees, which holds the only pointers to them. Replacing
    // db afterwards leaves no stale pointer behind.
    topo_tree_free_mem(db.trees, db.tree_filled);
    std::free(db.trees);
    std::free(db.devices);
    db = parse_db{};
    topo_xml_db_fl = 0;
    __device_count = 0;
    topo_tree_count = 0;
    topo_device_cnt = 0;
    std::memset(topo_device_arr, 0, sizeof(topo_device_arr));
    std::memset(topo_tree_arr, 0, sizeof(topo_tree_arr));
}

}  // extern "C"

HAL_BRX_RESET(topology)
{
    hal_brx_topo_reset();
}
