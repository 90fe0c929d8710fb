/*
 * hal_brx_port_int.h - services the port module's own files share.
 */
#ifndef HAL_BRX_PORT_INT_H
#define HAL_BRX_PORT_INT_H

#include <stdint.h>

#include <kq_api.h>

#include "hal_brx_port.h"

extern "C" {

/* Creates the logical-id table, or empties it on a later bring-up. */
HAL_BRX_NODISCARD uint8_t hal_brx_port_lids_table_create(void);

/* Adds a record to the kernel-name and then the SDK-name table: 0, or 22 when
 * a name is taken, with *step naming the table ("linux_intf", "sdk_intf"). */
HAL_BRX_NODISCARD kq_status_t hal_brx_port_engine_names_add(hal_brx_backend *backend, hal_brx_port_info_entry *port,
                                          const char **step);
/* Removes it again: 0, or 21 when a name is missing. */
HAL_BRX_NODISCARD kq_status_t hal_brx_port_engine_names_delete(hal_brx_backend *backend,
                                             hal_brx_port_info_entry *port, const char **step);

/* Entries of the per-local-port tables (0 before they are allocated). */
uint32_t hal_brx_port_tables_len(void);

}  // extern "C"

#include <cstring>
#include "core/hal_brx_status.h"

namespace hal_brx {

/* Copies a port name into a 16-byte field: at most 16 bytes of it, the rest
 * of the field zero (no NUL when the name fills the field). */
inline void port_name_copy(char *dst, const char *src)
{
    const size_t n = strnlen(src, HAL_BRX_PORT_NAME_LEN);
    memcpy(dst, src, n);
    memset(dst + n, 0, HAL_BRX_PORT_NAME_LEN - n);
}

}  // namespace hal_brx

#endif /* HAL_BRX_PORT_INT_H */
