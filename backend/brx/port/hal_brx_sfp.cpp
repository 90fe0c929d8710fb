// Transceiver modules (SFP) module: the transceiver table read from sfptab,
// the module-present bitmaps, identification of what a module holds, and
// EEPROM reads through the MCIA register.
#include "hal_brx_sfp.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include <hal_core.h>
#include <hash_table.h>
#include <kestd_env.h>
#include <kqd.h>

#include "core/hal_brx_device.h"
#include "core/hal_brx_log.h"
#include "hal_brx_port.h"
#include "hal_brx_port_ids.h"
#include "hal_brx_port_files.h"
#include "core/hal_brx_reset.h"
#include "utils/hal_brx_alloc.h"
#include "utils/hal_brx_file.h"

extern "C" {
// Maps (interface name, instance) to heap-allocated entries that the table owns. It is allocated
// in own_init and freed by the reset hook; in between, entries leave through
// hal_brx_sfptab_entry_delete and hal_brx_sfptab_forget, which also repair the next links of the
// entries that stay.
hash_table_t *sfptab_ht;
}

namespace {

constexpr uint32_t kSfptabBuckets = 516;

// Free the table's entries with it: nothing else owns them.
HAL_BRX_RESET(sfptab)
{
    if (!sfptab_ht)
        return;
    hash_table_foreach(
        sfptab_ht,
        [](void *value, void *) {
            std::free(value);
            return HASH_TABLE_WALK_REMOVE;
        },
        nullptr);
    hash_table_free(sfptab_ht);
    // Back to null, so that lookups find nothing and the next own_init allocates a new table.
    sfptab_ht = nullptr;
}

// ---- the table ----------------------------------------------------------

struct sfptab_key {
    // The table takes the key as raw bytes, so the unused tail of the name has to be the same for
    // equal names.
    char intf[16];
    uint32_t instance;
};
// A size of 20 proves that the key has no padding, and the offset that an entry begins with the
// same layout. sfptab_entry_find_or_create relies on both when it copies a key over the start of
// an entry.
static_assert(sizeof(sfptab_key) == 20 && offsetof(hal_brx_sfptab_entry, instance) == 16);

// Starts from zeroes and copies at most 15 characters, so the name stays terminated and equal
// names give equal bytes: "swp1" becomes four characters and twelve zeroes. Names that differ only
// after the fifteenth character would share a key.
sfptab_key make_key(const char *name, uint32_t instance)
{
    sfptab_key key{};
    std::memcpy(key.intf, name, strnlen(name, sizeof(key.intf) - 1));
    key.instance = instance;
    return key;
}

hal_brx_sfptab_entry *entry_lookup(const char *name, uint32_t instance)
{
    if (!sfptab_ht || !name)
        return nullptr;
    const sfptab_key key = make_key(name, instance);
    void *value = nullptr;
    return hash_table_find(sfptab_ht, &key, sizeof(key), &value) ? static_cast<hal_brx_sfptab_entry *>(value)
                                                                  : nullptr;
}

// The entry of (name, instance): the one the table holds, or a new one
// entered in it; NULL (logged) when the table refuses the new one.
hal_brx_sfptab_entry *sfptab_entry_find_or_create(const char *name, uint32_t instance)
{
    if (hal_brx_sfptab_entry *e = entry_lookup(name, instance))
        return e;
    auto *e = HAL_BRX_CALLOC_OF(hal_brx_sfptab_entry, 1);
    const sfptab_key key = make_key(name, instance);
    // Sets the entry's name and instance in one copy; the other fields stay zero from the
    // allocation, so a new entry has no next and no more flag.
    std::memcpy(e, &key, sizeof(key));
    // A refused entry never became the table's, so it is freed here.
    if (!hash_table_add(sfptab_ht, &key, sizeof(key), e)) {
        HAL_BRX_ERR("ERR duplicate intf %s instance %d", name, static_cast<int>(instance));
        std::free(e);
        return nullptr;
    }
    return e;
}

// Null when the backend has no SFP module; the callers test for it before they touch the bitmaps.
hal_brx_sfp_module_data *sfp_data(hal_brx_backend *backend)
{
    hal_brx_module *module = hal_brx_sfp_engine_get(backend);
    return module ? hal_brx::data_of<HAL_BRX_MODULE_SFP>(module) : nullptr;
}

// ---- module-present bits -------------------------------------------------

hal_brx_sfp_mod_present_bmp *bmp_of(hal_brx_sfp_module_data *data, uint32_t unit)
{
    // A unit outside the device count is a programming error and is fatal, whereas a module number
    // outside the bitmap is tolerated by bit_put and bit_test.
    if (unit >= data->num_devices)
        hal_brx_module_fatal("unit < sfp_engine->mdata.num_devices", __FILE__, __LINE__);
    return &data->mod_present_bmp[unit];
}

void bit_put(hal_brx_sfp_module_data *data, uint32_t unit, uint32_t module, bool on)
{
    hal_brx_sfp_mod_present_bmp *bmp = bmp_of(data, unit);
    if (module >= bmp->num_bits)
        return;
    // One bit per module, lowest bit first: module 10 is bit 2 of byte 1, mask 0x04.
    if (on)
        bmp->bits[module / 8] |= static_cast<uint8_t>(1u << (module % 8));
    else
        bmp->bits[module / 8] &= static_cast<uint8_t>(~(1u << (module % 8)));
}

bool bit_test(hal_brx_sfp_module_data *data, uint32_t unit, uint32_t module)
{
    hal_brx_sfp_mod_present_bmp *bmp = bmp_of(data, unit);
    // A module number beyond the bitmap reads as absent.
    return module < bmp->num_bits && (bmp->bits[module / 8] >> (module % 8) & 1u);
}

// Needs e->port, which hal_brx_sfptab_read fills in right after it obtains an entry.
bool entry_present(hal_brx_sfp_module_data *data, const hal_brx_sfptab_entry *e)
{
    return bit_test(data, e->port->unit, e->module);
}

// ---- MCIA reads ------------------------------------------------------------

constexpr uint8_t kI2cLow = 0x50;
// Reaches the second 256 bytes of a flat module: offset 300 is address 44 behind this device
// address.
constexpr uint8_t kI2cHigh = 0x51;
constexpr uint32_t kChunkMax = sizeof(kqd_reg_mcia_t::data);
// Offsets the paged types address: the page number must fit its byte.
constexpr uint64_t kPagedRange = 128 * 257;
// Two areas of 256 bytes, one behind each of the two I2C addresses.
constexpr uint64_t kFlatRange = 512;

// Decides how offsets from 128 upwards are addressed: by page for these types, by a second I2C
// address for the rest. HAL_BRX_SFP_TYPE_QSFP is read flat, although identify gives it a length of
// 640.
bool paged_type(uint32_t type)
{
    switch (type) {
    case HAL_BRX_SFP_TYPE_QSFP_PLUS_R2:
    case HAL_BRX_SFP_TYPE_QSFP_PLUS:
    case HAL_BRX_SFP_TYPE_QSFP_DD:
    case HAL_BRX_SFP_TYPE_OSFP:
    case HAL_BRX_SFP_TYPE_CMIS:
        return true;
    default:
        return false;
    }
}

// Up to three accesses while the firmware answers busy, 1 ms apart (also
// after the last); the driver status of the last access.
kqd_status_t hal_brx_reg_mcia_read(kqd_reg_mcia_t *reg, kqd_reg_meta_t *meta)
{
    kqd_status_t rv = KQD_STATUS_SUCCESS;
    for (int retry = 0; retry < 3; ++retry) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_SFP, "module %u offset %u len %u", reg->module, reg->dev_addr, reg->size);
        rv = kqd_access_reg_mcia(reg, meta, 1, nullptr, nullptr);
        // Only a busy firmware is worth another try; success and every other error go straight
        // back to the caller.
        if (rv != KQD_STATUS_FW_BUSY)
            break;
        HAL_BRX_DBG_ON(HAL_BRX_LOG_SFP, "module %u offset %u len %u error: %s retry = %d rv = %d", reg->module,
                       reg->dev_addr, reg->size, kqd_status_str(rv), retry, rv);
        kestd_sleep_us(1000);
    }
    return rv;
}

// What a read does with a chunk the device answers without data (a non-zero
// status byte): EEPROM reads hand over zeroes, identification takes it as an
// empty cage.
enum class no_data { zeroes, fails };

// Reads len bytes from offset of the entry's EEPROM into dest, addressed as
// paged says; 0, or 255 when a chunk failed (kReadRefused when the driver
// refused it).
constexpr int kReadRefused = 254;

int sfptab_entry_mcia_read(const hal_brx_sfptab_entry *e, uint32_t offset, uint32_t len, uint8_t *dest,
                           bool paged, no_data empty)
{
    const hal_brx_port_info_entry *port = e->port;
    kqd_reg_meta_t meta{};
    meta.access_cmd = KQD_REG_ACCESS_GET;
    meta.dev_id = hal_brx_device_id_get(port->device);
    meta.swid = port->swid;
    const uint8_t slot = hal_brx_port_slot_get(port);

    // The register is read in whole 32-bit words, so the range is widened to multiples of 4 and
    // the surplus is dropped when copying. Offset 5 with length 6 gives aligned 4, lead 1 and
    // remaining 8: bytes 4 to 11 are read and bytes 5 to 10 delivered.
    uint32_t aligned = offset & ~3u;
    uint32_t lead = offset % 4;
    uint32_t remaining = (len + lead + 3) & ~3u;
    // Counts the bytes still owed to dest, whereas remaining counts the widened bytes still to be
    // read.
    uint32_t wanted = len;
    while (remaining) {
        kqd_reg_mcia_t reg{};
        reg.module = static_cast<uint8_t>(e->module);
        reg.slot = slot;
        reg.i2c_addr = kI2cLow;
        uint32_t dev_addr = aligned, page = 0, size = remaining;
        if (paged) {
            // The first 128 bytes are addressed directly with page 0. Above them each 128-byte
            // block is a page seen through addresses 128 to 255: offset 300 gives page 300 / 128 -
            // 1 = 1 and address 128 + 44 = 172.
            if (aligned >= 128) {
                page = aligned / 128 - 1;
                dev_addr = 128 + aligned % 128;
            }
            // Ends the chunk at the next 128-byte boundary, since the page is fixed for one
            // access. At offset 300 at most 84 bytes fit.
            size = std::min(size, 128 - aligned % 128);
        } else {
            // One subtraction of 256 is all this mapping knows, so callers must stay below 512:
            // identify reads near the start, and hal_brx_sfp_eeprom_get checks the range first.
            if (dev_addr >= 256) {
                dev_addr &= 0xFF;
                reg.i2c_addr = kI2cHigh;
            }
            size = std::min(size, 256 - dev_addr);
        }
        // The register's data is an array of 32-bit words, so this limit is a multiple of 4 like
        // the two above, and aligned stays word-aligned from chunk to chunk.
        size = std::min(size, kChunkMax);
        reg.page = static_cast<uint8_t>(page);
        reg.dev_addr = static_cast<uint16_t>(dev_addr);
        reg.size = static_cast<uint16_t>(size);

        HAL_BRX_DBG_ON(HAL_BRX_LOG_SFP, "module %u offset %u len %u", reg.module, dev_addr, size);
        const kqd_status_t rv = hal_brx_reg_mcia_read(&reg, &meta);
        // Here the access itself failed. A device that answered but had no data shows up in the
        // status byte below instead, and the two give different return values.
        if (rv != KQD_STATUS_SUCCESS) {
            HAL_BRX_ERR("ERR module %u offset %u len %u error: %s", e->module, dev_addr, size, kqd_status_str(rv));
            return kReadRefused;
        }
        const uint8_t status = reg.status;
        HAL_BRX_DBG_ON(HAL_BRX_LOG_SFP, "module %u page %u offset %u len %u status %u", e->module, page, dev_addr,
                       size, status);
        if (status) {
            // Returns 255 and not kReadRefused, so identify takes the cage for empty and does not
            // mark the entry for another try.
            if (empty == no_data::fails)
                return 255;
            HAL_BRX_DBG_ON(HAL_BRX_LOG_SFP, "provide zeroes as read data.");
            // Just this chunk becomes zeroes; the loop goes on with the next one.
            std::memset(reg.data, 0, size);
        }
        // The words arrive in host order with the first EEPROM byte on top, so 0x11020304 has to
        // become the bytes 11 02 03 04 in memory before it can be copied bytewise.
        for (uint32_t &word : reg.data)
            word = ntohl(word);
        const auto *bytes = reinterpret_cast<const uint8_t *>(reg.data);
        // Skips the lead bytes and cuts the padding at the end. In the example of offset 5 and
        // length 6, size - lead is 7 and wanted is 6, so 6 bytes are copied.
        const uint32_t n = std::min(size - lead, wanted);
        std::memcpy(dest, bytes + lead, n);
        dest += n;
        wanted -= n;
        aligned += size;
        remaining -= size;
        // Only the first chunk can start before the requested offset.
        lead = 0;
    }
    return 0;
}

// ---- identification ------------------------------------------------------

// Byte 2, bit 7 of the common management types: the module has flat memory.
uint32_t cmis_length(uint8_t byte2)
{
    return (byte2 & 0x80) ? 256 : 2432;
}

// What the entry's module holds and how long its EEPROM is; false when the
// module could not be read or the cage is empty.
bool identify(hal_brx_sfptab_entry *e)
{
    // The results are reset before the first read, so a failure leaves an unknown type and a
    // length of 256 instead of what an earlier module had. The present bit is not touched here;
    // the callers set it from the return value.
    e->module_type = HAL_BRX_SFP_TYPE_UNKNOWN;
    e->eeprom_len = 256;
    e->transceiver = 0;
    e->unidentified = 0;
    uint8_t id[4] = {};
    // The type is not known yet, so the read is flat. That is harmless, as the first 128 bytes
    // have the same address in both modes.
    int rv = sfptab_entry_mcia_read(e, 0, sizeof(id), id, false, no_data::fails);
    if (rv != 0) {
        // Set only when the driver refused the read. interface_info retries such entries, while an
        // empty cage stays absent until it is identified again by hal_brx_sfptab_entry_set or a
        // new table read.
        e->unidentified = rv == kReadRefused;
        return false;
    }
    switch (id[0]) {
    case 0x03: {
        e->module_type = HAL_BRX_SFP_TYPE_SFP;
        // Byte 92, bit 6: digital diagnostics, in a second 256-byte area.
        uint8_t block[32] = {};
        // The block covers bytes 64 to 95, so byte 92 is found at index 28.
        rv = sfptab_entry_mcia_read(e, 64, sizeof(block), block, false, no_data::fails);
        if (rv != 0) {
            e->unidentified = rv == kReadRefused;
            return false;
        }
        if (block[92 - 64] & 0x40)
            e->eeprom_len = 512;
        break;
    }
    case 0x0C:
        e->module_type = HAL_BRX_SFP_TYPE_QSFP;
        e->eeprom_len = 640;
        break;
    case 0x0D:
        // Both types are paged and get the same length; byte 1 decides just which of them is
        // reported.
        e->module_type = id[1] <= 2 ? HAL_BRX_SFP_TYPE_QSFP_PLUS_R2 : HAL_BRX_SFP_TYPE_QSFP_PLUS;
        e->eeprom_len = 640;
        break;
    case 0x11:
        e->module_type = HAL_BRX_SFP_TYPE_QSFP_PLUS;
        e->eeprom_len = 640;
        break;
    case 0x18:
        e->module_type = HAL_BRX_SFP_TYPE_QSFP_DD;
        e->eeprom_len = cmis_length(id[2]);
        break;
    case 0x19:
        e->module_type = HAL_BRX_SFP_TYPE_OSFP;
        e->eeprom_len = cmis_length(id[2]);
        break;
    case 0x1E:
        e->module_type = HAL_BRX_SFP_TYPE_CMIS;
        e->eeprom_len = cmis_length(id[2]);
        break;
    default:
        break;
    }
    // An identifier that matched no case still counts as a present module, with the unknown type
    // and 256 bytes.
    return true;
}

// The port's own entry, for a port the table covers (mode 0).
hal_brx_sfptab_entry *port_entry(const hal_brx_port_info_entry *port)
{
    if (!port || port->mode != 0)
        return nullptr;
    // sfp_instance is the instance that hal_brx_sfptab_read assigned last to this port, so for an
    // interface with several entries this is the one with the highest number.
    return entry_lookup(port->linux_intf, port->sfp_instance);
}

// The interface's present instances: the module type of the last present one
// (2 when none), their total EEPROM length, and the instances looked up.
struct intf_info {
    uint32_t type = HAL_BRX_SFP_TYPE_QSFP;
    uint32_t length = 0;
    uint32_t looked_up = 0;
};

// Walks the instances from 0 and may change state on the way: it can identify a module again and
// set its present bit. It does not clear bits.
intf_info interface_info(hal_brx_sfp_module_data *data, const char *ifname)
{
    intf_info info;
    for (uint32_t instance = 0;; ++instance) {
        // Counted before the lookup, so an interface without an entry reports 1.
        ++info.looked_up;
        hal_brx_sfptab_entry *e = entry_lookup(ifname, instance);
        if (!e)
            break;
        // A module the driver would not let the last identification read is
        // read again now, rather than taken for absent until it is replugged.
        if (e->unidentified && e->port && identify(e))
            bit_put(data, e->port->unit, e->module, true);
        // Absent instances add nothing. Two present modules of 640 bytes give a length of 1280,
        // and the type is that of the second.
        if (entry_present(data, e)) {
            info.type = e->module_type;
            info.length += e->eeprom_len;
        }
        if (!e->more)
            break;
    }
    return info;
}

// ---- the module ------------------------------------------------------------

struct sfp_module {
    static constexpr uint32_t type = HAL_BRX_MODULE_SFP;
    static constexpr const char *word = "sfp";
    using ops = hal_brx_module_chip_ops;
    using data = hal_brx_sfp_module_data;
    static constexpr unsigned hook_passes = hal_brx::passes(1);

    static uint8_t own_init(hal_brx_module_init_ctx *ctx)
    {
        hal_brx_sfp_module_data *d = hal_brx::data_of<HAL_BRX_MODULE_SFP>(ctx->module);
        // Must come before the backend init below, because hal_brx_sfptab_read gives up without a
        // table. A table that exists is kept together with its entries.
        if (!sfptab_ht)
            sfptab_ht = hash_table_alloc(kSfptabBuckets);
        const uint32_t count = hal_brx_device_count_get(ctx->backend);
        if (count == 0) {
            HAL_BRX_ERR("ERR sfp init device count : 0");
            return 0;
        }
        // The bitmap array has one element per device, so a changed device count needs a new one;
        // with the same count the array and its bits are kept.
        if (d->mod_present_bmp && d->num_devices != count) {
            std::free(d->mod_present_bmp);
            d->mod_present_bmp = nullptr;
        }
        // bmp_of checks units against this count, so it has to be set before the table read marks
        // any module present.
        d->num_devices = count;
        if (!d->mod_present_bmp) {
            d->mod_present_bmp = HAL_BRX_CALLOC_OF(hal_brx_sfp_mod_present_bmp, count);
            for (uint32_t i = 0; i < count; ++i)
                d->mod_present_bmp[i].num_bits = HAL_BRX_SFP_MOD_BITS;
        }
        // Comes last, since reading the table identifies the modules and writes into the bitmaps
        // prepared above.
        if (hal_brx_sfp_backend_init(ctx->backend) != 1) {
            HAL_BRX_ERR("ERR Failed to init sfp backend");
            return 0;
        }
        return 1;
    }

    static uint8_t own_reinit(hal_brx_module_ctx *ctx)
    {
        if (hal_brx_sfp_backend_reinit(ctx->backend) != 1) {
            HAL_BRX_ERR("ERR Failed to reinit sfp backend");
            return 0;
        }
        return 1;
    }

    static uint8_t own_deinit(hal_brx_module_ctx *ctx)
    {
        if (hal_brx_sfp_backend_deinit(ctx->backend) != 1) {
            HAL_BRX_ERR("ERR Failed to deinit sfp backend");
            return 0;
        }
        return 1;
    }

    // The bitmaps belong to the record: they go with it.
    static void own_free(hal_brx_module_ctx *ctx)
    {
        hal_brx_sfp_module_data *d = hal_brx::data_of<HAL_BRX_MODULE_SFP>(ctx->module);
        std::free(d->mod_present_bmp);
        // A later own_init takes null as the sign to allocate the bitmaps again.
        d->mod_present_bmp = nullptr;
    }
};

} // namespace

HAL_BRX_MODULE_DEFINE(sfp, sfp, sfp_module);

extern "C" {

hal_brx_sfp_mod_present_bmp *hal_brx_sfp_mod_present_bmp_get(hal_brx_backend *backend, uint32_t unit)
{
    hal_brx_sfp_module_data *data = sfp_data(backend);
    return data ? bmp_of(data, unit) : nullptr;
}

// Reads the file line by line: each accepted line gets an instance number and an entry, is linked
// to the one before it where they share a module, and has its module identified. Reading again is
// allowed; known entries are found by their key and refreshed. An unidentified module does not
// fail the read.
uint8_t hal_brx_sfptab_read(hal_brx_backend *backend)
{
    hal_brx_sfp_module_data *data = sfp_data(backend);
    if (!data || !sfptab_ht)
        return 0;
    HAL_BRX_INFO("reading sfptab: %s", sfptab_path);
    const hal_brx::text_file file = hal_brx::read_lines(sfptab_path);
    if (!file.ok()) {
        if (file.status != hal_brx::read_status::missing)
            return 0;
        HAL_BRX_ERR("ERR unable to open %s (%d): %s", sfptab_path, file.err, strerror(file.err));
        // The port mapping writes the file (listing only the ports in
        // service when it stopped partway); when that write failed, the
        // bring-up goes on without transceivers rather than failing here.
        return file.err == ENOENT ? 1 : 0;
    }
    // The entry of the last accepted line. Instance numbers and next links are both derived from
    // it, so the order of the lines matters.
    hal_brx_sfptab_entry *prev = nullptr;
    uint32_t instance = 0;
    for (const std::string &line : file.lines) {
        char name[16], kind[7], addrtype[10], addr[80];
        // The widths leave room for the terminator in each buffer. Lines with fewer than four
        // fields, such as blank ones, are passed over.
        if (std::sscanf(line.c_str(), "%15s %6s %9s %79s", name, kind, addrtype, addr) != 4)
            continue;
        if (name[0] == '#' || kind[0] == '#' || addrtype[0] == '#' || addr[0] == '#')
            continue;
        hal_brx_port_info_entry *port = hal_brx_port_get_by_linux_intf(backend, name);
        // An unknown interface ends the whole read with a failure; entries made from earlier lines
        // stay in the table.
        if (!port) {
            HAL_BRX_ERR("ERR %s addrtype %s addr %s not supported", name, addrtype, addr);
            return 0;
        }
        uint32_t hal_port = 0;
        hal_brx_port2hal(port, &hal_port);
        HAL_BRX_DBG_ON(HAL_BRX_LOG_SFP, "port [%s] : creating sfptab addrtype %s addr %s state %d", name, addrtype,
                       addr, hal_port_state(hal_port));
        // An unmapped port gets no entry and leaves prev and instance as they are.
        if (!hal_port_mapped(hal_port))
            continue;
        // Lines of one interface must be adjacent to be counted together: swp1, swp1, swp2 get
        // instances 0, 1, 0. The more flag on the earlier entry is what lets interface_info go on
        // to the next instance.
        if (prev && std::strncmp(prev->intf, name, sizeof(prev->intf)) == 0) {
            prev->more = 1;
            ++instance;
        } else {
            instance = 0;
        }
        // Each further line of the same port overwrites this, so it ends at the highest instance,
        // which is where port_entry starts.
        port->sfp_instance = static_cast<uint8_t>(instance);

        hal_brx_sfptab_entry *e = sfptab_entry_find_or_create(name, instance);
        if (!e)
            continue;
        // A reused entry follows the port's record as it is now.
        e->port = port;
        e->module = port->module;
        if (identify(e))
            bit_put(data, port->unit, e->module, true);
        // Links run backwards, from the later line to the earlier one. Starting at the highest
        // instance, a walk along next therefore reaches the earlier entries. The test is on the
        // module and not the name, so adjacent lines of different interfaces on one module are
        // linked too.
        if (prev && prev->module == e->module)
            e->next = prev;
        prev = e;
    }
    return 1;
}

uint8_t hal_brx_sfp_backend_init(hal_brx_backend *backend)
{
    return hal_brx_sfptab_read(backend);
}

// The same read as at init: entries still in the table are updated in place, and those of released
// ports, deleted by the deinit, are created anew.
uint8_t hal_brx_sfp_backend_reinit(hal_brx_backend *backend)
{
    return hal_brx_sfptab_read(backend);
}

uint8_t hal_brx_sfp_backend_deinit(hal_brx_backend *backend)
{
    const uint32_t count = hal_brx_port_count_get(backend);
    HAL_BRX_DBG_ON(HAL_BRX_LOG_SFP, "sfp deinit port: num_ports %d", static_cast<int>(count));
    for (uint32_t hal_port = 0; hal_port < count; ++hal_port) {
        // Ports that stay in service keep their entries and present bits.
        if (!hal_port_releasing(hal_port))
            continue;
        HAL_BRX_DBG_ON(HAL_BRX_LOG_SFP, "sfp deinit swport %d", static_cast<int>(hal_port));
        hal_brx_port_info_entry *port = hal_brx_port_get(backend, hal_port);
        if (!port) {
            HAL_BRX_ERR("ERR sfp deinit failed, port %d not found", static_cast<int>(hal_port));
            // One missing port does not keep the others from being cleaned up, and the deinit
            // still reports success.
            continue;
        }
        hal_brx_sfptab_entry_delete(backend, port);
    }
    return 1;
}

uint8_t hal_brx_sfptab_entry_set(hal_brx_backend *backend, hal_brx_port_info_entry *port)
{
    hal_brx_sfp_module_data *data = sfp_data(backend);
    if (!data) {
        HAL_BRX_ERR("ERR sfp engine not found");
        return 0;
    }
    // A port the table does not cover has nothing to identify, which counts as success. The same
    // holds for a port without an entry, as the loop below then does not run.
    if (!port || port->mode != 0)
        return 1;
    // Each entry of the chain at most once, even should links ever loop.
    int budget = hash_table_count(sfptab_ht);
    for (hal_brx_sfptab_entry *e = port_entry(port); e && budget-- > 0; e = e->next) {
        // The first module that cannot be identified loses its bit and ends the walk; entries
        // further along the chain are not visited.
        if (!identify(e)) {
            bit_put(data, e->port->unit, e->module, false);
            return 0;
        }
        bit_put(data, e->port->unit, e->module, true);
    }
    return 1;
}

// Clears the present bit alone. The entry stays in the table, so hal_brx_sfptab_entry_set can find
// and identify it again.
void hal_brx_sfptab_entry_unset(hal_brx_backend *backend, hal_brx_port_info_entry *port)
{
    hal_brx_sfp_module_data *data = sfp_data(backend);
    hal_brx_sfptab_entry *e = data ? port_entry(port) : nullptr;
    if (e)
        bit_put(data, port->unit, e->module, false);
}

hal_brx_sfptab_entry *hal_brx_sfptab_entry_find(hal_brx_backend *backend, const hal_brx_port_info_entry *port)
{
    hal_brx_sfp_module_data *data = sfp_data(backend);
    hal_brx_sfptab_entry *e = data ? port_entry(port) : nullptr;
    // An entry whose module is not marked present is reported as not found.
    return e && bit_test(data, port->unit, e->module) ? e : nullptr;
}

void hal_brx_sfptab_entry_delete(hal_brx_backend *backend, hal_brx_port_info_entry *port)
{
    hal_brx_sfp_module_data *data = sfp_data(backend);
    hal_brx_sfptab_entry *e = data ? port_entry(port) : nullptr;
    if (!e)
        return;
    bit_put(data, port->unit, e->module, false);
    // The key is a copy on the stack, so the deletion does not depend on the entry's own memory.
    const sfptab_key key = make_key(e->intf, e->instance);
    // When the table did not hold the entry, nothing is relinked or freed.
    if (!hash_table_delete(sfptab_ht, &key, sizeof(key), nullptr))
        return;
    HAL_BRX_DBG_ON(HAL_BRX_LOG_SFP, "port [%s] : deleting intf instance %d", port->linux_intf,
                   static_cast<int>(e->instance));
    // Entries that chained to this one now skip it, so a plug walk never
    // reaches freed memory.
    struct relink {
        const hal_brx_sfptab_entry *gone;
    } r{e};
    hash_table_foreach(
        sfptab_ht,
        [](void *value, void *arg) {
            auto *other = static_cast<hal_brx_sfptab_entry *>(value);
            const auto *gone = static_cast<relink *>(arg)->gone;
            // Reads the next link of the deleted entry, which is why that entry is freed only
            // after this walk. With A to B to C and B deleted, A ends up pointing at C.
            if (other->next == gone)
                other->next = gone->next;
            return HASH_TABLE_WALK_CONTINUE;
        },
        &r);
    std::free(e);
}

// Drops each entry that refers to this port record, matching by pointer and not by name, so that
// none is left with a stale port. It takes three passes: collect and remove, relink the rest, then
// free. The port must still be readable, as its unit is needed for the bits.
void hal_brx_sfptab_forget(hal_brx_backend *backend, const hal_brx_port_info_entry *port)
{
    if (!sfptab_ht || !port)
        return;
    struct walk {
        const hal_brx_port_info_entry *port;
        std::vector<hal_brx_sfptab_entry *> gone;
    } w{port, {}};
    hash_table_foreach(
        sfptab_ht,
        [](void *value, void *arg) {
            auto *e = static_cast<hal_brx_sfptab_entry *>(value);
            auto *w = static_cast<walk *>(arg);
            if (e->port != w->port)
                return HASH_TABLE_WALK_CONTINUE;
            // Removed from the table but not freed yet, because the relinking below still reads
            // its next link.
            w->gone.push_back(e);
            return HASH_TABLE_WALK_REMOVE;
        },
        &w);
    if (w.gone.empty())
        return;
    // Without a backend the entries are still dropped, but no present bits are cleared.
    hal_brx_sfp_module_data *data = backend ? sfp_data(backend) : nullptr;
    // The entries left skip the ones that go, so a plug walk never reaches
    // freed memory.
    hash_table_foreach(
        sfptab_ht,
        [](void *value, void *arg) {
            auto *other = static_cast<hal_brx_sfptab_entry *>(value);
            const auto &gone = static_cast<walk *>(arg)->gone;
            // A loop, since several linked entries can go at once: with A to B to C and both B and
            // C going, A has to end at whatever C pointed to.
            while (other->next && std::find(gone.begin(), gone.end(), other->next) != gone.end())
                other->next = other->next->next;
            return HASH_TABLE_WALK_CONTINUE;
        },
        &w);
    for (hal_brx_sfptab_entry *e : w.gone) {
        if (data)
            bit_put(data, port->unit, e->module, false);
        std::free(e);
    }
}

int hal_brx_sfp_module_info_get(hal_brx_backend *backend, const char *ifname, void *info)
{
    hal_brx_sfp_module_data *data = sfp_data(backend);
    if (!data || !ifname || !info)
        return -6;
    const intf_info found = interface_info(data, ifname);
    auto *words = static_cast<uint8_t *>(info);
    // The type, length and instance count go to byte offsets 4, 8 and 16, so info needs at least
    // 20 bytes; the bytes between are left alone. They are written even when the call returns -6
    // because no module is present.
    std::memcpy(words + 4, &found.type, sizeof(uint32_t));
    std::memcpy(words + 8, &found.length, sizeof(uint32_t));
    std::memcpy(words + 16, &found.looked_up, sizeof(uint32_t));
    return found.length ? 0 : -6;
}

int hal_brx_sfp_eeprom_get(hal_brx_backend *backend, const char *ifname, void *request, uint8_t *data)
{
    HAL_BRX_DBG_ON(HAL_BRX_LOG_SFP, "linux_intf %s", ifname ? ifname : "");
    if (!ifname || !request || !data)
        return -22;
    hal_brx_sfp_module_data *mdata = sfp_data(backend);
    const hal_brx_sfptab_entry *e = mdata ? entry_lookup(ifname, 0) : nullptr;
    if (!e)
        return -6;
    uint32_t words[4];
    // The request must hold at least 16 bytes; the offset is taken from byte 8 and the length from
    // byte 12.
    std::memcpy(words, request, sizeof(words));
    const uint32_t offset = words[2], len = words[3];
    // Within what module information reports, and within what the module
    // type can address: a daemon offset never wraps the page byte.
    const uint64_t end = uint64_t{offset} + len;
    // Has to run before module_type is used below, as identifying the module again can change the
    // type and with it the addressing.
    const uint32_t length = interface_info(mdata, ifname).length;  // identifies a module again where it must
    const uint64_t range = paged_type(e->module_type) ? kPagedRange : kFlatRange;
    // With no module present the length is 0, so any read of at least one byte is refused here.
    if (end > length || end > range)
        return -6;
    if (len == 0)
        return 0;
    // Chunks the device answers without data arrive as zeroes and count as success; both failure
    // values of the read become -6.
    return sfptab_entry_mcia_read(e, offset, len, data, paged_type(e->module_type), no_data::zeroes) == 0 ? 0 : -6;
}

} // extern "C"
