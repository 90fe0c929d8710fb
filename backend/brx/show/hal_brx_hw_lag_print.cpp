// The LAG dump and its value printers.
#include "hal_brx_hw_lag_print.h"

#include "core/hal_brx_sdk_handle.h"
#include "hal_brx_hw_port_print.h"
#include "hal_brx_hw_readback.h"
#include "hal_brx_hw_value_text.h"

namespace {

using hal_brx::hw::failed;
using hal_brx::hw::print_value;
using hal_brx::hw::read;
using hal_brx::hw::read_list;
using hal_brx::hw::sdk_list;
using hal_brx::hw::value_names;

// Value 0 stands for enabled and 1 for disabled, the reverse of a usual flag, so a zeroed mode
// that was never read would print as enabled. The table gives the line's prefix, the text for a
// value without a name, then the names.
constexpr value_names kCollectorMode{"lag-port-collector-mode : ", "invalid", {{0, "enabled"}, {1, "disabled"}}};
constexpr value_names kDistributorMode{"lag-port-distrubutor-mode : ", "invalid", {{0, "enabled"}, {1, "disabled"}}};
constexpr value_names kHashType{"lag-hash-type : ", "invalid", {{0, "crc"}, {1, "xor"}}};
constexpr value_names kHashField{"lag-hash-field : ",
                                 "invalid/unknown",
                                 {{0, "ingress-port"},
                                  {1, "smac-ip"},
                                  {2, "smac-non-ip"},
                                  {3, "dmac-ip"},
                                  {4, "dmac-non-ip"},
                                  {5, "ether-ip"},
                                  {6, "ether-non-ip"},
                                  {7, "vid-ip"},
                                  {8, "vid-non-ip"},
                                  {9, "source-ip"},
                                  {10, "destination-ip"},
                                  {11, "l4-source-port"},
                                  {12, "l4-destination-port"},
                                  {13, "l3-proto"},
                                  {14, "flow-label"}}};
// Bit i of the hash field mask enables field i.
constexpr uint32_t kHashFields = 15;

// The members with their collector and distributor modes; a failed mode
// read prints its line and the list goes on.
void members_print(uint32_t lag_id, const sdk_list<uint32_t> &members, zof_out *out, uint32_t w)
{
    // With the dump started at indent 0, the group heading sits at 2, this heading at 4, each port
    // at 6 and its modes at 8.
    hal_brx_print_line(out, w, "port-list:\n");
    for (uint32_t port : members) {
        hal_brx_hw_port_logical_print(port, out, w + 2);
        uint32_t mode = 0;
        kq_status_t st = kq_api_lag_port_collector_get(brx_handle, lag_id, port, &mode);
        // A status can pass failed() without being a success. The second test keeps such an answer
        // from printing the initial 0 as enabled.
        if (!failed(out, w, "kq_api_lag_port_collector_get", st) && st == KQ_STATUS_SUCCESS)
            hal_brx_hw_lag_port_collector_mode_print(mode, out, w + 4);
        // The variable serves both reads. Clearing it keeps the collector's answer from standing
        // in for the distributor's.
        mode = 0;
        st = kq_api_lag_port_distributor_get(brx_handle, lag_id, port, &mode);
        if (!failed(out, w, "kq_api_lag_port_distributor_get", st) && st == KQ_STATUS_SUCCESS)
            hal_brx_hw_lag_port_distributor_mode_print(mode, out, w + 4);
    }
}

} // namespace

extern "C" {

// Entry point of the LAG dump, registered at the end of the file. Control runs from here to the
// hash parameters, then through the partitions to each LAG, its members and its further sections.
void hal_brx_hw_lag_object_print(zof_out *out, uint32_t indent)
{
    hal_brx_hw_lag_port_groups_print(out, indent);
}

// Prints the chip-wide hash parameters once, then walks the LAGs of each partition. The steps
// depend on one another: a failed hash read ends the dump before any partition is listed.
void hal_brx_hw_lag_port_groups_print(zof_out *out, uint32_t indent)
{
    kq_lag_hash_flow_params_t hash{};
    if (failed(out, indent, "kq_api_lag_hash_flow_params_get", kq_api_lag_hash_flow_params_get(brx_handle, &hash)))
        return;
    hal_brx_hw_lag_hash_param_print(&hash, out, indent);
    hal_brx_print_line(out, indent, "\n");

    sdk_list<kq_swid_t> swids;
    // The lambda binds the SDK handle, so read_list sees only a list and a count. It answers ok,
    // none or error.
    const read got = read_list(out, indent, "kq_api_port_swid_list_get", swids, [](kq_swid_t *list, uint32_t *count) {
        return kq_api_port_swid_list_get(brx_handle, list, count);
    });
    if (got != read::ok) {
        // Only the empty answer needs a line here, since read_list has already printed one for an
        // error.
        if (got == read::none)
            hal_brx_print_line(out, indent, "ERROR: No swids found\n");
        return;
    }
    hal_brx_print_line(out, indent, "lag-port-info:\n");
    for (kq_swid_t swid : swids) {
        // Each partition's walk starts from its first LAG.
        kq_access_cmd_t cmd = KQ_ACCESS_CMD_GET_FIRST;
        uint32_t key = 0;
        // Starting at 1 lets the loop run its first time and asks for one LAG, which is all lag_id
        // has room for. The SDK then overwrites it with the number it returned, and 0 ends the
        // loop.
        uint32_t count = 1;
        while (count) {
            uint32_t lag_id = 0;
            const kq_status_t st = kq_api_lag_port_group_iter_get(brx_handle, cmd, swid, key, nullptr, &lag_id, &count);
            if (failed(out, indent, "kq_api_lag_port_group_iter_get", st))
                return; // the whole dump ends
            if (st != KQ_STATUS_SUCCESS)
                break; // no LAG returned: this partition's walk is over
            // The last step of a walk can succeed with a count of 0. Then lag_id names no LAG and
            // must not be printed.
            if (count) {
                hal_brx_hw_lag_port_group_print(lag_id, swid, out, indent + 2);
                hal_brx_print_line(out, indent, "\n");
            }
            // The LAG just returned becomes the cursor. With two LAGs A and B the calls are first,
            // which gives A, next after A, which gives B, and next after B, which gives a count of
            // 0.
            cmd = KQ_ACCESS_CMD_GET_NEXT;
            key = lag_id;
        }
    }
}

// Prints one LAG section by section: members, redirection, LAGs redirected to it, fine-grain
// distribution, port attributes. An error in any of the list reads or in the redirect read drops
// all the sections after it, while the lines already written stay.
void hal_brx_hw_lag_port_group_print(uint32_t lag_id, uint8_t swid, zof_out *out, uint32_t indent)
{
    const uint32_t w = indent + 2;
    hal_brx_print_line(out, indent, "hw-lag-port-group 0x%x:\n", lag_id);

    sdk_list<uint32_t> members;
    const read got = read_list(out, w, "kq_api_lag_port_group_get", members, [&](uint32_t *list, uint32_t *count) {
        return kq_api_lag_port_group_get(brx_handle, swid, lag_id, list, count);
    });
    // A LAG without members ends here too, after its own line, so its redirection and attributes
    // are not shown.
    if (got != read::ok) {
        if (got == read::none)
            hal_brx_print_line(out, w, "ERROR: No ports associated to lag_id 0x%x\n", lag_id);
        return;
    }
    members_print(lag_id, members, out, w);

    // Both start at zero, so a status that passes failed() without filling them leads to no target
    // being printed.
    uint8_t redirected = 0;
    uint32_t target = 0;
    if (failed(out, w, "kq_api_lag_redirect_get", kq_api_lag_redirect_get(brx_handle, lag_id, &redirected, &target)))
        return;
    hal_brx_print_line(out, w, "lag-redirect:\n");
    hal_brx_print_line(out, w + 2, "is-lag-port-redirected : %s\n", hal_brx::hw::yes_no(redirected));
    // The target means something only while the LAG is redirected, so it is printed only then.
    if (redirected)
        hal_brx_hw_port_logical_print(target, out, w + 2);

    sdk_list<uint32_t> redirected_lags;
    const read got_redirected = read_list(out, w, "kq_api_lag_redirected_lags_get", redirected_lags,
                                          [&](uint32_t *list, uint32_t *count) {
                                              return kq_api_lag_redirected_lags_get(brx_handle, lag_id, list, count);
                                          });
    // Unlike the member list, an empty answer is ordinary here: the heading is left out and the
    // dump goes on to the next section.
    if (got_redirected == read::error)
        return;
    if (got_redirected == read::ok) {
        hal_brx_print_line(out, w, "lag-ports-redirected-to-me:\n");
        for (uint32_t lag : redirected_lags)
            hal_brx_hw_port_logical_print(lag, out, w + 2);
    }

    // Filled by the same call that fills the member list, so it must outlive the lambda. It is
    // printed only when the list has entries.
    kq_lag_fine_grain_params_t params{};
    sdk_list<kq_lag_fine_grain_member_t> fine_grain;
    const read got_fine_grain = read_list(out, w, "kq_api_lag_distributer_list_get", fine_grain,
                                          [&](kq_lag_fine_grain_member_t *list, uint32_t *count) {
                                              return kq_api_lag_distributer_list_get(brx_handle, lag_id, &params, list,
                                                                                     count);
                                          });
    if (got_fine_grain == read::error)
        return;
    if (got_fine_grain == read::ok) {
        hal_brx_print_line(out, w, "lag-fine-grain-distribution (%d):\n", fine_grain.count);
        hal_brx_hw_lag_fine_grain_params_print(&params, out, w + 2);
        for (const kq_lag_fine_grain_member_t &m : fine_grain)
            hal_brx_hw_lag_fine_grain_member_print(&m, out, w + 2);
    }

    // Comes last, so it is reached only when none of the reads above ended the function. The LAG
    // id is passed where a port is expected, as with the redirect target.
    hal_brx_hw_port_lag_print(lag_id, out, w);
}

void hal_brx_hw_lag_port_collector_mode_print(uint32_t mode, zof_out *out, uint32_t indent)
{
    print_value(out, indent, kCollectorMode, mode);
}

void hal_brx_hw_lag_port_distributor_mode_print(uint32_t mode, zof_out *out, uint32_t indent)
{
    print_value(out, indent, kDistributorMode, mode);
}

void hal_brx_hw_lag_hash_type_print(uint32_t type, zof_out *out, uint32_t indent)
{
    print_value(out, indent, kHashType, type);
}

// Takes a field number, not a mask. For the bit 0x200 the caller must pass 9, which prints
// source-ip.
void hal_brx_hw_lag_hash_bit_print(uint32_t field, zof_out *out, uint32_t indent)
{
    print_value(out, indent, kHashField, field);
}

// Prints the hash settings under one heading, then one line per enabled field. A null record
// prints nothing, not even the heading.
void hal_brx_hw_lag_hash_param_print(const kq_lag_hash_flow_params_t *params, zof_out *out, uint32_t indent)
{
    if (!params)
        return;
    const uint32_t in = indent + 2;
    hal_brx_print_line(out, indent, "hw-lag-hash-params:\n");
    hal_brx_hw_lag_hash_type_print(params->hash_type, out, in);
    hal_brx_print_line(out, in, "hash-seed : 0x%x\n", params->seed);
    hal_brx_print_line(out, in, "is-lag-hash-symmtric : %s\n", hal_brx::hw::yes_no(params->symmetric));
    // A mask of 0x600 has bits 9 and 10 set and lists source-ip and destination-ip. A mask of 0
    // leaves the heading alone, and bits from 15 up are not looked at. A new field needs both a
    // name in kHashField and a higher kHashFields.
    hal_brx_print_line(out, in, "lag-hash-fields:\n");
    // The field's number, not the bit's value: every field of the mask is
    // reachable.
    for (uint32_t field = 0; field < kHashFields; ++field)
        if (params->field_mask & (1u << field))
            hal_brx_hw_lag_hash_bit_print(field, out, in + 2);
}

void hal_brx_hw_lag_fine_grain_params_print(const kq_lag_fine_grain_params_t *params, zof_out *out, uint32_t indent)
{
    if (!params)
        return;
    hal_brx_print_line(out, indent, "hw-lag-fine-grain-params:\n");
    hal_brx_print_line(out, indent + 2, "resolution : %d\n", params->resolution);
}

// The port is the heading of its own entry, with the weight two columns deeper. A null record
// prints nothing.
void hal_brx_hw_lag_fine_grain_member_print(const kq_lag_fine_grain_member_t *member, zof_out *out, uint32_t indent)
{
    if (!member)
        return;
    hal_brx_print_line(out, indent, "hw-lag-fine-grain-member-port : 0x%x\n", member->log_port);
    hal_brx_print_line(out, indent + 2, "weight : %d\n", member->weight);
}

} // extern "C"

// Ties the LAG object kind to its entry point, whose parameters are the output and the starting
// indent.
HAL_BRX_HW_OBJECT_PRINTER(HAL_BRX_HW_OBJECT_LAG, hal_brx_hw_lag_object_print);
