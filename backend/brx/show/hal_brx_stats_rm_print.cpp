// Resource-usage statistics tables.
#include "hal_brx_stats_rm_print.h"

#include <cstdlib>
#include <cstring>

#include <kq_api_counter.h>
#include <kq_api_rm_thresholds.h>

#include "core/hal_brx_sdk_handle.h"
#include "../sdkwrapper/hal_brx_sdk_rm_wrap.h"
#include "../utils/hal_brx_alloc.h"

namespace {

// Prints two utilisation tables from the SDK resource manager. Both printers first probe a range
// of type numbers and keep the supported ones in a growing array, then query the SDK and print a
// row per kept type. The software table is fetched with one call for all types plus one free-entry
// call per type; the hardware table takes one call per type. A failed utilisation read ends its
// table with an error line.
constexpr const char *k_rule = "------------------------------------------------------------------------------\n";
// Upper bounds of the probe loops: software types 0 to 84 and hardware types 0 to 20 are tried,
// and the SDK decides which of them exist.
constexpr uint32_t k_sw_types = 85;
constexpr uint32_t k_hw_types = 21;

// Covers part of the probed range; a supported type without a name here, such as 4 or 10, still
// gets its row, labelled Unknown.
const char *sw_name(uint32_t type)
{
    switch (type) {
    case 0: return "UnicastMac";
    case 1: return "MulticastMac";
    case 2: return "FibIPv4Unicast";
    case 3: return "FibIPv6Unicast";
    case 6: return "FibIPv4Multicast";
    case 7: return "FibIPv6Multicast";
    case 8: return "IPv4Neighbor";
    case 9: return "IPv6Neighbor";
    case 11: return "Adjacency";
    case 21: return "Vlan";
    case 22: return "VPorts";
    case 23: return "Fid";
    case 24: return "Vni";
    case 29: return "Acl";
    case 35: return "AclRulesTwoKeyBlock";
    case 36: return "AclRulesFourKeyBlock";
    case 37: return "AclRulesSixKeyBlock";
    case 38: return "RIFCounterBasic";
    case 39: return "RIFCounterMixed";
    case 40: return "RIFCounterEnhanced";
    case 41: return "FlowCounter";
    default: return "Unknown";
    }
}

const char *hw_name(uint32_t type)
{
    switch (type) {
    case 0: return "TCam";
    case 2: return "KvdHash";
    case 3: return "KvdLinear";
    case 6: return "AclGroupTable";
    case 7: return "PortGroup";
    case 8: return "FlowCounter";
    case 9: return "AclRegionsTable";
    case 10: return "AclsInGroupsTable";
    case 11: return "Generic";
    default: return "Unknown";
    }
}

// A growing array (room for 32, doubled when full), freed with the list.
template <class T>
struct growing {
    T *items = nullptr;
    uint32_t count = 0;
    uint32_t room = 0;
    growing() = default;
    // A copy would share items, and both destructors would free the same block.
    growing(const growing &) = delete;
    growing &operator=(const growing &) = delete;
    ~growing() { std::free(items); }
    // The first push allocates 32 slots, the 33rd grows the array to 64. Growing may move the
    // block, so pointers into items do not survive a push and v must not refer to an element of
    // this array. Elements are moved as raw bytes, which limits T to plain data.
    void push(const T &v)
    {
        if (count == room) {
            room = room ? room * 2 : 32;
            items = static_cast<T *>(HAL_BRX_REALLOC(items, sizeof(T) * room));
        }
        items[count++] = v;
    }
};

} // namespace

extern "C" {

void hal_brx_stats_rm_sw_print(hal_brx_backend *, zof_out *out)
{
    // Two parallel arrays: records.items[i] is the output slot for types.items[i], so each push to
    // one needs a push to the other.
    growing<uint32_t> types;
    growing<kq_rm_table_utilization_t> records;
    for (uint32_t t = 0; t < k_sw_types; ++t) {
        if (!hal_brx_sdk_rm_sw_table_type_is_supported(t))
            continue;
        types.push(t);
        kq_rm_table_utilization_t blank;
        std::memset(&blank, 0, sizeof(blank));
        records.push(blank);
    }
    if (types.count) {
        zof_printf(out, "%s", k_rule);
        zof_printf(out, "%-20s %-12s %-12s %-12s %-20s %-8s\n", "SwResource", "Used", "Allocated", "Free",
                   "HwResource", "HwUtilisation");
        zof_printf(out, "%s", k_rule);
        // The SDK gets the address of this copy, so types.count remains the loop bound whatever
        // the call writes back.
        uint32_t count = types.count;
        const kq_status_t st = hal_brx_sdk_rm_sw_table_utilization_get(brx_handle, types.items, &count, records.items);
        // The return also releases both arrays, through their destructors.
        if (st != KQ_STATUS_SUCCESS) {
            zof_printf(out, "Failed to get sw utilisation rv=%s\n", kq_status_str(st));
            zof_printf(out, "%s", k_rule);
            zof_printf(out, "operation failed\n");
            return;
        }
        for (uint32_t i = 0; i < types.count; ++i) {
            uint32_t free_entries = 0;
            const kq_status_t fst = hal_brx_sdk_rm_sw_free_entries_by_type_get(brx_handle, types.items[i], &free_entries);
            if (fst != KQ_STATUS_SUCCESS) {
                zof_printf(out, "Failed to get free entries for resource %s rv=%s\n", sw_name(types.items[i]),
                           kq_status_str(fst));
                // Drops whatever a failed call may have left behind; the row is still printed,
                // with 0 free entries, below the error line.
                free_entries = 0;
            }
            const kq_rm_table_utilization_t &r = records.items[i];
            zof_printf(out, "%-20s %-12u %-12u %-12u %-20s %-8u\n", sw_name(r.table_type), r.table_entries_used,
                       r.table_entries_size, free_entries, hw_name(r.hw_table_type), r.hw_utilization);
        }
    }
    // Closes the table; when no software type is supported, this rule is the whole output.
    zof_printf(out, "%s", k_rule);
}

void hal_brx_stats_rm_hw_print(hal_brx_backend *, zof_out *out)
{
    growing<kq_rm_hw_utilization_t> list;
    for (uint32_t t = 0; t < k_hw_types; ++t)
        if (hal_brx_sdk_rm_hw_table_type_is_supported(t))
            list.push(kq_rm_hw_utilization_t{t, 0});
    zof_printf(out, "%s", k_rule);
    zof_printf(out, "%-20s %-12s\n", "HwResource", "HwUtilisation");
    zof_printf(out, "%s", k_rule);
    for (uint32_t i = 0; i < list.count; ++i) {
        // The record carries the type into the query and receives the utilisation, which starts at
        // 0.
        kq_rm_hw_utilization_t &u = list.items[i];
        const kq_status_t st = hal_brx_sdk_rm_hw_utilization_get(brx_handle, u.hw_table_type, &u);
        // A disabled module is no reason to abandon the table: its type keeps a row. Any other
        // failure stops here, with the rows already written left in place.
        if (st != KQ_STATUS_SUCCESS && st != KQ_STATUS_MODULE_DISABLED) {
            zof_printf(out, "Failed to get hw utilisation for resource %s rv=%s\n", hw_name(u.hw_table_type),
                       kq_status_str(st));
            zof_printf(out, "%s", k_rule);
            zof_printf(out, "operation failed\n");
            return;
        }
        zof_printf(out, "%-20s %-12u\n", hw_name(u.hw_table_type), u.utilization);
    }
    zof_printf(out, "%s", k_rule);
}

void hal_brx_stats_rm_print(hal_brx_backend *backend, zof_out *out)
{
    // A failure in the software table is not reported back, so the hardware table follows in
    // either case.
    hal_brx_stats_rm_sw_print(backend, out);
    hal_brx_stats_rm_hw_print(backend, out);
}

} // extern "C"
