// GRE tunnels (GRE) module (HAL_BRX_MODULE_GRE): the module record and its
// five tables, the logical GRE tunnel (an SDK IP-in-IP tunnel, the loopback
// overlay RIF of its interface and a decapsulation rule), the decapsulation
// rules and overlay RIFs themselves, the tunnel set and unset behind slots
// 158 and 160, the GRE dump (slots 101, 102) and the printers.
#pragma once

#include <cstdio>
#include "core/hal_brx_status.h"

#include <hal_if.h>
#include <hal_ln.h>
#include <hash_table.h>
#include <kq_api_router.h>
#include <kq_api_tunnel.h>

#include "nexthop/hal_brx_l3_nexthop.h"
#include "core/hal_brx_module.h"

// Bit of the GRE flags word: the SDK tunnel parameters are initialised.
#define HAL_BRX_GRE_FLAG_TUNNEL_PARAMS_INIT 0x1u

// The five GRE tables in their order.
enum hal_brx_gre_table : uint32_t {
    HAL_BRX_GRE_TUNNEL_KEY_HT = 0,
    HAL_BRX_GRE_TUNNEL_ID_HT = 1,
    HAL_BRX_GRE_DECAP_HT = 2,
    HAL_BRX_GRE_OLAY_ULAY_HT = 3,
    HAL_BRX_GRE_OVERLAY_HT = 4,
    HAL_BRX_GRE_TABLE_COUNT = 5,
};

extern "C" {

struct hal_brx_gre_module_data {
    uint32_t flags;
    // The IP-in-IP part of the SDK tunnel parameters as last given.
    uint32_t ipinip[2];
    hash_table_t *tables[HAL_BRX_GRE_TABLE_COUNT];
};

HAL_BRX_MODULE_DECLARE(gre, gre, hal_brx_module_chip_ops, hal_brx_gre_module_data);

// ---- records --------------------------------------------------------------------------

// hal_brx_logical_gre_key {1, overlay ifindex}: hal_brx_l3_nexthop.h.

// The underlay address pair of a tunnel (32 bytes, zeroed): local and remote
// IPv4 addresses in the first four bytes of a 16-byte slot each, network order.
struct hal_brx_gre_olay_ulay_key {
    uint8_t sip[16];
    uint8_t dip[16];
};
static_assert(sizeof(hal_brx_gre_olay_ulay_key) == 32);

// The overlay loopback RIF of one tunnel ifindex.
struct hal_brx_gre_tunnel_overlay_info_entry {
    uint8_t overlay_ip[16];  // left zero
    uint16_t router_id;      // the default virtual router
    kq_router_interface_t rif;
    uint32_t ifindex;  // its key in the Overlay Table
};

struct hal_brx_gre_tunnel_entry {
    hal_brx_logical_gre_key key;
    uint32_t tunnel_id;  // 0 while no SDK tunnel exists
    uint8_t ulay_local_ip[16];
    uint8_t ulay_remote_ip[16];
    uint32_t mtu;  // last written into the overlay RIF by an update; 0 after creation
    uint8_t pmtu_disc;
    uint8_t ttl;  // the TTL the chip holds for the tunnel
    // The tunnel's TTL is still to be sent: the chip refused it (or the tunnel
    // was made again) and `ttl` is not what it holds; the next set sends it.
    uint8_t ttl_owed;
    // An unset of the tunnel answered failure part of the way (the decap rule,
    // the tunnel or the overlay RIF still to go): the next set brings the
    // tunnel back as a fresh set makes it, its overlay RIF routing.
    uint8_t unsetting;
    hal_brx_gre_tunnel_overlay_info_entry overlay_info;
    kq_tunnel_attribute_t attr;  // the IP-in-IP view: kq_tunnel_ipinip_attribute_t
};

struct hal_brx_gre_tunnel_decap_entry {
    hal_brx_logical_gre_key key;
    kq_tunnel_decap_key_t hw_key;
    kq_tunnel_decap_data_t hw_data;
    uint8_t created;
};

// ---- module services --------------------------------------------------------------------

// Number of GRE tunnels in the GRE Tunnel ID Table (0 without the module).
uint32_t hal_brx_gre_tunnel_count(hal_brx_backend *backend);

// Decapsulation rules: made with their flow counter, moved, destroyed.
HAL_BRX_NODISCARD uint8_t hal_brx_gre_decap_hw_key_make(hal_brx_backend *backend, const hal_brx_gre_tunnel_entry *entry,
                                      kq_tunnel_decap_key_t *key);
hal_brx_gre_tunnel_decap_entry *hal_brx_gre_decap_alloc(hal_brx_backend *backend,
                                                        const hal_brx_gre_tunnel_entry *entry,
                                                        const hal_brx_logical_gre_key *key,
                                                        const kq_tunnel_decap_key_t *hw_key);
hal_brx_gre_tunnel_decap_entry *hal_brx_gre_decap_update(hal_brx_backend *backend,
                                                         const hal_brx_gre_tunnel_entry *entry,
                                                         hal_brx_gre_tunnel_decap_entry *decap,
                                                         const hal_brx_logical_gre_key *key,
                                                         const kq_tunnel_decap_key_t *hw_key);
// 1 when the SDK rule is gone (also when the SDK had lost it); the memory
// stays the caller's.  The counter is released once.
HAL_BRX_NODISCARD uint8_t hal_brx_gre_decap_free(hal_brx_backend *backend, hal_brx_gre_tunnel_decap_entry *decap);
hal_brx_gre_tunnel_decap_entry *hal_brx_gre_decap_find_by_key(hal_brx_backend *backend,
                                                              const hal_brx_logical_gre_key *key);
void hal_brx_gre_decap_key_make_from_hal_tunnel(void);

// Overlay RIFs, one per tunnel ifindex.
hal_brx_gre_tunnel_overlay_info_entry *hal_brx_find_overlay_rif_by_ifindex(hal_brx_backend *backend,
                                                                          int32_t ifindex);
// The overlay RIF whose SDK RIF id is rif; NULL when no tunnel has it.
hal_brx_gre_tunnel_overlay_info_entry *hal_brx_find_overlay_rif_by_rif(hal_brx_backend *backend,
                                                                      kq_router_interface_t rif);
hal_brx_gre_tunnel_overlay_info_entry *hal_brx_find_and_create_overlay_rif(hal_brx_backend *backend,
                                                                          const hal_tunnel *tunnel,
                                                                          const hal_brx_logical_gre_key *key);
hal_brx_gre_tunnel_overlay_info_entry *hal_brx_create_overlay_rif(hal_brx_backend *backend,
                                                                 const hal_tunnel *tunnel, uint32_t ifindex);
HAL_BRX_NODISCARD uint8_t hal_brx_update_overlay_rif(hal_brx_backend *backend, const hal_tunnel *tunnel,
                                   const hal_brx_gre_tunnel_entry *entry);
HAL_BRX_NODISCARD uint8_t hal_brx_destroy_overlay_rif(hal_brx_backend *backend, uint32_t ifindex, uint16_t router_id,
                                    kq_router_interface_t rif, hal_brx_gre_tunnel_overlay_info_entry *info);

// ---- tunnels (hal_brx_gre_tunnel.cpp) --------------------------------------------------

// ---- dumps and printers ---------------------------------------------------------------

// Slot 101: the tunnels and decapsulation rules; slot 102: nothing.
void hal_brx_gre_info_dump_all(hal_brx_backend *backend, FILE *file);
void hal_brx_gre_dump_rsrc_info(hal_brx_backend *backend, FILE *file);

// With a file: lines into it; without: debug lines with GRE logging verbose.
void hal_brx_print_logical_gre_entry(const hal_brx_gre_tunnel_entry *entry, FILE *file);
void hal_brx_print_logical_gre_key(const hal_brx_logical_gre_key *key, FILE *file);
void hal_brx_print_gre_overlay_info(const hal_brx_gre_tunnel_overlay_info_entry *info, FILE *file);
void hal_brx_print_gre_olay_ulay_key(const hal_brx_gre_olay_ulay_key *key, FILE *file);
void hal_brx_print_gre_decap_entry(const hal_brx_gre_tunnel_decap_entry *decap, FILE *file);
void hal_brx_print_gre_decap_key(const kq_tunnel_decap_key_t *key, FILE *file);
void hal_brx_print_gre_decap_data(const kq_tunnel_decap_data_t *data, FILE *file);
void hal_brx_print_tunnel_ipinip_p2p_attributes(const kq_tunnel_attribute_t *attr, FILE *file);
void hal_brx_print_tunnel_ipinip_p2p_encap_attributes(const kq_tunnel_attribute_t *attr, FILE *file);
void hal_brx_print_tunnel_ipinip_p2p_decap_attributes(const kq_tunnel_attribute_t *attr, FILE *file);

// Print callbacks of the five tables.
void hal_brx_gre_tunnel_entry_zof_print_callback(const void *key, void *table, void *value, zof_out *out,
                                                 uint64_t *total);
void hal_brx_gre_tunnel_decap_entry_zof_print_callback(const void *key, void *table, void *value, zof_out *out,
                                                       uint64_t *total);
void hal_brx_gre_tunnel_overlay_info_entry_zof_print_callback(const void *key, void *table, void *value,
                                                              zof_out *out, uint64_t *total);

} // extern "C"
