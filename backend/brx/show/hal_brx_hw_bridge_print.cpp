// Bridges and FDB as the chip holds them.  Nothing here reads the backend's
// own tables: every value is read from the SDK just before its line, so a
// dump shows what the hardware has even when the backend disagrees.
#include "hal_brx_hw_bridge_print.h"
#include "core/hal_brx_status.h"

#include <cstring>

#include <kq_api_fdb.h>
#include <kq_api_lag.h>
#include <kq_api_l2mc.h>

#include "l2/hal_brx_l2_fdb.h"
#include "core/hal_brx_sdk_handle.h"
#include "hal_brx_hw_readback.h"
#include "hal_brx_hw_multicast_print.h"
#include "hal_brx_hw_port_print.h"
#include "hal_brx_hw_router_print.h"
#include "hal_brx_hw_vlan_fdb_print.h"
#include "hal_brx_mc_container_print.h"
#include "hal_brx_object_print.h"

namespace {

using hal_brx::hw::failed;
using hal_brx::hw::unread;

// The walk over the chip's bridges: each(bridge id) for every bridge, from
// the first.  False, with the error line at indent, when a read failed.
template <class Each>
HAL_BRX_NODISCARD bool bridges_walk(zof_out *out, uint32_t indent, Each &&each)
{
    // The walk starts from key 0 with GET_FIRST, and each bridge returned becomes the key of the
    // following GET_NEXT call.
    kq_bridge_id_t key = 0;
    kq_access_cmd_t cmd = KQ_ACCESS_CMD_GET_FIRST;
    // count goes into each call as room for one bridge and comes back as the number returned. It
    // starts at 1 so that the loop is entered, and a call that returns 0 ends it.
    uint32_t count = 1;
    while (count) {
        kq_bridge_id_t got = key;
        const int st = kq_api_bridge_iter_get(brx_handle, cmd, &key, nullptr, &got, &count);
        // failed() lets some statuses other than success through, which is why a second check on
        // st follows it. Only a status it rejects makes the walk return false.
        if (failed(out, indent, "kq_api_bridge_iter_get", st))
            return false;
        // A passing status other than 0 returns no bridge: the walk is over.
        if (st != KQ_STATUS_SUCCESS)
            return true;
        // With count 0, got still holds the previous key, so calling each() here would print the
        // last bridge a second time. For bridges 5 and 9 the calls return 5, then 9, then count 0,
        // and each() runs twice.
        if (count)
            each(got);
        key = got;
        cmd = KQ_ACCESS_CMD_GET_NEXT;
    }
    return true;
}

// The swid list, count first.  False when there is nothing to print under
// it (the error or "no swids" line is printed at indent).
HAL_BRX_NODISCARD bool swids_read(zof_out *out, uint32_t indent, hal_brx::hw::sdk_list<kq_swid_t> &swids)
{
    const auto r = hal_brx::hw::read_list(out, indent, "kq_api_port_swid_list_get", swids,
                                          [](kq_swid_t *list, uint32_t *count) {
                                              // The lambda only binds brx_handle. read_list
                                              // supplies the list and count pointers and reports
                                              // the outcome as error, none or a filled list.
                                              return kq_api_port_swid_list_get(brx_handle, list, count);
                                          });
    if (r == hal_brx::hw::read::error)
        return false;
    if (r == hal_brx::hw::read::none) {
        // An empty list gets its own line, because read::none is not an error and nothing else
        // would tell the reader why the dump stops here.
        hal_brx_print_line(out, indent, "ERROR: No swids found\n");
        return false;
    }
    return true;
}

// A flood control list of one type: nothing when empty; false when a read
// failed (its line printed at w).
HAL_BRX_NODISCARD bool flood_list_print(kq_swid_t swid, kq_bridge_id_t bridge_id, uint32_t type, const char *header, uint32_t port_indent,
                      zof_out *out, uint32_t w)
{
    hal_brx::hw::sdk_list<uint32_t> ports;
    const auto r = hal_brx::hw::read_list(out, w, "kq_api_fdb_flood_control_get", ports,
                                          [&](uint32_t *list, uint32_t *count) {
                                              // The SDK call takes count before list, the reverse
                                              // of the lambda's parameters, so the two are swapped
                                              // here. type selects which flood list of the bridge
                                              // is read.
                                              return kq_api_fdb_flood_control_get(brx_handle, swid, bridge_id, type,
                                                                                  count, list);
                                          });
    if (r == hal_brx::hw::read::error)
        return false;
    // An empty list returns true before the header is printed, so the caller goes on with its next
    // section and no bare header appears.
    if (r == hal_brx::hw::read::none)
        return true;
    // The header goes through "%s", so its text is never read as a format. The ports have an
    // indent of their own because the callers nest them differently under the header.
    hal_brx_print_line(out, w, "%s", header);
    for (uint32_t port : ports)
        hal_brx_hw_port_logical_print(port, out, port_indent);
    return true;
}

// The destination ports of one multicast entry; false when a read failed.
HAL_BRX_NODISCARD bool mc_destination_ports_print(kq_swid_t swid, kq_bridge_id_t bridge_id, const kq_fdb_mc_mac_key_t &entry,
                                zof_out *out, uint32_t w)
{
    kq_mac_addr_t mac;
    // The entry keeps its MAC as a plain byte array while the port read takes a kq_mac_addr_t, so
    // the bytes are copied across. The size is that of the destination array.
    std::memcpy(mac.ether_addr_octet, entry.mac, sizeof(mac.ether_addr_octet));
    uint32_t count = 0;
    // A null list asks for the number of ports only. The second call below then fills an array of
    // that size.
    int st = kq_api_fdb_mc_mac_addr_get(brx_handle, swid, bridge_id, mac, nullptr, &count);
    if (failed(out, w, "kq_api_fdb_mc_mac_addr_get", st))
        return false;
    // The header is printed before the count is looked at, so an entry with no ports still shows
    // an empty "mac-destination-ports:" section. That case returns true, and the caller's walk
    // goes on.
    hal_brx_print_line(out, w + 2, "mac-destination-ports:\n");
    if (st != KQ_STATUS_SUCCESS || count == 0)
        return true;
    hal_brx::hw::sdk_list<uint32_t> ports;
    ports.items = HAL_BRX_CALLOC_OF(uint32_t, count);
    // The second call overwrites count, so the allocated size is kept apart in given.
    const uint32_t given = count;
    st = kq_api_fdb_mc_mac_addr_get(brx_handle, swid, bridge_id, mac, ports.items, &count);
    if (failed(out, w, "kq_api_fdb_mc_mac_addr_get", st))
        return false;
    // The port set can change between the two calls, so the loop is held to the smaller of the two
    // counts. With given 4, an answer of 6 prints 4 ports and an answer of 3 prints 3. A passing
    // status other than success gives 0, so no zeroed slot is printed as a port.
    ports.count = st == KQ_STATUS_SUCCESS ? (count < given ? count : given) : 0;
    for (uint32_t port : ports)
        hal_brx_hw_port_logical_print(port, out, w + 4);
    return true;
}

} // namespace

extern "C" {

void hal_brx_hw_bridge_object_print(zof_out *out, uint32_t indent)
{
    hal_brx_hw_bridges_print(out, indent);
    hal_brx_print_line(out, indent, "\n");
    hal_brx_hw_fdb_print(out, indent);
}

void hal_brx_hw_bridges_print(zof_out *out, uint32_t indent)
{
    hal_brx_print_line(out, indent, "hw-bridges:\n");
    // The walk's result is dropped on purpose: bridges_walk has already printed the error line,
    // and nothing follows in this printer that would depend on it. The bridges printed before a
    // failure stay in the output.
    hal_brx::dropped(bridges_walk(out, indent + 2, [&](kq_bridge_id_t id) {
        hal_brx_hw_bridge_print(id, out, indent + 4);
        hal_brx_print_line(out, indent + 2, "\n");
    }), hal_brx::why::read_changes_nothing);
}

void hal_brx_hw_bridge_print(kq_bridge_id_t bridge_id, zof_out *out, uint32_t indent)
{
    hal_brx_print_line(out, indent, "hw-bridge %d:\n", bridge_id);
    hal_brx_hw_bridge_vports_print(bridge_id, out, indent + 2);
}

void hal_brx_hw_bridge_vports_print(kq_bridge_id_t bridge_id, zof_out *out, uint32_t indent)
{
    uint32_t count = 0;
    // First of two calls: the null list asks for the count alone. A bridge without vports returns
    // here, before the header, so only its "hw-bridge" line is shown.
    int st = kq_api_bridge_vport_get(brx_handle, bridge_id, nullptr, &count);
    if (failed(out, indent, "kq_api_bridge_vport_get", st) || st != KQ_STATUS_SUCCESS || count == 0)
        return;
    hal_brx_print_line(out, indent, "hw-bridge-vports:\n");
    hal_brx::hw::sdk_list<uint32_t> vports;
    vports.items = HAL_BRX_CALLOC_OF(uint32_t, count);
    // Holds the array size, since the next call writes its own number into count.
    const uint32_t given = count;
    st = kq_api_bridge_vport_get(brx_handle, bridge_id, vports.items, &count);
    // A failed list read ends the bridge's vports: the zeroed list holds no
    // vport the chip has.
    if (failed(out, indent, "kq_api_bridge_vport_get", st) || st != KQ_STATUS_SUCCESS)
        return;
    // Vports may be added or removed between the two calls. Taking the smaller number keeps the
    // loop inside the array and off its unfilled tail.
    vports.count = count < given ? count : given;
    for (uint32_t vport : vports) {
        // Each vport takes two steps: its logical port line, then its base properties two columns
        // deeper, so that they read as belonging to it.
        hal_brx_hw_bridge_vport_print(vport, out, indent + 2);
        hal_brx_hw_port_vport_base_print(vport, out, indent + 4);
    }
}

void hal_brx_hw_bridge_vport_print(uint32_t vport, zof_out *out, uint32_t indent)
{
    hal_brx_hw_port_logical_print(vport, out, indent);
}

void hal_brx_hw_fdb_print(zof_out *out, uint32_t indent)
{
    hal_brx_print_line(out, indent, "hw-fdb:\n");
    // The drop counter is read without a swid, so it is printed once, ahead of the loop over the
    // swids. A failed read of it does not stop the rest of the dump.
    hal_brx_hw_bridge_fdb_src_miss_protect_drop_counters_print(out, indent + 2);
    hal_brx::hw::sdk_list<kq_swid_t> swids;
    if (!swids_read(out, indent + 2, swids))
        return;
    for (kq_swid_t swid : swids) {
        // A failed read inside the info block ends that block only. The printer returns nothing,
        // so the entries of this swid are still walked.
        hal_brx_hw_bridge_fdb_info_print(swid, out, indent + 2);
        hal_brx_print_line(out, indent + 2, "\n");
        hal_brx_print_line(out, indent + 2, "hw-bridge-fdb-unicast-multicast-entries:\n");
        // The bridge iterator takes no swid, so the full bridge list is walked again for each
        // swid, and the pair (swid, bridge) selects the entries. The entry printers return
        // nothing, so an error in one bridge's entries leaves the walk running; only a failed step
        // of the walk itself makes walked false.
        const bool walked = bridges_walk(out, indent + 4, [&](kq_bridge_id_t id) {
            hal_brx_print_line(out, indent + 4, "hw-bridge-id %d:\n", id);
            hal_brx_hw_bridge_fdb_unicast_all_entries_print(swid, id, out, indent + 6);
            hal_brx_hw_bridge_fdb_multicast_all_entries_print(swid, id, out, indent + 6);
            hal_brx_print_line(out, indent + 6, "\n");
        });
        // A failed bridge walk ends the whole FDB dump: the later swids are
        // not printed either.
        if (!walked)
            return;
    }
}

void hal_brx_hw_fdb_params_print(zof_out *out, uint32_t indent)
{
    hal_brx_print_line(out, indent, "FDB-PARAMS:\n");
    hal_brx::hw::sdk_list<kq_swid_t> swids;
    if (!swids_read(out, indent + 2, swids))
        return;
    // Uses the same info block as the full FDB dump, so a parameter added there appears in both
    // outputs.
    for (kq_swid_t swid : swids)
        hal_brx_hw_bridge_fdb_info_print(swid, out, indent + 2);
}

void hal_brx_hw_bridge_fdb_src_miss_protect_drop_counters_print(zof_out *out, uint32_t indent)
{
    uint64_t packets = 0;
    const int st = kq_api_fdb_src_miss_protect_drop_cntr_get(brx_handle, KQ_ACCESS_CMD_GET, &packets);
    if (unread(out, indent, "kq_api_fdb_src_miss_protect_drop_cntr_get", st))
        return;
    hal_brx_print_line(out, indent, "hw-bridge-fdb-src-miss-protect-drop-counter:\n");
    // The cast matches the argument to %lu, since uint64_t is not unsigned long on every platform.
    hal_brx_print_line(out, indent + 2, "packets : %lu\n", static_cast<unsigned long>(packets));
}

void hal_brx_hw_bridge_fdb_info_print(kq_swid_t swid, zof_out *out, uint32_t indent)
{
    const uint32_t w = indent + 2;
    hal_brx_print_line(out, indent, "hw-bridge-fdb-info:\n");
    // One variable serves several reads in turn and is set back to 0 before each, so a value from
    // the previous parameter cannot show under the next label. The first read that fails ends the
    // block, and the lines already printed stay.
    uint32_t value = 0;
    int st = kq_api_fdb_age_time_get(brx_handle, swid, &value);
    if (unread(out, w, "kq_api_fdb_age_time_get", st))
        return;
    hal_brx_print_line(out, w, "fdb-age-time : %d secs\n", static_cast<int>(value));
    value = 0;
    st = kq_api_fdb_polling_interval_get(brx_handle, swid, &value);
    if (unread(out, w, "kq_api_fdb_polling_interval_get", st))
        return;
    // The interval is kept in tenths of a second.
    hal_brx_print_line(out, w, "fdb-polling-interval : %d (%.3f secs)\n", static_cast<int>(value), value * 0.1);
    value = 0;
    st = kq_api_fdb_uc_count_get(brx_handle, swid, &value);
    if (unread(out, w, "kq_api_fdb_uc_count_get", st))
        return;
    hal_brx_print_line(out, w, "fdb-macs-learnt : %d\n", static_cast<int>(value));
    // This value comes from the variable fdb_batch_size and not from an SDK read, so it has no
    // status to check and does not depend on swid.
    hal_brx_print_line(out, w, "fdb-batch-size : %d\n", static_cast<int>(fdb_batch_size));
    kq_fdb_learn_ctrl_t ctrl{};
    st = kq_api_fdb_global_params_get(brx_handle, swid, &ctrl);
    if (unread(out, w, "kq_api_fdb_global_params_get", st))
        return;
    hal_brx_hw_bridge_fdb_learn_control_print(&ctrl, out, w);
    value = 0;
    st = kq_api_fdb_learn_mode_get(brx_handle, swid, &value);
    if (unread(out, w, "kq_api_fdb_learn_mode_get", st))
        return;
    hal_brx_hw_bridge_fdb_learn_mode_print(value, out, w);
    kq_fdb_notify_params_t notify{};
    st = kq_api_fdb_notify_params_get(brx_handle, swid, &notify);
    if (unread(out, w, "kq_api_fdb_notify_params_get", st))
        return;
    hal_brx_hw_bridge_fdb_notify_params_print(&notify, out, w);
}

void hal_brx_hw_bridge_fdb_unicast_all_entries_print(kq_swid_t swid, kq_bridge_id_t bridge_id, zof_out *out,
                                                     uint32_t indent)
{
    hal_brx_print_line(out, indent, "hw-bridge-fdb-unicast %d:\n", bridge_id);
    // Each kind is a separate walk over the chip's table with its own header. A failure in one
    // kind ends that kind alone, and the next one still starts.
    hal_brx_hw_bridge_fdb_unicast_static_entries_print(swid, bridge_id, out, indent + 2);
    hal_brx_hw_bridge_fdb_unicast_remote_entries_print(swid, bridge_id, out, indent + 2);
    hal_brx_hw_bridge_fdb_unicast_ageable_entries_print(swid, bridge_id, out, indent + 2);
    hal_brx_hw_bridge_fdb_unicast_aged_entries_print(swid, bridge_id, out, indent + 2);
    hal_brx_hw_bridge_fdb_unicast_non_aged_entries_print(swid, bridge_id, out, indent + 2);
}

// Generates the printers that differ only in header and entry kind. The header is passed as the
// format string itself, so it must be a literal without a percent sign. The macro is undefined
// again after its last use.
#define HAL_BRX_UC_KIND_PRINTER(name, header, kind)                                                      \
    void name(kq_swid_t swid, kq_bridge_id_t bridge_id, zof_out *out, uint32_t indent)                   \
    {                                                                                                    \
        hal_brx_print_line(out, indent, header);                                                         \
        hal_brx_hw_bridge_fdb_unicast_entry_print(swid, kind, bridge_id, out, indent + 2);               \
    }
// The generated names must match the declarations in the header, as these expansions are their
// definitions. They stand inside the extern "C" block and so get C linkage.
HAL_BRX_UC_KIND_PRINTER(hal_brx_hw_bridge_fdb_unicast_static_entries_print,
                        "hw-bridge-fdb-unicast-static-entries:\n", KQ_FDB_UC_STATIC)
HAL_BRX_UC_KIND_PRINTER(hal_brx_hw_bridge_fdb_unicast_remote_entries_print,
                        "hw-bridge-fdb-unicast-remote-entries:\n", KQ_FDB_UC_REMOTE)
HAL_BRX_UC_KIND_PRINTER(hal_brx_hw_bridge_fdb_unicast_ageable_entries_print,
                        "hw-bridge-fdb-unicast-ageable-entries:\n", KQ_FDB_UC_AGEABLE)
HAL_BRX_UC_KIND_PRINTER(hal_brx_hw_bridge_fdb_unicast_aged_entries_print, "hw-bridge-fdb-unicast-aged-entries:\n",
                        KQ_FDB_UC_AGED)
HAL_BRX_UC_KIND_PRINTER(hal_brx_hw_bridge_fdb_unicast_non_aged_entries_print,
                        "hw-bridge-fdb-unicast-non-aged-entries:\n", KQ_FDB_UC_NONAGEABLE)
#undef HAL_BRX_UC_KIND_PRINTER

void hal_brx_hw_bridge_fdb_unicast_entry_print(kq_swid_t swid, uint32_t entry_kind, kq_bridge_id_t bridge_id,
                                               zof_out *out, uint32_t indent)
{
    const uint32_t w = indent + 2;
    hal_brx_print_line(out, indent, "hw-bridge-fdb-unicast-entry %d:\n", bridge_id);
    hal_brx_print_line(out, w, "bridge-id : %d\n", bridge_id);
    uint32_t value = 0;
    // The learnt count, the limit and the learn mode are read by swid and bridge, not by
    // entry_kind. They therefore repeat under each kind of the same bridge, and the count is not
    // the number of entries listed below it. A failed read here returns before the address walk.
    int st = kq_api_fdb_uc_fid_count_get(brx_handle, swid, bridge_id, &value);
    if (unread(out, w, "kq_api_fdb_uc_fid_count_get", st))
        return;
    hal_brx_print_line(out, w, "macs-learnt : %d\n", static_cast<int>(value));
    value = 0;
    st = kq_api_fdb_uc_limit_fid_get(brx_handle, swid, bridge_id, &value);
    if (unread(out, w, "kq_api_fdb_uc_limit_fid_get", st))
        return;
    hal_brx_print_line(out, w, "max-dynamic-mac-learn-limit : %d\n", static_cast<int>(value));
    value = 0;
    st = kq_api_fdb_fid_learn_mode_get(brx_handle, swid, bridge_id, &value);
    if (unread(out, w, "kq_api_fdb_fid_learn_mode_get", st))
        return;
    hal_brx_hw_bridge_fdb_learn_mode_print(value, out, w);
    hal_brx_print_line(out, w, "mac-address:\n");

    // The filter limits the walk to one bridge, with the bridge id used as the fid. Without it
    // each bridge would list the addresses of the whole swid.
    kq_fdb_uc_key_filter_t filter{};
    filter.filter_by_fid = 1;
    filter.fid = bridge_id;
    kq_fdb_uc_mac_addr_params_t key{};
    kq_access_cmd_t cmd = KQ_ACCESS_CMD_GET_FIRST;
    // One entry is asked for per call, since entry is a single record and not an array. The SDK
    // writes the number it returned into the same variable, which also ends the loop.
    uint32_t count = 1;
    while (count) {
        kq_fdb_uc_mac_addr_params_t entry = key;
        st = kq_api_fdb_uc_mac_addr_get(brx_handle, swid, cmd, entry_kind, &key, &filter, &entry, &count);
        if (failed(out, w, "kq_api_fdb_uc_mac_addr_get", st))
            return;
        // A passing status other than 0 returns no entry: the walk is over
        // (the count it leaves would repeat the last key).
        if (st != KQ_STATUS_SUCCESS)
            return;
        // The call after the last entry comes back with count 0 while entry still holds the copy
        // of key made above, so it must not be printed.
        if (count)
            hal_brx_hw_bridge_fdb_uc_mac_address_params_print(&entry, out, w + 2);
        // The whole returned record becomes the next key, and GET_NEXT continues after it. With
        // addresses A and B, the calls go from the zeroed key to A, from A to B, and from B to
        // count 0.
        key = entry;
        cmd = KQ_ACCESS_CMD_GET_NEXT;
    }
}

void hal_brx_hw_bridge_fdb_unicast_entries_print(kq_swid_t swid, zof_out *out, uint32_t indent)
{
    hal_brx_print_line(out, indent, "hw-bridge-fdb-unicast-entries:\n");
    // The error line of a failed walk is printed at the same indent as the bridges, and the result
    // is dropped because this walk is the last step here.
    hal_brx::dropped(bridges_walk(out, indent + 2,
                 [&](kq_bridge_id_t id) { hal_brx_hw_bridge_fdb_unicast_all_entries_print(swid, id, out, indent + 2); }), hal_brx::why::read_changes_nothing);
}

void hal_brx_hw_bridge_fdb_multicast_entries_print(kq_swid_t swid, zof_out *out, uint32_t indent)
{
    hal_brx_print_line(out, indent, "hw-bridge-fdb-multicast-entries:\n");
    hal_brx::dropped(bridges_walk(out, indent + 2, [&](kq_bridge_id_t id) {
        hal_brx_hw_bridge_fdb_multicast_all_entries_print(swid, id, out, indent + 2);
    }), hal_brx::why::read_changes_nothing);
}

void hal_brx_hw_bridge_fdb_multicast_all_entries_print(kq_swid_t swid, kq_bridge_id_t bridge_id, zof_out *out,
                                                       uint32_t indent)
{
    hal_brx_print_line(out, indent, "hw-bridge-fdb-multicast %d:\n", bridge_id);
    hal_brx_hw_bridge_fdb_multicast_entry_print(swid, bridge_id, out, indent + 2);
}

void hal_brx_hw_bridge_fdb_multicast_entry_print(kq_swid_t swid, kq_bridge_id_t bridge_id, zof_out *out,
                                                 uint32_t indent)
{
    const uint32_t w = indent + 2;
    hal_brx_print_line(out, indent, "hw-bridge-fdb-multicast-entry:\n");
    // The chip keeps an IGMPv3 state for the 802.1Q range only.
    if (bridge_id <= 4095) {
        // Bridge 4095 is still asked, while 4096 and above skip the read and print no IGMPv3 line.
        // A failed state read is the one failure in this printer that does not end it: the flood
        // lists follow all the same.
        uint32_t state = 0;
        const int st = kq_api_fdb_igmpv3_state_get(brx_handle, KQ_ACCESS_CMD_GET, bridge_id, &state);
        if (!unread(out, w, "kq_api_fdb_igmpv3_state_get", st)) {
            hal_brx_print_line(out, w, "fdb-igmpv3-state:\n");
            hal_brx_hw_bridge_fdb_igmpv3_state_print(state, out, w + 2);
        }
    }
    // Type 0 is printed as the unicast list and type 1 as the broadcast list. The broadcast list
    // is not read once the unicast read has failed, and either failure ends the bridge's multicast
    // output. An empty list counts as success.
    if (!flood_list_print(swid, bridge_id, 0, "fdb-control-unicast:\n", w, out, w) ||
        !flood_list_print(swid, bridge_id, 1, "fdb-control-broadcast:\n", w + 2, out, w))
        return;
    uint32_t vector = 0;
    // The flood vector is a separate read from the two port lists above and is printed as the raw
    // hexadecimal value.
    int st = kq_api_fdb_flood_get(brx_handle, swid, bridge_id, &vector);
    if (unread(out, w, "kq_api_fdb_flood_get", st))
        return;
    hal_brx_print_line(out, w, "bridge-fdb-flood-vector 0x%x:\n", vector);
    hal_brx_print_line(out, w, "hw-bridge-fdb-multicast-entries:\n");

    // As in the unicast walk, the filter keeps the iteration to this bridge's fid.
    kq_fdb_mc_mac_key_filter_t filter{};
    filter.filter_by_fid = 1;
    filter.fid = bridge_id;
    kq_fdb_mc_mac_key_t key{};
    kq_access_cmd_t cmd = KQ_ACCESS_CMD_GET_FIRST;
    uint32_t count = 1;
    while (count) {
        // Starting entry from key gives it defined contents even when the call returns nothing.
        kq_fdb_mc_mac_key_t entry = key;
        st = kq_api_fdb_mc_mac_addr_iter_get(brx_handle, cmd, swid, &key, &filter, &entry, &count);
        // Both a failure and a passing status without an entry end the walk; only the failure
        // leaves an error line.
        if (failed(out, w, "kq_api_fdb_mc_mac_addr_iter_get", st) || st != KQ_STATUS_SUCCESS)
            return;
        if (count) {
            hal_brx_hw_bridge_fdb_mc_mac_key_print(&entry, out, w + 2);
            // The group lookup gets a fresh key with only fid and MAC set and the other fields
            // zero, so nothing else from the iterated entry takes part in the lookup.
            kq_fdb_mc_mac_key_t group{};
            group.fid = bridge_id;
            std::memcpy(group.mac, entry.mac, sizeof(group.mac));
            kq_fdb_mc_mac_data_t data{};
            // This call reuses st, which is fine because the loop is steered by count alone and st
            // is set again by the next iterator call. Code added to this body must leave count
            // untouched.
            st = kq_api_fdb_mc_mac_addr_group_get(brx_handle, &group, &data);
            if (failed(out, w, "kq_api_fdb_mc_mac_addr_group_get", st))
                return;
            // An entry the chip holds with its ports alone has no group
            // data (it answers 21): no zeroed record stands in for it, and
            // the entry's ports still follow.
            if (st == KQ_STATUS_SUCCESS)
                hal_brx_hw_bridge_fdb_mac_data_print(&data, out, w + 2);
            // The port printer keeps its own count, so the walk's count survives the call. It
            // places its header two columns inside w, level with the entry's key. False means a
            // failed read, and its error line is already out.
            if (!mc_destination_ports_print(swid, bridge_id, entry, out, w))
                return;
        }
        key = entry;
        cmd = KQ_ACCESS_CMD_GET_NEXT;
    }
}

} // extern "C"

namespace {
// A file-local function with the plain (output, indent) signature, handed to the macro below as
// the printer for HAL_BRX_HW_OBJECT_BRIDGE.
void bridge_objects_print(zof_out *out, uint32_t indent)
{
    hal_brx_hw_bridge_object_print(out, indent);
}
HAL_BRX_HW_OBJECT_PRINTER(HAL_BRX_HW_OBJECT_BRIDGE, bridge_objects_print);
} // namespace
