// The driver stand-in: device list and open, device path table, access
// control, the command channel and a register file per device.
#include <kqd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "kqsim_core.h"

using namespace kqsim;

namespace {

// Answers the driver's C calls from memory. An entry point such as kqd_ioctl builds a Call for the
// lock, the log entry and a possible fault, then checks its arguments against the board and the
// one Driver state. Register accessors share reg_access, which finds the instance a record
// addresses and then reads its stored or default contents, asks the module model, or stores the
// record. The kq_sim_reg_ functions work on the same register table without a Call, so they leave
// no log entry and meet no faults. A reset replaces the Driver, after which registers have their
// defaults again.
constexpr std::array<std::string_view, 20> kStatusText{
    "SUCCESS", "ERROR", "NO RESOURCES", "NO MEMORY", "PARAM ERROR", "NOT INITIALIZED",
    "DEVICE OPEN ERROR", "DEVICE CLOSE ERROR", "DEVICE GET ERROR", "DEVICE IOCTL ERROR",
    "HANDLE ERROR", "INVALID ACCESS CMD", "TIMEOUT", "ACCESS COMMAND UNSUPPORTED",
    "No valid path to reach the device", "FW RETURN VALUE != SUCCESS", "FW BUSY",
    "FW Resource unavailable", "FW Reached end of PROFILE MEMORY", "Already Initialized"};

// ---- registers -----------------------------------------------------------

enum class Reg : uint32_t { MGIR, PSPA, PTYS, PMLP, QUERY_RSRC_INFO, PTASV2, TNGCR, MCIA, SPVC, SW_RATE_LIMITER };

// One row of kRegs. readable and writable bind only the driver accessors; kq_sim_reg_read and
// kq_sim_reg_write ignore them, so sw_rate_limiter can be read back there and mgir can be written.
struct RegDesc {
    std::string_view name;
    size_t size;
    bool readable;
    bool writable;
    // Zeroes the fields the world sets rather than a writer (a port's
    // capability and operational speed): what a configuration comparison
    // leaves out.
    void (*world_clear)(uint8_t *rec) = nullptr;
};

// Leaves the admin speeds alone, so two records that differ only in capability or operational
// speed compare equal afterwards.
void ptys_world_clear(uint8_t *rec)
{
    auto *m = reinterpret_cast<kqd_reg_ptys_t *>(rec);
    m->ext_eth_proto_capability = m->eth_proto_capability = 0;
    m->ext_eth_proto_oper = m->eth_proto_oper = 0;
}

// Rows must stay in the order of Reg: desc uses the enum value as the row number and find_reg
// casts the row number back. Names must be string literals, because the walk passes name.data() on
// as a C string.
constexpr std::array<RegDesc, 10> kRegs{{
    {"mgir", sizeof(kqd_reg_mgir_t), true, false},
    {"pspa", sizeof(kqd_reg_pspa_t), true, true},
    {"ptys", sizeof(kqd_reg_ptys_t), true, true, ptys_world_clear},
    {"pmlp", sizeof(kqd_reg_pmlp_t), true, true},
    {"query_rsrc_info", sizeof(kqd_reg_query_rsrc_info_t), true, false},
    {"ptasv2", sizeof(kqd_reg_ptasv2_t), true, true},
    {"tngcr", sizeof(kqd_reg_tngcr_t), true, true},
    {"mcia", sizeof(kqd_reg_mcia_t), true, true},
    {"spvc", sizeof(kqd_reg_spvc_t), true, true},
    {"sw_rate_limiter", sizeof(kqd_reg_sw_rate_limiter_t), false, true},
}};

const RegDesc &desc(Reg r) { return kRegs[static_cast<size_t>(r)]; }

struct Driver {
    std::unordered_set<int> handles;
    int next_handle = 1000;
    bool dpt_init = false;
    bool reg_init = false;
    std::unordered_map<uint8_t, int> access_control;
    // Holds written instances only, under reg_key. A missing key means that default_record
    // supplies the contents.
    std::unordered_map<uint64_t, std::vector<uint8_t>> regs;
};

Driver &drv()
{
    static Driver *d = new Driver;
    return *d;
}

// Assigns in place, so a reference from drv() stays valid. Written registers and open handles are
// gone, and handle numbers start at 1000 again.
void reset_driver() { drv() = Driver{}; }

// The comma expression runs the registration during static initialization; the bool only gives it
// a place to run.
[[maybe_unused]] const bool kResetRegistered = (reset_hook_add(&reset_driver), true);

// The driver's calls, and one fault target per driver command it knows.
[[maybe_unused]] const bool kCallsRegistered =
    (calls_add({"kqd_get_dev_list", "kqd_open_device", "kqd_close_device", "kqd_dpt_init", "kqd_access_reg_init",
                "kqd_dpt_set_access_control", "kqd_ioctl", "kqd_fd_get", "kqd_access_reg_mgir", "kqd_access_reg_pspa",
                "kqd_access_reg_ptys", "kqd_access_reg_pmlp", "kqd_access_reg_query_rsrc_info", "kqd_access_reg_ptasv2",
                "kqd_access_reg_tngcr", "kqd_access_reg_ptasv2:3", "kqd_access_reg_ptasv2:4",
                "kqd_access_reg_tngcr:3", "kqd_access_reg_tngcr:4", "kqd_access_reg_mcia", "kqd_access_reg_spvc",
                "kqd_access_reg_spvc:3", "kqd_access_reg_spvc:4",
                "kqd_access_reg_sw_rate_limiter_set", "kqd_ioctl:1", "kqd_ioctl:10", "kqd_ioctl:13", "kqd_ioctl:23",
                "kqd_ioctl:26", "kqd_ioctl:27", "kqd_ioctl:28", "kqd_ioctl:29"}),
     true);

// Device sits in bits 40 to 47, register in 32 to 39 and index in 0 to 31, so sorted keys go by
// device, then register, then index. Device 1, PTYS (2), index 5 gives 0x10200000005.
// kq_sim_reg_written_walk unpacks the same layout, so the two must change together.
uint64_t reg_key(uint8_t dev, Reg r, uint32_t index)
{
    return uint64_t{dev} << 40 | uint64_t{static_cast<uint32_t>(r)} << 32 | index;
}

// Local ports count from 1, so 0 is out of range; modules, in contrast, count from 0.
bool port_in_range(const Device &d, uint32_t lp) { return lp >= 1 && lp <= d.num_ports(); }
// The first lane of every module carries a port; the chip's internal ports
// past the front panel are not mapped.
bool port_mapped(const Device &d, uint32_t lp) { return lp <= d.front_panel_ports() && (lp - 1) % d.lanes == 0; }

// The register's contents before anything wrote it; false for an index the
// device does not have.
bool default_record(const Device &d, Reg r, uint32_t index, std::vector<uint8_t> &out)
{
    // out is filled before the index is checked, so it holds bytes even when the result is false;
    // callers must go by the result.
    out.assign(desc(r).size, 0);
    void *p = out.data();
    // The port number is split over two fields: port 300 gives lp_lo 44 and lp_msb 1, since 300 =
    // 256 + 44.
    const uint8_t lp_lo = index & 0xff, lp_msb = (index >> 8) & 0x3;
    switch (r) {
    case Reg::MGIR: {
        auto *m = static_cast<kqd_reg_mgir_t *>(p);
        m->hw_revision = board().hw_revision;
        m->device_id = board().mgir_device_id;
        m->fw_major = 1;
        return index == 0;
    }
    case Reg::PSPA: {
        auto *m = static_cast<kqd_reg_pspa_t *>(p);
        m->local_port = lp_lo;
        m->lp_msb = lp_msb;
        // With 4 lanes per module, ports 1, 5 and 9 get swid 0 and ports 2 to 4 get 255. The range
        // check has to come first: port 0 on a device without lanes would make port_mapped divide
        // by zero.
        m->swid = port_in_range(d, index) && port_mapped(d, index) ? 0 : 255;
        return port_in_range(d, index);
    }
    case Reg::PTYS: {
        auto *m = static_cast<kqd_reg_ptys_t *>(p);
        m->local_port = lp_lo;
        m->lp_msb = lp_msb;
        m->proto_mask = 4;
        m->ext_eth_proto_capability = m->ext_eth_proto_admin = d.speeds;
        // The fields without ext get only the speeds below KQD_SPEED_200G, which relies on that
        // constant being a single bit. The operational speeds stay 0.
        m->eth_proto_capability = m->eth_proto_admin = d.speeds & (KQD_SPEED_200G - 1);
        return port_in_range(d, index);
    }
    case Reg::PMLP: {
        auto *m = static_cast<kqd_reg_pmlp_t *>(p);
        m->local_port = lp_lo;
        m->lp_msb = lp_msb;
        if (!port_in_range(d, index))
            return false;
        // With 4 lanes, port 5 gets width 4, lanes 0 to 3 and module (5 - 1) / 4 = 1. An unmapped
        // port still answers, with width 0.
        if (port_mapped(d, index)) {
            m->width = static_cast<uint8_t>(d.lanes);
            for (uint32_t i = 0; i < d.lanes; ++i) {
                m->lane[i] = m->rx_lane[i] = static_cast<uint8_t>(i);
                m->module[i] = static_cast<uint8_t>((index - 1) / d.lanes);
            }
        }
        return true;
    }
    case Reg::QUERY_RSRC_INFO: {
        auto *m = static_cast<kqd_reg_query_rsrc_info_t *>(p);
        m->rsrc_id = index;
        m->value = d.num_ports();
        return index == KQD_RSRC_ID_MAX_PORTS;
    }
    case Reg::PTASV2:
        static_cast<kqd_reg_ptasv2_t *>(p)->local_port = lp_lo;
        // The record addresses its port through local_port alone, so an index above 255, which
        // kq_sim_reg_read can pass, is refused instead of being cut to its low byte.
        return port_in_range(d, index) && index < 256;
    case Reg::SPVC:
        static_cast<kqd_reg_spvc_t *>(p)->local_port = lp_lo;
        return port_in_range(d, index) && index < 256;
    case Reg::MCIA:
        static_cast<kqd_reg_mcia_t *>(p)->module = static_cast<uint8_t>(index);
        return index < d.modules;
    case Reg::TNGCR:
        return index == 0;
    case Reg::SW_RATE_LIMITER:
        static_cast<kqd_reg_sw_rate_limiter_t *>(p)->group_id = index;
        // Any group id has a default, so a write to a group not seen before is accepted.
        return true;
    }
    return false;
}

// Which instance of the register a record addresses.
uint32_t record_index(Reg r, const uint8_t *rec)
{
    switch (r) {
    case Reg::PSPA: {
        auto *m = reinterpret_cast<const kqd_reg_pspa_t *>(rec);
        // Undoes the split made in default_record: local_port 44 with lp_msb 1 gives 44 | 1 << 8 =
        // 300. The mask drops bits above the two that belong to the port.
        return m->local_port | (m->lp_msb & 0x3u) << 8;
    }
    case Reg::PTYS: {
        auto *m = reinterpret_cast<const kqd_reg_ptys_t *>(rec);
        return m->local_port | (m->lp_msb & 0x3u) << 8;
    }
    case Reg::PMLP: {
        auto *m = reinterpret_cast<const kqd_reg_pmlp_t *>(rec);
        return m->local_port | (m->lp_msb & 0x3u) << 8;
    }
    case Reg::QUERY_RSRC_INFO: return reinterpret_cast<const kqd_reg_query_rsrc_info_t *>(rec)->rsrc_id;
    case Reg::PTASV2: return reinterpret_cast<const kqd_reg_ptasv2_t *>(rec)->local_port;
    case Reg::SPVC: return reinterpret_cast<const kqd_reg_spvc_t *>(rec)->local_port;
    case Reg::MCIA: return reinterpret_cast<const kqd_reg_mcia_t *>(rec)->module;
    case Reg::SW_RATE_LIMITER: return reinterpret_cast<const kqd_reg_sw_rate_limiter_t *>(rec)->group_id;
    // These registers have a single instance, and default_record accepts no index but 0 for them.
    case Reg::MGIR:
    case Reg::TNGCR: return 0;
    }
    return 0;
}

// Current contents of a register instance (stored or default); nullptr for
// an instance the device does not have.
const std::vector<uint8_t> *reg_contents(const Device &d, Reg r, uint32_t index, std::vector<uint8_t> &scratch)
{
    // The result points into the register table or into scratch, so use it before the register is
    // written, the driver is reset or scratch goes away.
    auto it = drv().regs.find(reg_key(d.id, r, index));
    if (it != drv().regs.end())
        return &it->second;
    return default_record(d, r, index, scratch) ? &scratch : nullptr;
}

// Shared body of the register accessors. R selects the descriptor row and the indexing rule, and T
// must be the record type whose size that row gives, because sizeof(T) bytes are copied from
// contents of that size.
template <Reg R, class T>
kqd_status_t reg_access(const char *fn, T *reg, kqd_reg_meta_t *meta, uint32_t count,
                        kqd_reg_handler_t handler, void *context)
{
    kqd_status_t st;
    {
        // A read or a write alone can be made to fail: "<fn>:3" (read),
        // "<fn>:4" (write), besides the function's own name.
        char target[64] = "";
        // A name that calls_add does not list, such as kqd_access_reg_ptys:3, can hold no fault,
        // so the lookup goes on to the plain function name. Without meta the target stays empty
        // and Call skips it.
        if (meta)
            snprintf(target, sizeof target, "%s:%u", fn, meta->access_cmd);
        Call c(fn, target);
        if (!reg || !meta) {
            c.args("reg=%p meta=%p", static_cast<void *>(reg), static_cast<void *>(meta));
            return c.done(KQD_STATUS_PARAM_ERROR);
        }
        auto *rec = reinterpret_cast<uint8_t *>(reg);
        const uint32_t index = record_index(R, rec);
        c.args("cmd=%u dev=%u swid=%u index=%u count=%u", meta->access_cmd, meta->dev_id, meta->swid,
               index, count);
        if (c.faulted()) {
            // Logs the record as the caller passed it; a faulted access neither reads nor changes
            // the register.
            c.record(rec, sizeof(T));
            return c.fault_status<kqd_status_t>();
        }
        // Device id 255 yields the first device. The keys below use d->id rather than
        // meta->dev_id, so both ways of addressing that device reach the same stored registers.
        const Device *d = board_device(meta->dev_id);
        std::vector<uint8_t> scratch;
        const std::vector<uint8_t> *cur = d ? reg_contents(*d, R, index, scratch) : nullptr;
        if (count != 1 || !cur) {
            st = KQD_STATUS_PARAM_ERROR;
        } else if (meta->access_cmd == KQD_REG_ACCESS_GET && desc(R).readable) {
            st = KQD_STATUS_SUCCESS;
            if constexpr (R == Reg::MCIA) {
                // The module model answers from the module's EEPROM, unless a
                // test wrote the register itself.
                const mcia_read_fn model = mcia_model();
                // cur does not tell stored contents from defaults, so the table is asked again
                // here.
                if (model && !drv().regs.count(reg_key(d->id, R, index))) {
                    st = model(d->id, reinterpret_cast<kqd_reg_mcia_t *>(rec));
                } else {
                    // The answer keeps the request's addressing; the data is the register's.
                    kqd_reg_mcia_t ans;
                    // Built in a local copy so that the request's addressing can still be read
                    // from rec before the answer overwrites it.
                    std::memcpy(&ans, cur->data(), sizeof ans);
                    auto *req = reinterpret_cast<kqd_reg_mcia_t *>(rec);
                    ans.slot = req->slot;
                    ans.i2c_addr = req->i2c_addr;
                    ans.page = req->page;
                    ans.dev_addr = req->dev_addr;
                    ans.size = req->size;
                    *req = ans;
                }
            } else {
                std::memcpy(rec, cur->data(), sizeof(T));
            }
        } else if (meta->access_cmd == KQD_REG_ACCESS_SET && desc(R).writable) {
            // The first write creates the instance. From then on reads return this record instead
            // of the default, the walk lists it and, for MCIA, the module model is no longer
            // asked.
            drv().regs[reg_key(d->id, R, index)].assign(rec, rec + sizeof(T));
            st = KQD_STATUS_SUCCESS;
        } else if (meta->access_cmd == KQD_REG_ACCESS_GET || meta->access_cmd == KQD_REG_ACCESS_SET) {
            // Reached when the command is known but the register lacks that direction, for example
            // a SET of mgir or a GET of sw_rate_limiter.
            st = KQD_STATUS_ACCESS_CMD_UNSUPPORTED;
        } else {
            st = KQD_STATUS_INVALID_ACCESS_CMD;
        }
        // Taken after the access, so the log holds the answer of a successful GET and the written
        // record of a SET.
        c.record(rec, sizeof(T));
        c.done(st);
    }
    // Runs after the block has ended, when Call has logged the access and given up its hold on the
    // lock, so calls made by the handler are logged after this one. Injected faults and null
    // arguments return earlier, without the handler.
    if (handler)
        handler(reg, st, context);
    return st;
}

// r is set only when a name matches, so callers must test the returned pointer before using it. A
// null name matches nothing.
const RegDesc *find_reg(const char *name, Reg &r)
{
    for (size_t i = 0; name && i < kRegs.size(); ++i)
        if (kRegs[i].name == name) {
            r = static_cast<Reg>(i);
            return &kRegs[i];
        }
    return nullptr;
}

// board_device would take 255 as the first device; callers of this check need a real id, so 255 is
// refused.
bool device_present(uint8_t dev) { return dev != 255 && board_device(dev) != nullptr; }

// Driver command: validates the record, answers 0 or an errno.
int run_ioctl(Call &c, const kqd_ioctl_cmd_t &cmd)
{
    // arg is a pointer for the record commands but a plain device number for KQD_CMD_RESET, so
    // only the cases that expect a record may dereference it.
    const void *arg = reinterpret_cast<const void *>(static_cast<uintptr_t>(cmd.arg));
    // A command added here also needs its kqd_ioctl:<n> name in the calls_add list, or no fault
    // can target it alone.
    switch (cmd.cmd) {
    case KQD_CMD_SET_PCI_PROFILE: {
        // The comma operator records the argument text first and then yields EINVAL as the result.
        if (!arg)
            return c.args("cmd=1 profile=NULL"), EINVAL;
        c.record(arg, KQD_PCI_PROFILE_SIZE);
        // The device id sits in the profile's last bytes (offset 1268).
        uint8_t dev = static_cast<const uint8_t *>(arg)[KQD_PCI_PROFILE_SIZE - 4];
        c.args("cmd=1 dev=%u", dev);
        return device_present(dev) ? 0 : ENODEV;
    }
    case KQD_CMD_RESET: {
        c.args("cmd=10 dev=%llu", static_cast<unsigned long long>(cmd.arg));
        // The bound is tested before the cast, which would otherwise turn 257 into 1 and could hit
        // a present device.
        return cmd.arg <= 0xff && device_present(static_cast<uint8_t>(cmd.arg)) ? 0 : ENODEV;
    }
    case KQD_CMD_SET_PARTITION_PORT: {
        if (!arg)
            return c.args("cmd=13 record=NULL"), EINVAL;
        kqd_partition_record_t r;
        std::memcpy(&r, arg, sizeof r);
        c.record(&r, sizeof r);
        c.args("cmd=13 dev=%u swid=%u port=%u", r.dev_id, r.swid, r.port);
        if (r.swid >= 8)
            return EINVAL;
        return device_present(r.dev_id) ? 0 : ENODEV;
    }
    case KQD_CMD_ADD_DEV_PATH:
    case KQD_CMD_SET_CMD_IFC_PATH:
    case KQD_CMD_SET_EMAD_PATH:
    case KQD_CMD_SET_MAD_PATH:
    case KQD_CMD_SET_CR_ACCESS_PATH: {
        if (!arg)
            return c.args("cmd=%u record=NULL", cmd.cmd), EINVAL;
        kqd_dev_path_t p;  // the selection record has the same size
        std::memcpy(&p, arg, sizeof p);
        c.record(&p, sizeof p);
        c.args("cmd=%u dev=%u kind=%u pci=0x%x local=%u", cmd.cmd, p.dev_id, p.path_kind, p.pci_location,
               p.is_local);
        // The path kind is judged before the device, so an unknown kind gives EINVAL even when the
        // device is absent too.
        if (p.path_kind != KQD_PATH_KIND_PCI_PROBE && p.path_kind != KQD_PATH_KIND_PCI &&
            p.path_kind != KQD_PATH_KIND_I2C)
            return EINVAL;
        return device_present(p.dev_id) ? 0 : ENODEV;
    }
    default:
        c.args("cmd=%u arg=0x%llx", cmd.cmd, static_cast<unsigned long long>(cmd.arg));
        return EINVAL;
    }
}

}  // namespace

extern "C" {

const char *kqd_status_str(int status)
{
    // The status is the index into kStatusText, so KQD_STATUS_MAX may not exceed 19 with its 20
    // texts. data() is null-terminated here because the views cover whole string literals.
    return status >= 0 && status <= KQD_STATUS_MAX ? kStatusText[static_cast<size_t>(status)].data()
                                                   : "Unknown return code";
}

int kqd_get_dev_list(char **dev_names, uint32_t *count)
{
    Call c("kqd_get_dev_list");
    c.args("capacity=%u", count ? *count : 0);
    // A fault set by status is returned unchanged, so a positive value can imitate the answer that
    // asks for more capacity.
    if (c.faulted())
        return c.fault_is_errno() ? c.done_errno(c.fault_value()) : c.done(c.fault_value());
    if (!dev_names || !count)
        return c.done_errno(EINVAL);
    const auto &devs = board().devices;
    // count is the capacity on entry and the number of devices on success. When it is too small,
    // the needed number is returned and nothing is written: with 2 devices and a count of 1 the
    // result is 2, and the caller can retry with more room.
    if (*count < devs.size())
        return c.done(static_cast<int>(devs.size()));
    for (size_t i = 0; i < devs.size(); ++i) {
        if (!dev_names[i])
            return c.done_errno(EINVAL);
        snprintf(dev_names[i], KQD_DEV_NAME_LEN, "/dev/kqdev%u", devs[i].id);
    }
    *count = static_cast<uint32_t>(devs.size());
    return c.done(0);
}

int kqd_open_device(const char *dev_name, kqd_handle_t *handle)
{
    Call c("kqd_open_device");
    c.args("name=%s", dev_name ? dev_name : "NULL");
    if (c.faulted())
        return c.done_errno(c.fault_value());
    if (!dev_name || !handle)
        return c.done_errno(EINVAL);
    for (const Device &d : board().devices) {
        char name[KQD_DEV_NAME_LEN];
        // Must format names exactly as kqd_get_dev_list does, since a device is found by comparing
        // the whole string. Each successful open hands out a new handle, so one device can be open
        // several times.
        snprintf(name, sizeof name, "/dev/kqdev%u", d.id);
        if (std::strcmp(name, dev_name) == 0) {
            *handle = drv().next_handle++;
            drv().handles.insert(*handle);
            return c.done_errno(0);
        }
    }
    return c.done_errno(ENOENT);
}

int kqd_close_device(kqd_handle_t handle)
{
    Call c("kqd_close_device");
    c.args("handle=%d", handle);
    if (c.faulted())
        return c.done_errno(c.fault_value());
    // erase returns the number of handles removed, so closing an unknown handle, or the same one
    // twice, gives EBADF.
    return c.done_errno(drv().handles.erase(handle) ? 0 : EBADF);
}

int kqd_dpt_init(int dpt_arg, kqd_log_cb_t log_cb, uint32_t verbosity)
{
    Call c("kqd_dpt_init");
    c.args("arg=%d cb=%s verbosity=%u", dpt_arg, log_cb ? "set" : "NULL", verbosity);
    if (c.faulted())
        return c.fault_status<int>();
    drv().dpt_init = true;
    return c.done(0);
}

kqd_status_t kqd_access_reg_init(int reg_arg, kqd_log_cb_t log_cb, uint32_t verbosity)
{
    Call c("kqd_access_reg_init");
    c.args("arg=%d cb=%s verbosity=%u", reg_arg, log_cb ? "set" : "NULL", verbosity);
    if (c.faulted())
        return c.fault_status<kqd_status_t>();
    drv().reg_init = true;
    return c.done(KQD_STATUS_SUCCESS);
}

kqd_status_t kqd_dpt_set_access_control(uint8_t dev_id, kqd_access_control_t access)
{
    Call c("kqd_dpt_set_access_control");
    c.args("dev=%u access=%d", dev_id, static_cast<int>(access));
    if (c.faulted())
        return c.fault_status<kqd_status_t>();
    if (!device_present(dev_id) ||
        (access != KQD_ACCESS_CONTROL_READ_ONLY && access != KQD_ACCESS_CONTROL_READ_WRITE))
        return c.done(KQD_STATUS_PARAM_ERROR);
    drv().access_control[dev_id] = access;
    return c.done(KQD_STATUS_SUCCESS);
}

int kqd_ioctl(kqd_handle_t handle, kqd_ioctl_cmd_t *cmd)
{
    char target[32];
    // A null cmd gives the name kqd_ioctl:0, which is not registered, so only a fault on plain
    // kqd_ioctl can match it.
    snprintf(target, sizeof target, "kqd_ioctl:%u", cmd ? cmd->cmd : 0u);
    Call c("kqd_ioctl", target);
    if (!cmd) {
        c.args("cmd=NULL");
        return c.done_errno(EINVAL);
    }
    if (c.faulted()) {
        c.args("cmd=%u", cmd->cmd);
        return c.done_errno(c.fault_value());
    }
    int err = run_ioctl(c, *cmd);
    // Checked after run_ioctl, so a command sent on a closed handle is still logged with its
    // arguments, and an error in the command takes precedence over EBADF.
    if (!err && !drv().handles.count(handle))
        err = EBADF;
    return c.done_errno(err);
}

// One name yields both the C function and the string that Call records. That string must be in the
// calls_add list above, or the first recorded call aborts.
#define KQD_REG_ACCESSOR(name, type, reg)                                                          \
    kqd_status_t kqd_access_reg_##name(type *r, kqd_reg_meta_t *meta, uint32_t count,             \
                                       kqd_reg_handler_t handler, void *context)                   \
    {                                                                                              \
        return reg_access<Reg::reg>("kqd_access_reg_" #name, r, meta, count, handler, context);    \
    }
KQD_REG_ACCESSOR(mgir, kqd_reg_mgir_t, MGIR)
KQD_REG_ACCESSOR(pspa, kqd_reg_pspa_t, PSPA)
KQD_REG_ACCESSOR(ptys, kqd_reg_ptys_t, PTYS)
KQD_REG_ACCESSOR(pmlp, kqd_reg_pmlp_t, PMLP)
KQD_REG_ACCESSOR(query_rsrc_info, kqd_reg_query_rsrc_info_t, QUERY_RSRC_INFO)
KQD_REG_ACCESSOR(ptasv2, kqd_reg_ptasv2_t, PTASV2)
KQD_REG_ACCESSOR(tngcr, kqd_reg_tngcr_t, TNGCR)
KQD_REG_ACCESSOR(mcia, kqd_reg_mcia_t, MCIA)
KQD_REG_ACCESSOR(spvc, kqd_reg_spvc_t, SPVC)
KQD_REG_ACCESSOR(sw_rate_limiter_set, kqd_reg_sw_rate_limiter_t, SW_RATE_LIMITER)
#undef KQD_REG_ACCESSOR

kqd_status_t kqd_fd_get(kqd_fd_t fd, int *os_fd)
{
    Call c("kqd_fd_get");
    c.args("fd=%d", fd.fd);
    if (c.faulted())
        return c.fault_status<kqd_status_t>();
    // channel_is_open takes the model lock a second time on this thread, which works because the
    // lock is recursive.
    if (!os_fd || !channel_is_open(&fd))
        return c.done(KQD_STATUS_PARAM_ERROR);
    *os_fd = fd.fd;
    return c.done(KQD_STATUS_SUCCESS);
}

// Reads stored or default contents directly; for mcia that means the register itself, not the
// module model's answer. len must equal the register's record size.
int kq_sim_reg_read(uint8_t dev_id, const char *reg, uint32_t index, void *buf, size_t len)
{
    std::lock_guard g(model_mutex());
    Reg r;
    const RegDesc *rd = find_reg(reg, r);
    const Device *d = board_device(dev_id);
    std::vector<uint8_t> scratch;
    const std::vector<uint8_t> *cur = rd && d ? reg_contents(*d, r, index, scratch) : nullptr;
    if (!cur || !buf || len != rd->size)
        return -1;
    std::memcpy(buf, cur->data(), len);
    return 0;
}

int kq_sim_reg_write(uint8_t dev_id, const char *reg, uint32_t index, const void *buf, size_t len)
{
    std::lock_guard g(model_mutex());
    Reg r;
    const RegDesc *rd = find_reg(reg, r);
    const Device *d = board_device(dev_id);
    std::vector<uint8_t> scratch;
    // reg_contents is called only to learn whether the device has this instance; the contents it
    // finds are not used.
    if (!rd || !d || !buf || len != rd->size || !reg_contents(*d, r, index, scratch))
        return -1;
    auto p = static_cast<const uint8_t *>(buf);
    drv().regs[reg_key(d->id, r, index)].assign(p, p + len);
    return 0;
}

// Visits written instances in key order and returns how many it visited. A null fn just counts; a
// non-zero result from fn ends the walk, with that instance included in the count.
size_t kq_sim_reg_written_walk(int (*fn)(const kq_sim_reg_instance_t *instance, void *ctx), void *ctx)
{
    std::lock_guard g(model_mutex());
    // The keys are copied out first, both for sorting and so that a callback that writes registers
    // cannot disturb the iteration; instances it adds are not visited.
    std::vector<uint64_t> keys;
    for (const auto &[key, contents] : drv().regs)
        keys.push_back(key);
    std::sort(keys.begin(), keys.end());
    size_t n = 0;
    for (uint64_t key : keys) {
        const auto dev = static_cast<uint8_t>(key >> 40);
        const auto r = static_cast<Reg>((key >> 32) & 0xff);
        const auto index = static_cast<uint32_t>(key);
        const Device *d = board_device(dev);
        std::vector<uint8_t> initial;
        if (!d || !default_record(*d, r, index, initial))
            continue;
        // A copy, so that clearing the world's fields for the comparison leaves the stored
        // register as it was.
        std::vector<uint8_t> config = drv().regs[key];
        if (const auto clear = desc(r).world_clear) {
            clear(config.data());
            clear(initial.data());
        }
        // The two record pointers refer to locals of this loop pass, so fn must copy whatever it
        // wants to keep.
        const kq_sim_reg_instance_t instance{dev, desc(r).name.data(), index, desc(r).readable ? 1 : 0,
                                             config.data(), initial.data(), config.size()};
        ++n;
        if (fn && fn(&instance, ctx))
            break;
    }
    return n;
}

}  // extern "C"
