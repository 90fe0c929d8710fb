// Bond members kept across an in-service upgrade: the LAG of every member
// port is saved before the warm restart and read back at the next warm
// start, so bonds reuse the LAGs the SDK kept instead of making new ones.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <hal_core.h>
#include <kestd_env.h>
#include <kq_api_lag.h>

#include "hal_brx_bond.h"
#include "hal_brx_bond_issu.h"
#include "interface/hal_brx_if.h"
#include "interface/hal_brx_if_keys.h"
#include "hal_brx_bond_services.h"
#include "core/hal_brx_log.h"
#include "core/hal_brx_platform.h"
#include "core/hal_brx_reset.h"
#include "core/hal_brx_sdk_handle.h"
#include "core/hal_brx_start_mode.h"
#include "sdkwrapper/hal_brx_sdk_call.h"
#include "utils/hal_brx_alloc.h"
#include "utils/hal_brx_file.h"

extern "C" {
// Table of saved port-to-LAG records, null until hal_brx_issu_bond_restore_state() allocates it.
// Readers test the pointer before the count, because the count alone does not prove that a table
// exists.
hal_brx_issu_bond_member *bond_members = nullptr;
// Has two meanings over time: before a restore it is the room to allocate at first (64), after a
// successful one the number of records read. A missing file or a failed restore sets it to 0.
uint32_t num_bond_mem_ports = 64;
}

namespace {

// Initial room and growth step of the table, in records.
constexpr uint32_t k_room_step = 64;
// Ample for a saved record: two 32-bit decimals and a space take at most 10 + 1 + 10 = 21
// characters.
constexpr size_t k_max_line = 255;

// Puts both globals back to their initial values, so a later restore again starts with room for 64
// records.
HAL_BRX_RESET(issu_bond_members)
{
    free(bond_members);
    bond_members = nullptr;
    num_bond_mem_ports = k_room_step;
}

// Carried through the nested walks of a save: bond_dump_cb() sets lag for the current bond, then
// bond_member_cb() reads it for each of that bond's members. The file's text is gathered here and
// written in one go at the end.
struct save_ctx {
    hal_brx_backend *backend;
    std::string text;
    uint32_t records = 0;
    uint32_t lag = 0;
};

// Appends one "port lag" record in decimal: port 0x10100 in LAG 0x10000000 becomes "65792
// 268435456". A port whose lid maps to no interface key is left out of the file.
void bond_member_cb(hal_brx_backend *backend, hal_brx_port_info_entry *port, void *arg)
{
    auto *c = static_cast<save_ctx *>(arg);
    hal_if_key key;
    if (!hal_brx_lid_to_if_key_quiet(backend, port->lid, 0, 0, &key))
        return;
    HAL_BRX_INFO("ISSU: bond member save 0x%x bond 0x%x", port->lid, c->lag);
    c->text += std::to_string(port->lid) + " " + std::to_string(c->lag) + "\n";
}

int bond_dump_cb(hal_brx_if_t *ifp, void *arg)
{
    auto *c = static_cast<save_ctx *>(arg);
    // Counted before the lookup, so a bond without an info entry still counts and the state file
    // is kept, even if it holds only the version and end lines.
    ++c->records;
    const hal_brx_bond_info_entry *bond = hal_brx_bond_info_find_by_bond_id(c->backend, ifp->hal_if.key.id);
    // Must be set before the member walk below, which writes this value into every record of the
    // bond.
    c->lag = bond ? bond->lag_id : 0;
    char key[256];
    HAL_BRX_INFO("ISSU: bond port %s 0x%x ", hal_brx_if_key_to_str(&ifp->hal_if.key, key, sizeof(key)), c->lag);
    if (bond)
        hal_brx_bond_members_walk(c->backend, bond->bond_id, bond_member_cb, c);
    return HASH_TABLE_WALK_CONTINUE;
}

// Unsigned decimal at the start of a token; reading stops at the first
// character that is not a digit.
uint32_t decimal(std::string_view token)
{
    // A token without a leading digit gives 0, and "12x" gives 12. There is no overflow check:
    // values past 32 bits wrap.
    uint32_t v = 0;
    for (char ch : token) {
        if (ch < '0' || ch > '9')
            break;
        v = v * 10 + static_cast<uint32_t>(ch - '0');
    }
    return v;
}

// Splits at blanks, tabs and carriage returns. The results are views into the caller's line and
// are valid only as long as that string is.
std::vector<std::string_view> tokens(std::string_view line)
{
    std::vector<std::string_view> out;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r'))
            ++i;
        size_t j = i;
        while (j < line.size() && line[j] != ' ' && line[j] != '\t' && line[j] != '\r')
            ++j;
        // With trailing blanks the inner scan stops where it began (j == i), so no empty token is
        // stored: "12 34 " gives "12" and "34".
        if (j > i)
            out.push_back(line.substr(i, j - i));
        i = j;
    }
    return out;
}

// Common end of a failed restore: no table, a count of 0, and the handled flag raised so that
// nothing waits for members that were never loaded.
void table_drop()
{
    free(bond_members);
    bond_members = nullptr;
    num_bond_mem_ports = 0;
    issu_bond_handled = 1;
}

// The lines after the version line; false when the end line is missing or
// the table cannot grow.
bool restore_lines(const std::vector<std::string> &lines, uint32_t room)
{
    uint32_t count = 0;
    // Kept only for the error message at the end. It points into the caller's lines, which outlive
    // the loop.
    std::string_view last = lines.empty() ? std::string_view{} : std::string_view{lines.front()};
    for (size_t i = 1; i < lines.size(); ++i) {
        const std::string &line = lines[i];
        last = line;
        HAL_BRX_DBG("ISSU: Bond Read Line %s", line.c_str());
        // The end line proves that the save was written in full; without it the whole restore
        // fails. Anything after it is ignored.
        if (!line.empty() && line.front() == '!') {
            HAL_BRX_INFO("ISSU: LAG DB restored  %d ports ", static_cast<int>(count));
            // From here on the count means records in use, which may be fewer than the allocated
            // room.
            num_bond_mem_ports = count;
            // No member will ever be reported as handled in this case, so the flag is raised at
            // once.
            if (count == 0)
                issu_bond_handled = 1;
            return true;
        }
        const std::vector<std::string_view> t = tokens(line);
        if (t.empty())
            continue; // never written by a save
        const std::string first(t[0]);
        const std::string second = t.size() > 1 ? std::string(t[1]) : std::string("(null)");
        const uint32_t port_lid = decimal(t[0]);
        // A record holding only a port has its LAG looked up in the SDK, by searching for the LAG
        // that contains the port. If that finds nothing or fails, 0 is stored, which
        // hal_brx_issu_is_saved_lid() later reports as invalid.
        const uint32_t lag_lid = t.size() > 1 ? decimal(t[1]) : hal_brx_issu_get_lag_from_slave(port_lid);
        HAL_BRX_INFO("ISSU: Port Lid %s 0x%lx LAG Lid %s 0x%x", first.c_str(), static_cast<unsigned long>(port_lid),
                     second.c_str(), lag_lid);
        // Checked before the store, so the write below stays in bounds: with room for 64, the 65th
        // record first grows the table to 128.
        if (count == room) {
            const uint32_t grown = room + k_room_step;
            // The result goes to a separate pointer because a failed realloc leaves the old block
            // allocated; bond_members still owns it and the caller's table_drop() frees it.
            void *p = HAL_BRX_TRY_REALLOC(bond_members, grown * sizeof(*bond_members));
            if (!p) {
                HAL_BRX_ERR("ERR ISSU: realloc to %d ports failed (%s)", static_cast<int>(grown), std::strerror(errno));
                return false;
            }
            bond_members = static_cast<hal_brx_issu_bond_member *>(p);
            room = grown;
        }
        // Each record starts as unhandled; hal_brx_issu_bond_member_handled() marks it later.
        bond_members[count++] = hal_brx_issu_bond_member{port_lid, lag_lid, 0};
    }
    HAL_BRX_ERR("ERR ISSU: Bond error parsing file. Last line: %.*s", static_cast<int>(last.size()), last.data());
    return false;
}

// Asks twice: a call without a buffer gives the count, a second one fills the list. Returns true
// with an empty list for a LAG without ports, and false only when the SDK fails.
bool lag_ports(uint8_t swid, uint32_t lag, std::vector<uint32_t> &ports)
{
    uint32_t count = 0;
    kq_status_t status = kq_api_lag_port_group_get(brx_handle, swid, lag, nullptr, &count);
    if (status == KQ_STATUS_SUCCESS && count) {
        ports.resize(count);
        status = kq_api_lag_port_group_get(brx_handle, swid, lag, ports.data(), &count);
        // The second call rewrites count, so the list is cut to what was really returned.
        ports.resize(count);
    }
    if (status != KQ_STATUS_SUCCESS) {
        HAL_BRX_ERR("ERR ISSU: Failed kq_api_lag_port_group_get lag_id 0x%x (%s)", lag, kq_status_str(status));
        return false;
    }
    // The first call may report no ports, in which case the resizing above was skipped and the
    // caller's old contents must go.
    if (!count)
        ports.clear();
    return true;
}

} // namespace

extern "C" {

// Writes a version line, one record per member port and a closing "!" line, the layout
// restore_lines() expects. Returns 0 only if the write fails; having no bonds is a success.
uint8_t hal_brx_issu_bond_save_state(void)
{
    save_ctx c{hal_brx_backend_get(), "002\n"};
    HAL_BRX_INFO("ISSU: Bond Saving Entries");
    // Without a bond engine nothing is walked, records stays 0 and the file is removed again
    // below.
    if (hal_brx_bond_engine_get(c.backend))
        hal_brx_bond_ifp_foreach(c.backend, 0, bond_dump_cb, &c);
    c.text += "!\n";
    // /var/tmp is world-writable: the file is made afresh beside its name
    // and renamed over it, so a planted link is replaced, never followed.
    const hal_brx::write_result written = hal_brx::write_atomic(HAL_BRX_ISSU_LAG_STATE, c.text, 0600);
    if (!written) {
        HAL_BRX_ERR("ERR ISSU: Could not open file to save LAG states %s", std::strerror(written.err));
        // A file left from an earlier save would describe old bonds, so none may remain for the
        // next start to read.
        kestd_unlink(HAL_BRX_ISSU_LAG_STATE);
        return 0;
    }
    // With no file, the next restore takes its "no saved bonds" path and succeeds.
    if (c.records == 0) {
        HAL_BRX_INFO("ISSU: Bond No Entries");
        kestd_unlink(HAL_BRX_ISSU_LAG_STATE);
    }
    return 1;
}

// Returns 1 when the file is missing or was read through to its end line. Every other outcome
// returns 0 after table_drop(), so a partly filled table is never left behind.
uint8_t hal_brx_issu_bond_restore_state(void)
{
    // Only the daemon's own regular file is read: a link, FIFO, device or
    // directory planted in the shared folder is refused, never followed.
    hal_brx::shared_file file = hal_brx::open_shared(
        HAL_BRX_ISSU_LAG_STATE, hal_brx::file_owner::root_or_daemon,
        "WARN ISSU: ignoring saved LAG state %s: not a regular file owned by the daemon");
    if (file.status == hal_brx::shared_status::missing) {
        HAL_BRX_INFO("ISSU: No saved Bonds");
        num_bond_mem_ports = 0;
        return 1;
    }
    if (file.status != hal_brx::shared_status::opened) {
        HAL_BRX_ERR("ERR ISSU: Unable to open file %s to restore LAGs (%s)", HAL_BRX_ISSU_LAG_STATE,
                    std::strerror(file.err ? file.err : EPERM));
        // Like any failed restore: the start goes on pre-warm with no saved
        // member, so the daemon must not wait for members to be handled.
        table_drop();
        return 0;
    }
    hal_brx::read_limits limits;
    limits.max_line = k_max_line;
    const hal_brx::text_file text = hal_brx::read_lines_from(file.fd.get(), HAL_BRX_ISSU_LAG_STATE, limits);
    free(bond_members);
    // After an earlier restore without records this is 0. One entry is then allocated, but room
    // stays 0, so the first record grows the table to 64.
    const uint32_t room = num_bond_mem_ports;
    bond_members = static_cast<hal_brx_issu_bond_member *>(HAL_BRX_TRY_CALLOC(room ? room : 1, sizeof(*bond_members)));
    if (!text.ok()) {
        table_drop();
        return 0;
    }
    if (text.lines.empty())
        HAL_BRX_ERR("ERR ISSU: failed to read %s (%s)", HAL_BRX_ISSU_LAG_STATE, "end of file");
    else
        HAL_BRX_DBG("ISSU: Bond(s) restore version %s", text.lines.front().c_str());
    // An empty file also fails here, as it has no end line. The version line is only logged, not
    // compared.
    if (!restore_lines(text.lines, room)) {
        table_drop();
        return 0;
    }
    return 1;
}

void hal_brx_issu_dump_saved_ports(void)
{
    if (!bond_members) {
        HAL_BRX_INFO("ISSU: Bond No saved bond members num %d", static_cast<int>(num_bond_mem_ports));
        return;
    }
    HAL_BRX_INFO("ISSU: Saved %d ports", static_cast<int>(num_bond_mem_ports));
    for (uint32_t i = 0; i < num_bond_mem_ports; ++i)
        HAL_BRX_INFO("ISSU: bond member port lid 0x%x lag lid 0x%x", bond_members[i].port_lid,
                     bond_members[i].lag_lid);
}

// Returns 1 if the port was saved, and only during a start with issu_start equal to 1. With a null
// lag_lid any match is enough; otherwise the saved LAG must also be nonzero, and a zero one is
// written out but answered with 0.
uint8_t hal_brx_issu_is_saved_lid(uint32_t lid, uint32_t *lag_lid)
{
    if (issu_start != 1) {
        HAL_BRX_INFO("ISSU: Bond not ISSU mode 0x%x", lid);
        return 0;
    }
    if (num_bond_mem_ports == 0 || !bond_members) {
        HAL_BRX_INFO("ISSU: Bond No saved bond list");
        return 0;
    }
    for (uint32_t i = 0; i < num_bond_mem_ports; ++i) {
        if (bond_members[i].port_lid != lid)
            continue;
        HAL_BRX_INFO("ISSU: Bond found port lid 0x%x with lag lid 0x%x", lid, bond_members[i].lag_lid);
        if (!lag_lid)
            return 1;
        *lag_lid = bond_members[i].lag_lid;
        if (*lag_lid)
            return 1;
        HAL_BRX_ERR("ERR ISSU: LAG lid corresponding to port lid 0x%x is invalid", lid);
        return 0;
    }
    return 0;
}

// Marks every record of the port rather than stopping at the first, since a duplicate left
// unmarked would keep the final check from ever succeeding. An unknown port changes nothing, but
// the check still runs.
void hal_brx_issu_bond_member_handled(uint32_t port_lid)
{
    if (!bond_members) {
        HAL_BRX_INFO("ISSU: Bond No saved bond members num %d", static_cast<int>(num_bond_mem_ports));
        return;
    }
    for (uint32_t i = 0; i < num_bond_mem_ports; ++i) {
        if (bond_members[i].port_lid == port_lid) {
            bond_members[i].handled = 1;
            HAL_BRX_INFO("ISSU: bond member port lid 0x%x handled", port_lid);
        }
    }
    hal_brx_issu_check_all_bond_member_handled();
}

// Raises issu_bond_handled once no record is left unhandled; the first unhandled one ends the
// check. With no table there is nothing to wait for, so the flag is raised too.
void hal_brx_issu_check_all_bond_member_handled(void)
{
    if (!bond_members) {
        HAL_BRX_INFO("ISSU: Bond No saved bond members num %d", static_cast<int>(num_bond_mem_ports));
        issu_bond_handled = 1;
        return;
    }
    for (uint32_t i = 0; i < num_bond_mem_ports; ++i) {
        if (!bond_members[i].handled) {
            HAL_BRX_INFO("ISSU: bond member port lid 0x%x unhandled", bond_members[i].port_lid);
            return;
        }
    }
    HAL_BRX_INFO("ISSU: all bond member ports handled");
    issu_bond_handled = 1;
}

// Finds the LAG holding a port by walking the LAGs of each swid and comparing their member ports.
// Returns 0 both when no LAG holds the port and when an SDK call fails, so callers cannot tell the
// two apart.
uint32_t hal_brx_issu_get_lag_from_slave(uint32_t port_lid)
{
    HAL_BRX_INFO("ISSU: Find lag for port 0x%0x", port_lid);
    uint32_t nswids = 0;
    kq_status_t status = kq_api_port_swid_list_get(brx_handle, nullptr, &nswids);
    if (status != KQ_STATUS_SUCCESS) {
        HAL_BRX_ERR("ERR ISSU: Failed kq_api_port_swid_list_get (%s)", kq_status_str(status));
        return 0;
    }
    if (!nswids) {
        HAL_BRX_INFO("ISSU: No swids found");
        return 0;
    }
    std::vector<kq_swid_t> swids(nswids);
    status = kq_api_port_swid_list_get(brx_handle, swids.data(), &nswids);
    if (status != KQ_STATUS_SUCCESS) {
        HAL_BRX_ERR("ERR ISSU: Failed kq_api_port_swid_list_get (%s)", kq_status_str(status));
        return 0;
    }
    kq_access_cmd_t cmd = KQ_ACCESS_CMD_GET_FIRST;
    uint32_t key = 0;
    // Both limits are needed: the second call may have lowered nswids, and the vector's size keeps
    // the index in bounds if it was raised.
    for (uint32_t idx = 0; idx < nswids && idx < swids.size(); ++idx) {
        HAL_BRX_DBG("ISSU: idx=%d", static_cast<int>(idx));
        for (;;) {
            // Asks for one LAG per call. The SDK overwrites count, so it is set afresh on each
            // pass; 0 coming back means the swid has no further LAG.
            uint32_t lag = 0, count = 1;
            status = kq_api_lag_port_group_iter_get(brx_handle, cmd, swids[idx], key, nullptr, &lag, &count);
            if (status != KQ_STATUS_SUCCESS) {
                HAL_BRX_ERR("ERR ISSU: Failed kq_api_lag_port_group_iter_get (%s)", kq_status_str(status));
                return 0;
            }
            if (count == 0)
                break;
            HAL_BRX_DBG("ISSU: lag_id=0x%0x", lag);
            std::vector<uint32_t> ports;
            if (!lag_ports(swids[idx], lag, ports))
                return 0;
            if (ports.empty()) {
                HAL_BRX_ERR("ERR ISSU: No ports associated to lag_id 0x%x", lag);
                return 0;
            }
            HAL_BRX_DBG("ISSU: lag id 0x%x with %d ports", lag, static_cast<int>(ports.size()));
            for (uint32_t p : ports) {
                HAL_BRX_DBG("ISSU: found lag_id=0x%0x port=0x%0x", lag, p);
                if (p == port_lid)
                    return lag;
            }
            // Continues after the LAG just examined: the first call gives LAG A, the next, keyed
            // by A, gives B, and the one keyed by B comes back with a count of 0.
            cmd = KQ_ACCESS_CMD_GET_NEXT;
            key = lag;
        }
    }
    return 0;
}

// Empties a LAG but does not destroy it: a redirection to another LAG is removed first, then all
// its ports are taken out. Failures are only logged, as there is no return value.
void hal_brx_bond_port_list_delete(kq_api_handle_t handle, uint32_t lag_lid, uint8_t swid)
{
    // Starts at 0 so that a failed query counts as not redirected and the removal below is
    // skipped.
    uint8_t redirected = 0;
    uint32_t target = 0;
    kq_status_t status = kq_api_lag_redirect_get(handle, lag_lid, &redirected, &target);
    if (status == KQ_STATUS_SUCCESS && !redirected)
        HAL_BRX_DBG_ON(HAL_BRX_LOG_BOND, "ISSU: lag_id 0x%x is not redirected %s", lag_lid, kq_status_str(status));
    if (redirected) {
        status = kq_api_lag_redirect_set(handle, KQ_ACCESS_CMD_DESTROY, lag_lid, target);
        HAL_BRX_SDK_TRACE(lag_redirect_set, KQ_ACCESS_CMD_DESTROY, status);
        // A failure here does not stop the function; the ports are still removed.
        if (status != KQ_STATUS_SUCCESS && status != KQ_STATUS_ENTRY_ALREADY_EXISTS)
            HAL_BRX_ERR("ERR ISSU: lag_id 0x%x lag redirect del failed: %s", lag_lid, kq_status_str(status));
    }
    uint32_t count = 0;
    status = kq_api_lag_port_group_get(handle, swid, lag_lid, nullptr, &count);
    if (status != KQ_STATUS_SUCCESS) {
        HAL_BRX_ERR("ERR ISSU: Failed kq_api_lag_port_group_get lag_id 0x%x (%s)", lag_lid, kq_status_str(status));
        return;
    }
    if (!count) {
        HAL_BRX_DBG("ISSU: No ports associated to lag_id 0x%x", lag_lid);
        return;
    }
    HAL_BRX_DBG("ISSU: lag id 0x%x with %d ports", lag_lid, static_cast<int>(count));
    std::vector<uint32_t> ports(count);
    status = kq_api_lag_port_group_get(handle, swid, lag_lid, ports.data(), &count);
    if (status != KQ_STATUS_SUCCESS) {
        HAL_BRX_ERR("ERR ISSU: Failed kq_api_lag_port_group_get lag_id 0x%x (%s)", lag_lid, kq_status_str(status));
        return;
    }
    // All ports go in a single call, using the count as updated by the second query.
    status = kq_api_lag_port_group_set(handle, KQ_ACCESS_CMD_DELETE, swid, &lag_lid, ports.data(), count);
    HAL_BRX_SDK_TRACE(lag_port_group_set, KQ_ACCESS_CMD_DELETE, status);
    if (status != KQ_STATUS_SUCCESS)
        HAL_BRX_ERR("ERR ISSU: Failed kq_api_lag_port_group_set lag_id 0x%x ports %d (%s)", lag_lid,
                    static_cast<int>(count), kq_status_str(status));
}

} // extern "C"
