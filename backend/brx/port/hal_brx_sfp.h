// Transceiver modules (SFP) module (HAL_BRX_MODULE_SFP): which EEPROM
// instances belong to which front-panel interface (the transceiver table
// sfptab_ht, read from the sfptab file), which modules are present, what
// each instance holds, and the EEPROM reads behind backend slots 30 and 31.
//
// Presence is never polled: a module bit changes only through the sfptab
// read, the plug and unplug calls of the trap dispatcher and deletion.
#pragma once

#include <stdint.h>

#include "core/hal_brx_module.h"
#include "hal_brx_port_info.h"
#include "core/hal_brx_status.h"

struct hash_table;

extern "C" {

// Module-present bitmap of one device: bit n stands for front-panel module n.
#define HAL_BRX_SFP_MOD_BITS 517
struct hal_brx_sfp_mod_present_bmp {
    uint32_t num_bits;
    uint8_t bits[(HAL_BRX_SFP_MOD_BITS + 7) / 8];
};
static_assert(sizeof(hal_brx_sfp_mod_present_bmp::bits) == 65);

struct hal_brx_sfp_module_data {
    hal_brx_sfp_mod_present_bmp *mod_present_bmp;  // one per device, by unit
    uint32_t num_devices;
};

HAL_BRX_MODULE_DECLARE(sfp, sfp, hal_brx_module_chip_ops, hal_brx_sfp_module_data);

// Module types of an identified instance (identifier byte 0 of its EEPROM).
enum hal_brx_sfp_module_type : uint32_t {
    HAL_BRX_SFP_TYPE_UNKNOWN = 0,
    HAL_BRX_SFP_TYPE_SFP = 1,
    HAL_BRX_SFP_TYPE_QSFP = 2,
    HAL_BRX_SFP_TYPE_QSFP_PLUS_R2 = 3,  // QSFP+ of revision 0..2
    HAL_BRX_SFP_TYPE_QSFP_PLUS = 4,     // later QSFP+, and QSFP28
    HAL_BRX_SFP_TYPE_QSFP_DD = 6,
    HAL_BRX_SFP_TYPE_OSFP = 7,
    HAL_BRX_SFP_TYPE_CMIS = 8,
};

// One EEPROM instance of an interface; the first 20 bytes are its key in
// sfptab_ht (name zero-padded to 16 bytes, instance).
struct hal_brx_sfptab_entry {
    char intf[16];
    uint32_t instance;
    // The entry of the preceding sfptab line when that line's port sits on
    // the same module (subports of one module, further instances); a plug
    // event re-identifies along it.  Never leads to a deleted entry.
    hal_brx_sfptab_entry *next;
    hal_brx_port_info_entry *port;
    uint32_t module_type;
    uint8_t transceiver;  // 0 after every identification
    uint8_t more;         // another instance of the interface follows
    // The driver refused the identification's read (not an empty cage): the
    // next read of the interface identifies the module again.
    uint8_t unidentified;
    uint32_t eeprom_len;  // 256, 512, 640 or 2432
    uint32_t module;      // front-panel module number (the port's)
};
static_assert(offsetof(hal_brx_sfptab_entry, next) == 24);

// The transceiver table (516 buckets at creation); NULL before the module's
// first initialisation.
extern struct hash_table *sfptab_ht;

// The module-present bitmap of a device's unit; a unit at or above the device
// count is a broken invariant.
hal_brx_sfp_mod_present_bmp *hal_brx_sfp_mod_present_bmp_get(hal_brx_backend *backend, uint32_t unit);

// Steps of the module's initialisation, re-initialisation (both read sfptab)
// and de-initialisation (deletes the entries of the ports the daemon is
// releasing; always 1).
HAL_BRX_NODISCARD uint8_t hal_brx_sfp_backend_init(hal_brx_backend *backend);
HAL_BRX_NODISCARD uint8_t hal_brx_sfp_backend_reinit(hal_brx_backend *backend);
HAL_BRX_NODISCARD uint8_t hal_brx_sfp_backend_deinit(hal_brx_backend *backend);

// Reads sfptab into sfptab_ht, identifying every instance of a mapped port;
// 0 when the file cannot be read or names an interface without a port (lines
// already read stay).
HAL_BRX_NODISCARD uint8_t hal_brx_sfptab_read(hal_brx_backend *backend);

// A transceiver was plugged into the port's module: re-identifies the port's
// entry and the chain behind it.  0 when an identification failed (that
// entry's module bit is cleared) or without the module; else 1.
HAL_BRX_NODISCARD uint8_t hal_brx_sfptab_entry_set(hal_brx_backend *backend, hal_brx_port_info_entry *port);
// A transceiver was pulled: clears the module bit of the port's entry.
void hal_brx_sfptab_entry_unset(hal_brx_backend *backend, hal_brx_port_info_entry *port);
// The port's entry when its module is present, else NULL.
hal_brx_sfptab_entry *hal_brx_sfptab_entry_find(hal_brx_backend *backend, const hal_brx_port_info_entry *port);
// Removes and frees the port's entry (other instances of the interface stay).
void hal_brx_sfptab_entry_delete(hal_brx_backend *backend, hal_brx_port_info_entry *port);
// A port record goes: every entry that names it is removed and freed (its
// module bit cleared when the module is there).
void hal_brx_sfptab_forget(hal_brx_backend *backend, const hal_brx_port_info_entry *port);

// The host's module information of an interface: word 1 the module type,
// word 2 the total EEPROM length of its present instances, word 4 the number
// of instances looked up.  0, or -6 when no instance is present.
HAL_BRX_NODISCARD int hal_brx_sfp_module_info_get(hal_brx_backend *backend, const char *ifname, void *info);
// Reads EEPROM bytes of the interface's first instance: request word 2 the
// offset, word 3 the length; the bytes go to data.  0; -6 for an unknown
// interface, a request past the EEPROM length module information reports or
// past the module type's address range, or a failed read; -22 for a missing
// request or buffer.
HAL_BRX_NODISCARD int hal_brx_sfp_eeprom_get(hal_brx_backend *backend, const char *ifname, void *request, uint8_t *data);

} // extern "C"
