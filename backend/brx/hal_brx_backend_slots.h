// The function type and contract of every built operations slot, one row
// each, beside its number and name.
//
// A slot is built by adding its row here and naming its function once with
// HAL_BRX_BACKEND_OPS_SLOT in the module that defines it: a function whose
// type differs from its row, or a slot without a row, does not compile.  The
// daemon side reaches a slot through hal_brx::backend_slot<N>() only, which
// gives the row's type; nobody casts a slot pointer by hand.
//
// Every slot is called as slot(handle, ...) with the handle the daemon got
// from hal_brx_enum_backends; every slot is called from the daemon's one
// thread.  "1/0" results are one-byte booleans: 1 done, 0 failed (the failure
// is logged by the slot itself).
#pragma once

#ifndef HAL_BRX_BACKEND_SLOTS_FROM_BACKEND_H
#error "include hal_brx_backend.h, which includes this table"
#endif

#include <cstdio>

extern "C" {
struct hal_link_settings;
struct hal_brx_port_ops;
struct hal_brx_datapath_ops;
struct hal_if_key;
struct hash_table;
struct hal_swp_port;
struct hal_if;
struct hal_bridge_vlan_info;
struct hal_brmac;
struct hal_brx_brmac_list;
struct hal_vrf;
struct hal_dvni;
struct hal_route;
struct hal_route_limits;
struct hal_ln_key;
struct hal_l2_nexthop;
struct hal_l2_nhg;
struct hal_l3_nh;
struct hal_l3_nhg;
struct hal_brx_packet;
struct hal_brx_stats_counter_set;
}

namespace hal_brx {

// Primary template: a slot without a row is not built.
template <int N>
struct backend_slot_row {
    static constexpr bool built = false;
};

// Slots 189 and 190 hold no function but an operations table of their own,
// set by the BACKEND module's pass 1 and taken back by slot 4.
template <int N>
struct backend_table_row;
// The datapath module's operations (hal_brx_datapath_ops in hal_brx_datapath.h).
template <>
struct backend_table_row<HAL_BRX_BACKEND_OPS_DATAPATH_SLOT> {
    using table = hal_brx_datapath_ops *;
};
// The port module's operations (hal_brx_port_ops in hal_brx_port.h).
template <>
struct backend_table_row<HAL_BRX_BACKEND_OPS_PORT_SLOT> {
    using table = hal_brx_port_ops *;
};

} // namespace hal_brx

// One row: the slot number, the function name the slot holds (checked against
// the name table) and the function's type.
#define HAL_BRX_BACKEND_SLOT_ROW(n, fn_name, ...)                                  \
    template <>                                                                    \
    struct hal_brx::backend_slot_row<n> {                                          \
        static constexpr bool built = true;                                        \
        static constexpr std::string_view name = #fn_name;                         \
        using fn = __VA_ARGS__;                                                    \
        static_assert(std::is_pointer_v<fn> && std::is_function_v<std::remove_pointer_t<fn>>, \
                      "a slot holds a function pointer");                          \
        static_assert(hal_brx::backend_ops_slot_names[n] == #fn_name,              \
                      "slot " #n " is not named " #fn_name);                       \
    }

// ---- lifecycle --------------------------------------------------------------

// Runs the module initialisation passes 0, 1 and 2 in list order, then loads
// the backend's keys of the daemon configuration file.  host_arg is passed
// through to every module.  1/0; stops at the first failing pass.
HAL_BRX_BACKEND_SLOT_ROW(0, hal_brx_backend_init, uint8_t (*)(hal_brx_backend *handle, int32_t host_arg));
// Re-runs every module's reinitialisation after a daemon restart.  1/0.
HAL_BRX_BACKEND_SLOT_ROW(1, hal_brx_backend_reinit, uint8_t (*)(hal_brx_backend *handle));
// De-initialises every module; the records stay allocated.  1/0.
HAL_BRX_BACKEND_SLOT_ROW(2, hal_brx_backend_deinit, uint8_t (*)(hal_brx_backend *handle));
// Shuts the backend down: de-initialises and frees every module record.  The
// datapath and port tables of slots 189 and 190 go with them, so both slots
// hold the unset mark again afterwards.  Failures are logged; there is no
// result.
HAL_BRX_BACKEND_SLOT_ROW(4, hal_brx_backend_fini, void (*)(hal_brx_backend *handle));

// ---- ports ------------------------------------------------------------------

// Re-reads the port section of the switch configuration file and
// re-initialises the devices' ports from it (configuration files, porttab).
// 1/0 (the failure logged, "ERR Failed to config ports").
HAL_BRX_BACKEND_SLOT_ROW(3, hal_brx_portconfig, uint8_t (*)(hal_brx_backend *handle));
// Interconnect set-up of a single-chip system: nothing to do, always 1.
HAL_BRX_BACKEND_SLOT_ROW(5, hal_brx_interconnect_init, uint8_t (*)(hal_brx_backend *handle));
// Interconnect port set-up: nothing to do.
HAL_BRX_BACKEND_SLOT_ROW(6, hal_brx_interconnect_port_init, void (*)(hal_brx_backend *handle));

// ---- port counters and the PFC watchdog ------------------------------------

// Starts one asynchronous bulk read of every counter group of the listed hal
// ports (count entries; ports without a record or a switch-port record are
// left out, at most 1028 taken); the counters reach the daemon's counter
// blocks when the read is done.  A poll while the previous read is pending
// (younger than 15 s) is only counted.
HAL_BRX_BACKEND_SLOT_ROW(9, hal_brx_bulk_port_stats_get,
                         void (*)(hal_brx_backend *handle, const int32_t *hal_ports, uint32_t count));
// PFC storm on priority prio of hal_port by the two newest samples: 1 when
// the priority was paused for more than fc_wd_pause_percentage of the time
// between them (always, with pfc_wd_storm_detect_override); 0 otherwise, with
// fewer than two samples, and after an error line for a port without
// records or ring, a priority above 7 or a sample index outside 0..9.  tc
// is only logged.
HAL_BRX_BACKEND_SLOT_ROW(10, hal_brx_fc_wd_storm_detection,
                         uint8_t (*)(hal_brx_backend *handle, uint32_t hal_port, uint32_t prio, uint32_t tc));
// Sets up (a fresh ring of ten samples) and frees the port's PFC watchdog
// samples; slots 10, 13 and 14 need the set-up.
HAL_BRX_BACKEND_SLOT_ROW(11, hal_brx_fc_wd_stats_init, void (*)(hal_brx_backend *handle, uint32_t hal_port));
HAL_BRX_BACKEND_SLOT_ROW(12, hal_brx_fc_wd_stats_deinit, void (*)(hal_brx_backend *handle, uint32_t hal_port));
// End of a storm: 1 when the pause frames of the priority (of the link
// level with link_level set) did not move between the two newest samples;
// 0 otherwise, with the override set or fewer than two samples, and on the
// errors of slot 10.
HAL_BRX_BACKEND_SLOT_ROW(13, hal_brx_fc_wd_storm_retention,
                         uint8_t (*)(hal_brx_backend *handle, uint32_t hal_port, uint32_t prio, uint8_t link_level));
// Takes a sample of the port's pause counters: 1 stored; 0 when the
// counters were not refreshed since the newest sample, and on the errors of
// slot 10.  The daemon counts the samples.
HAL_BRX_BACKEND_SLOT_ROW(14, hal_brx_fc_wd_stats_get, uint8_t (*)(hal_brx_backend *handle, uint32_t hal_port));

// ---- statistics devices ------------------------------------------------------

// The four counters (received bytes, packets, transmitted bytes, packets) of
// the statistics device of ifindex as the last poll left them: 0; -1 with an
// all-zero set for an ifindex without a device.  Reads nothing from the SDK.
HAL_BRX_BACKEND_SLOT_ROW(15, hal_brx_virt_port_stats_get,
                         int32_t (*)(hal_brx_backend *handle, int32_t ifindex, hal_brx_stats_counter_set *set));
// Accepted and ignored: the daemon's statistics sync and interval calls.
HAL_BRX_BACKEND_SLOT_ROW(77, hal_brx_stat_bridge_sync_done, void (*)(hal_brx_backend *handle));
HAL_BRX_BACKEND_SLOT_ROW(78, hal_brx_stat_l3if_sync_start, void (*)(hal_brx_backend *handle));
HAL_BRX_BACKEND_SLOT_ROW(79, hal_brx_stat_l3if_sync_done, void (*)(hal_brx_backend *handle));
HAL_BRX_BACKEND_SLOT_ROW(80, hal_brx_stat_l3if_sync_update, void (*)(hal_brx_backend *handle, uint32_t arg, void *ptr));
// One step of the periodic poll: every 100 calls a walk over the listed
// interfaces starts; each call reads at most 101 of them from the SDK into
// their devices and tells the daemon (hal_stat_port_set).
HAL_BRX_BACKEND_SLOT_ROW(81, hal_brx_stat_poll, void (*)(hal_brx_backend *handle));
HAL_BRX_BACKEND_SLOT_ROW(82, hal_brx_stat_poll_intv_change, void (*)(hal_brx_backend *handle));
HAL_BRX_BACKEND_SLOT_ROW(83, hal_brx_stat_virt_dev_hw_poll_intv_change,
                         void (*)(hal_brx_backend *handle, uint32_t interval));
HAL_BRX_BACKEND_SLOT_ROW(84, hal_brx_stat_dump, void (*)(hal_brx_backend *handle, void *arg));
HAL_BRX_BACKEND_SLOT_ROW(85, hal_brx_stat_vlan_fill, void (*)(hal_brx_backend *handle, uint32_t arg, void *ptr));
// The VLAN and VXLAN statistics shows into out, and their clear actions
// (out takes the actions' reply).
HAL_BRX_BACKEND_SLOT_ROW(86, hal_brx_stat_vlan_show, void (*)(hal_brx_backend *handle, FILE *out));
HAL_BRX_BACKEND_SLOT_ROW(87, hal_brx_stat_vxlan_show, void (*)(hal_brx_backend *handle, FILE *out));
HAL_BRX_BACKEND_SLOT_ROW(88, hal_brx_stat_vlan_clear, void (*)(hal_brx_backend *handle, FILE *out));
HAL_BRX_BACKEND_SLOT_ROW(89, hal_brx_stat_vxlan_clear, void (*)(hal_brx_backend *handle, FILE *out));
// The counter usage table and the interface list of the poll, into out.
HAL_BRX_BACKEND_SLOT_ROW(90, hal_brx_stat_info_dump, void (*)(hal_brx_backend *handle, FILE *out));
HAL_BRX_BACKEND_SLOT_ROW(105, hal_brx_stat_dump, void (*)(hal_brx_backend *handle, void *arg));

// Number of host ports the backend manages (0 before the port module exists).
HAL_BRX_BACKEND_SLOT_ROW(7, hal_brx_port_max_get, uint32_t (*)(hal_brx_backend *handle));
// Copies the Linux interface name of host port hal_port into name_out (the
// caller's buffer of at least 16 bytes).  1 when the port and its port table
// row exist, 0 otherwise (name_out untouched).
HAL_BRX_BACKEND_SLOT_ROW(16, hal_brx_port_name_get,
                         uint8_t (*)(hal_brx_backend *handle, uint32_t hal_port, char *name_out));
// 1: the daemon numbers host ports from 0 on this backend.
HAL_BRX_BACKEND_SLOT_ROW(17, hal_brx_port_num_from_zero, uint8_t (*)(hal_brx_backend *handle));
// Gives interface ifname the switch's base MAC, taking it down and up around
// the change.  ifname is validated (1..15 characters of a safe set) before
// any command runs.  Answers the exit status of the last command (0 success).
HAL_BRX_BACKEND_SLOT_ROW(26, hal_brx_port_set_base_mac, int (*)(hal_brx_backend *handle, const char *ifname));
// Validates the port layout files (a candidate under /tmp when there is one)
// for every enabled device; the tables the ports run with are left as they
// were.  1 valid, 0 refused (the reason logged).
HAL_BRX_BACKEND_SLOT_ROW(312, hal_brx_validate_portsconf_ext, uint8_t (*)(hal_brx_backend *handle));

// Transceiver of the port named ifname (hal_port is not used): its module
// information into the daemon's record info (type at byte 4, EEPROM length
// at 8, EEPROM count at 16, all 32-bit), and an EEPROM read for request
// into data.  Nothing is answered; a record or buffer the transceiver code
// cannot fill is left as it was.  NULL ifname or info: nothing happens.
HAL_BRX_BACKEND_SLOT_ROW(30, hal_brx_port_module_info_get,
                         void (*)(hal_brx_backend *handle, uint32_t hal_port, const char *ifname, void *info));
HAL_BRX_BACKEND_SLOT_ROW(31, hal_brx_port_module_eeprom_get,
                         void (*)(hal_brx_backend *handle, uint32_t hal_port, const char *ifname, void *request,
                                  uint8_t *data));
// PHY extras of a port beside its link settings (a hal port without a
// record: outputs untouched, sets ignored, unless said otherwise).  19 loss
// of signal is reliable: *state = 3; 20 does nothing.  21 *mode = 12, the
// automatic FEC mode.  22 *mode = the operational FEC as a daemon mode (2
// none, 4 RS, 8 BASE-R, 12 both; 0 on a copper port or when the SDK cannot
// tell).  23 keeps and programs a FEC mode inside the link flap: 0, -1 for
// no such port or a mode the chip refused.  24 *mode = the kept interface
// mode (0 without a port); 25 keeps it (nothing is programmed).  27 cable
// diagnostics are not run: *status 3, *length 0.
HAL_BRX_BACKEND_SLOT_ROW(19, hal_brx_port_unreliable_los_get,
                         void (*)(hal_brx_backend *handle, uint32_t hal_port, uint32_t *state));
HAL_BRX_BACKEND_SLOT_ROW(20, hal_brx_port_unreliable_los_set,
                         void (*)(hal_brx_backend *handle, uint32_t hal_port, uint32_t state));
HAL_BRX_BACKEND_SLOT_ROW(21, hal_brx_port_fec_get_default,
                         void (*)(hal_brx_backend *handle, uint32_t hal_port, uint32_t *mode));
HAL_BRX_BACKEND_SLOT_ROW(22, hal_brx_port_fec_get, void (*)(hal_brx_backend *handle, uint32_t hal_port, uint32_t *mode));
HAL_BRX_BACKEND_SLOT_ROW(23, hal_brx_port_fec_set, int32_t (*)(hal_brx_backend *handle, uint32_t hal_port, uint32_t mode));
HAL_BRX_BACKEND_SLOT_ROW(24, hal_brx_port_ifmode_get,
                         void (*)(hal_brx_backend *handle, uint32_t hal_port, uint32_t *mode));
HAL_BRX_BACKEND_SLOT_ROW(25, hal_brx_port_ifmode_set, void (*)(hal_brx_backend *handle, uint32_t hal_port, uint32_t mode));
HAL_BRX_BACKEND_SLOT_ROW(27, hal_brx_port_tdr_status_set,
                         void (*)(hal_brx_backend *handle, uint32_t hal_port, uint32_t *status, uint32_t unused,
                                  uint64_t *length));
// Fast link-up: 221 takes the port down, hands the daemon's media-dependent
// link-up and short-tuning requests of the port's switch-port record back
// to it, and sets the port up again when the daemon has it up.  220 does
// that for every port below the port count that asks for either; answers
// the port count.
HAL_BRX_BACKEND_SLOT_ROW(220, hal_brx_port_enable_fast_linkup, uint32_t (*)(hal_brx_backend *handle));
HAL_BRX_BACKEND_SLOT_ROW(221, hal_brx_port_enable_fast_linkup_single,
                         void (*)(hal_brx_backend *handle, uint32_t hal_port));
// Link settings of a port (the daemon's hal_link_settings record).  28
// fills settings from the port's capability, its transceiver and the SDK's
// operational state (a hal port without a record: untouched, logged).  29
// programs a speed / lanes / autonegotiation request: 0 done (also when
// nothing changed, and skipped during an in-service upgrade), -22 no such
// port or not supported, -5 the SDK refused; a refused request changes
// nothing.
HAL_BRX_BACKEND_SLOT_ROW(28, hal_brx_port_settings_get,
                         void (*)(hal_brx_backend *handle, uint32_t hal_port, struct hal_link_settings *settings));
HAL_BRX_BACKEND_SLOT_ROW(29, hal_brx_port_settings_set,
                         int32_t (*)(hal_brx_backend *handle, uint32_t hal_port, uint32_t unused,
                                     const struct hal_link_settings *settings));
// The daemon reports a port's speed for adaptive routing (only the speed of
// settings is read; a negative speed changes nothing): kept in the port
// record and the port's link-utilisation threshold programmed again.  0.
HAL_BRX_BACKEND_SLOT_ROW(33, hal_brx_ar_port_settings_set,
                         int32_t (*)(hal_brx_backend *handle, uint32_t hal_port,
                                     const struct hal_link_settings *settings));
// Registers the daemon's link-change callback cb(handle, hal_port, up),
// replacing an earlier one; it is called for port-state events of ports the
// daemon holds active.  Without the PORT module: logged, nothing kept.
HAL_BRX_BACKEND_SLOT_ROW(32, hal_brx_port_link_change_cb_register,
                         void (*)(hal_brx_backend *handle,
                                  void (*cb)(hal_brx_backend *handle, uint32_t hal_port, uint8_t up)));
// Undoes the default layer-2 set-up (reserved routed-port VLAN membership)
// of the ports being released; a failure is logged ("ERR Failed to deinit
// ports config").
HAL_BRX_BACKEND_SLOT_ROW(317, hal_brx_deinit_ports_config, void (*)(hal_brx_backend *handle));

// Nothing to do on this chip family: 802.1X port state (210) and port
// identification (211) are not driven through the backend.
HAL_BRX_BACKEND_SLOT_ROW(210, hal_brx_set_port_8021x, void (*)(hal_brx_backend *handle, uint32_t a, uint32_t b));
HAL_BRX_BACKEND_SLOT_ROW(211, hal_brx_do_phys_id_state,
                         void (*)(hal_brx_backend *handle, uint32_t a, void *p, uint32_t b));

// Learning of host port hal_port: control learning when enable, none
// otherwise.  1/0 (a missing port or a refusal of the SDK logged).
HAL_BRX_BACKEND_SLOT_ROW(128, hal_brx_port_l2_learn_set, uint8_t (*)(hal_brx_backend *handle, uint32_t hal_port, uint8_t enable));
// Isolates the multi-chassis peer link (peer_link) from each interface
// whose key is in dual_links (a table of hal_if_key; NULL for none) and lifts
// that isolation from every other interface.  Changes the SDK refuses are
// logged and made again by the next call.  Answers 1.
HAL_BRX_BACKEND_SLOT_ROW(185, hal_brx_port_egress_mask_set,
                         uint8_t (*)(hal_brx_backend *handle, const struct hal_if_key *peer_link,
                                     struct hash_table *dual_links));

// ---- host callbacks -----------------------------------------------------------

// Register the daemon's receive, transmit-done and restart callbacks; kept in
// the BACKEND module's record (ignored before it exists).  NULL unregisters.
HAL_BRX_BACKEND_SLOT_ROW(36, hal_brx_rx_cb_register, void (*)(hal_brx_backend *handle, hal_brx_host_cb_fn cb));
HAL_BRX_BACKEND_SLOT_ROW(37, hal_brx_tx_done_cb_register, void (*)(hal_brx_backend *handle, hal_brx_host_cb_fn cb));

// ---- the daemon's packets ------------------------------------------------------

// A zeroed packet descriptor with a data buffer of length bytes, freed by
// slot 35; NULL (logged) when memory runs out.
HAL_BRX_BACKEND_SLOT_ROW(34, hal_brx_packet_alloc, hal_brx_packet *(*)(hal_brx_backend *handle, uint32_t length));
// Frees a descriptor of slot 34 and its data; NULL is ignored.
HAL_BRX_BACKEND_SLOT_ROW(35, hal_brx_packet_free, void (*)(hal_brx_backend *handle, hal_brx_packet *packet));
// Sends the chain (next pointers) out of hal_port, frames under 60 bytes
// padded with zeros; each sent packet is handed back to the transmit-done
// callback (when one is registered) and counted into *count (may be NULL).
// 1 when every packet went; 0 at the first refusal (the rest are not sent
// and stay the daemon's), for an unknown port, or while the port's partition
// has no open send channel.
HAL_BRX_BACKEND_SLOT_ROW(38, hal_brx_packet_tx,
                         uint8_t (*)(hal_brx_backend *handle, uint32_t hal_port, hal_brx_packet *chain,
                                     uint32_t *count));
// Storm control of CPU-bound traffic is the CPU policers' work: the request
// is only logged (debug).
HAL_BRX_BACKEND_SLOT_ROW(73, hal_brx_set_storm_control_rate,
                         void (*)(hal_brx_backend *handle, uint32_t hal_port, uint32_t kind, uint32_t rate));
// The CPU queues are not reported: always 0.
HAL_BRX_BACKEND_SLOT_ROW(182, hal_brx_cpu_queues_get, uint8_t (*)(hal_brx_backend *handle, void *queues));
HAL_BRX_BACKEND_SLOT_ROW(150, hal_brx_restart_cb_register, void (*)(hal_brx_backend *handle, hal_brx_host_cb_fn cb));

// ---- start mode, restart and debugging --------------------------------------

// Kernel network dump; arguments beyond the handle are ignored for now.
HAL_BRX_BACKEND_SLOT_ROW(104, hal_brx_knet_dump_all, void (*)(hal_brx_backend *handle, ...));
// The daemon reports a restart reason; reason 2 (parity error) is logged.
HAL_BRX_BACKEND_SLOT_ROW(151, hal_brx_handle_restart, void (*)(hal_brx_backend *handle, int32_t reason));
// Test hook of a restart; arguments beyond the handle are ignored for now.
HAL_BRX_BACKEND_SLOT_ROW(178, hal_brx_test_restart, void (*)(hal_brx_backend *handle, ...));
// Writes a JSON text of the unit and chip name into buf (size bytes, always
// terminated).  Answers the length written, 0 for no buffer.
HAL_BRX_BACKEND_SLOT_ROW(184, hal_brx_system_info_get,
                         int32_t (*)(hal_brx_backend *handle, char *buf, int32_t size));
// Temperatures of the chip: both outputs (each may be NULL) set to 0, as the
// chip reports none.  Answers 1.
HAL_BRX_BACKEND_SLOT_ROW(188, hal_brx_get_temperature_info,
                         int32_t (*)(hal_brx_backend *handle, uint32_t *first, void *unused, uint32_t *second));
// Has the SDK write a dump: dir/sdkdump, or /tmp/sdkdump-<n> without a dir.
// The dump file is created by the library (no link followed, mode 0600)
// before the SDK writes it.  Failures are logged.
HAL_BRX_BACKEND_SLOT_ROW(300, hal_brx_debug_capture, void (*)(hal_brx_backend *handle, const char *dir));
// Starts a warm restart: LAG states saved, failure detection off, the SDK
// told.  1/0 (0 also when one is already running).
HAL_BRX_BACKEND_SLOT_ROW(303, hal_brx_warmboot_start_set, uint8_t (*)(hal_brx_backend *handle));
// Ends a warm restart begun at start: the SDK told, failure detection back
// on, the ports' warm flags cleared.  1 (also with none running) / 0.
HAL_BRX_BACKEND_SLOT_ROW(304, hal_brx_warmboot_end_set, uint8_t (*)(hal_brx_backend *handle));

// ---- datapath -------------------------------------------------------------------

// Re-reads the LAG and ECMP hash field sets and programs them on every port
// and bond.  A failure is logged only ("ERR Failed to update ecmp hash
// configurations"); nothing is answered.
HAL_BRX_BACKEND_SLOT_ROW(299, hal_brx_hash_config_reload, void (*)(hal_brx_backend *handle));

// ---- bridges and the VLAN database -------------------------------------------

// The bridge limit: the size of the internal VLAN range when the layer-2
// module initialised (0 before).
HAL_BRX_BACKEND_SLOT_ROW(67, hal_brx_bridge_max_get, uint32_t (*)(hal_brx_backend *handle));
// A new table of the daemon's bridge records (struct hal_bridge) by bridge
// id, each with its members table (the backend's live interface records, not
// owned) and its VNI table (owned); the daemon frees it with
// hal_bridge_table_free.
HAL_BRX_BACKEND_SLOT_ROW(68, hal_brx_bridge_get_all, struct hash_table *(*)(hal_brx_backend *handle));
// Creates bridge bridge_id, or refreshes it: bridge_vlan 0 keeps the bridge's
// VLAN (a new bridge takes the lowest free internal VLAN), another VLAN
// becomes the bridge VLAN (the previous one is released).  The name keeps its
// first 16 characters; two arguments after fwd_state are ignored; mbr_if_type
// is only logged.  An SDK failure to create the forwarding domain sets bit 0
// of *status_flags (when given).  1/0; a failure leaves no new VLAN behind.
HAL_BRX_BACKEND_SLOT_ROW(74, hal_brx_bridge_set,
                         uint8_t (*)(hal_brx_backend *handle, const char *name, uint32_t bridge_id,
                                     uint32_t bridge_vlan, uint8_t vlan_aware, uint32_t vlan_proto,
                                     uint32_t fwd_state, uint32_t unused1, uint32_t unused2, uint32_t ln_type,
                                     uint32_t ln_key, uint32_t *mbr_if_type, uint8_t mcast_snooping,
                                     uint8_t has_access_ports, uint32_t mac_ageing_time, uint32_t *status_flags));
// Deletes bridge bridge_id with its VLAN and forwarding domain.  1 deleted
// (or unknown); 0 kept while it maps further VLANs or a deletion on its VLAN
// is pending (the daemon retries), its VNI mappings removed.
HAL_BRX_BACKEND_SLOT_ROW(75, hal_brx_bridge_unset, uint8_t (*)(hal_brx_backend *handle, uint32_t bridge_id));
// Updates an existing bridge's settings (its VLAN never changes here).  1/0;
// 0 for an unknown bridge.
HAL_BRX_BACKEND_SLOT_ROW(76, hal_brx_bridge_update,
                         uint8_t (*)(hal_brx_backend *handle, uint32_t bridge_id, uint32_t bridge_vlan,
                                     uint8_t vlan_aware, uint32_t vlan_proto, uint32_t fwd_state, uint32_t ln_type,
                                     uint32_t ln_key, uint8_t mcast_snooping, uint8_t has_access_ports,
                                     uint32_t mac_ageing_time));
// Writes a header and one line per bridge (name, internal VLAN, vFID,
// external VLAN, VNI when mapped) to out.
HAL_BRX_BACKEND_SLOT_ROW(91, hal_brx_bridge_dump_all, void (*)(hal_brx_backend *handle, std::FILE *out));
// Moves the internal VLAN range to vlan_min..vlan_max (the range tests; the
// pool keeps the numbers it had at initialisation).  1; 0 with an ERR line
// and nothing changed for a minimum of 0, a maximum above 4095 or a minimum
// above the maximum.
HAL_BRX_BACKEND_SLOT_ROW(134, hal_brx_vlan_resv_range_set,
                         uint8_t (*)(hal_brx_backend *handle, uint32_t vlan_min, uint32_t vlan_max));
// Spanning-tree mode change, called after the new mode is stored: every
// group of prev_mode (1 PVRST, 0 RSTP) has its ports set discarding (LAG
// members excepted) and its VLANs moved to groups of the new mode (RSTP: one
// per bridge; PVRST: one per external VLAN of a VLAN-aware bridge, none for
// plain bridge VLANs until their membership is programmed again).  1.
HAL_BRX_BACKEND_SLOT_ROW(127, hal_brx_stg_del_on_mode_change, uint8_t (*)(hal_brx_backend *handle, uint8_t prev_mode));
// Split horizon of multihoming: nothing to do on this chip family.  1.
HAL_BRX_BACKEND_SLOT_ROW(226, hal_brx_pevra_configure_split_horizon, uint8_t (*)(void));
// DHCP snooping: nothing to do on this chip family.  1.
HAL_BRX_BACKEND_SLOT_ROW(298, hal_brx_enable_dhcp_snoop, uint8_t (*)(void));

// ---- the MAC table ------------------------------------------------------------

// Seconds the daemon adds to the age time: none.  0.
HAL_BRX_BACKEND_SLOT_ROW(54, hal_brx_brmac_age_additive_get, uint32_t (*)(hal_brx_backend *handle));
// Reads the whole FDB back: a new table (98304 buckets) of new MAC records
// by their first 16 bytes, which the daemon owns; entries the backend cannot
// map back (unknown vFID or VLAN, no interface, an interface neither learning
// nor forwarding, refused by port security, aged learned layer-3 MACs) are
// deleted from the hardware instead.  *age_out gets age.
HAL_BRX_BACKEND_SLOT_ROW(55, hal_brx_brmac_get_all,
                         struct hash_table *(*)(hal_brx_backend *handle, uint8_t reserved, uint8_t age,
                                                uint8_t *age_out));
// Stores the daemon's MAC learn and age callback (self, MAC record, 0, 0),
// called once per FDB notification block that learned something.
HAL_BRX_BACKEND_SLOT_ROW(56, hal_brx_brmac_cb_register,
                         void (*)(hal_brx_backend *handle, void (*cb)(void *self, void *brmac, uint32_t, uint32_t)));
// The daemon may hand MACs in batches.  1.
HAL_BRX_BACKEND_SLOT_ROW(57, hal_brx_batching_enabled, uint8_t (*)(hal_brx_backend *handle));
// One MAC into the FDB (60: the same); 1 when exactly one entry was
// programmed, 0 for a MAC that cannot be placed (no vFID, no interface, a
// router MAC) or that the SDK refused.
HAL_BRX_BACKEND_SLOT_ROW(58, hal_brx_add_brmac, uint8_t (*)(hal_brx_backend *handle, struct hal_brmac *mac));
// One MAC out of the FDB; 1 when exactly one entry was deleted.
HAL_BRX_BACKEND_SLOT_ROW(59, hal_brx_del_brmac, uint8_t (*)(hal_brx_backend *handle, struct hal_brmac *mac));
HAL_BRX_BACKEND_SLOT_ROW(60, hal_brx_update_brmac, uint8_t (*)(hal_brx_backend *handle, struct hal_brmac *mac));
// A list of MACs (count, capacity, pointers) into / out of the FDB in chunks
// of the FDB batch size; the number of entries the SDK accepted.  The list
// stays the daemon's.
HAL_BRX_BACKEND_SLOT_ROW(61, hal_brx_add_brmac_batch,
                         uint32_t (*)(hal_brx_backend *handle, struct hal_brx_brmac_list list));
HAL_BRX_BACKEND_SLOT_ROW(62, hal_brx_del_brmac_batch,
                         uint32_t (*)(hal_brx_backend *handle, struct hal_brx_brmac_list list));
// Reads one MAC (MAC, bridge id, VLAN 0 for the bridge's own) back from the
// FDB into *mac; 1 found, 0 not found or no vFID ("ERR vfid not set for
// vlan %u").
HAL_BRX_BACKEND_SLOT_ROW(63, hal_brx_brmac_get_by_mac_and_bridge_id,
                         uint8_t (*)(hal_brx_backend *handle, struct hal_brmac *mac));
// Flushes the dynamic MACs of an interface's port or LAG (and its learned
// layer-3 MACs); 1.
HAL_BRX_BACKEND_SLOT_ROW(64, hal_brx_brmac_del_by_port,
                         uint8_t (*)(hal_brx_backend *handle, const struct hal_if_key *key));
// Flushes an interface's MACs in its bridge's VLAN (skip_walk 1: only the
// SDK's own flush); 0 when the bridge has no VLAN, else 1.
HAL_BRX_BACKEND_SLOT_ROW(65, hal_brx_brmac_del_by_bridge_port,
                         uint8_t (*)(hal_brx_backend *handle, const struct hal_if_key *key, uint32_t bridge_id,
                                     uint8_t skip_walk));
// FDB age time in seconds on every Ethernet partition (0 and above 1000000:
// 1000000; negative: 1); 1, 0 on an SDK refusal (logged).
HAL_BRX_BACKEND_SLOT_ROW(66, hal_brx_brmac_age_timer_set, uint8_t (*)(hal_brx_backend *handle, int32_t seconds));

// ---- small queries ------------------------------------------------------------

// 1: the daemon removes routes link by link when a link goes down.
HAL_BRX_BACKEND_SLOT_ROW(231, hal_brx_need_per_link_route_cleanup, uint8_t (*)(hal_brx_backend *handle));
// 1: DSCP and PCP remarking can be combined on this chip.
HAL_BRX_BACKEND_SLOT_ROW(232, hal_brx_is_dscp_pcp_combination_supported, uint8_t (*)(hal_brx_backend *handle));
// PTP at run time: enable 1 registers the four PTP traps (40, 41, 46, 45)
// to the kernel devices and sets the SDK's PTP mode 1; enable 0 unregisters
// them and sends mode 1 again.  1/0; a failed trap step skips the mode, and
// traps handled before a failure stay as they were set.
HAL_BRX_BACKEND_SLOT_ROW(215, hal_brx_ptp_init, uint8_t (*)(hal_brx_backend *handle, uint8_t enable));
// The backend's EVPN multihoming configuration value.
HAL_BRX_BACKEND_SLOT_ROW(262, hal_brx_get_backend_multihoming_config, uint8_t (*)(hal_brx_backend *handle));
// Copies the chip's adaptive-routing profile name (at most 32 characters)
// into name, the caller's buffer of at least 33 zeroed bytes; copies nothing
// on a chip without one.
HAL_BRX_BACKEND_SLOT_ROW(313, hal_brx_l3_ar_profile_name_get, void (*)(hal_brx_backend *handle, char *name));

// ---- bridges ----------------------------------------------------------------

// Retries every vport deletion the SDK refused while the vport was still in
// use (a pending bridge unbind first); the deleted ones leave the pending
// tables.  true when none is left pending.
HAL_BRX_BACKEND_SLOT_ROW(45, hal_brx_bridges_pre_sync, bool (*)(hal_brx_backend *handle));

// ---- VLAN memberships ---------------------------------------------------------

// Rebuilds the port interfaces of every bridge VLAN from the VLAN ports the
// SDK holds (ports the daemon has mapped only), with their forwarding states
// read from the VLAN's MSTP instance; a VLAN of a port that is not routed is
// marked a bridge VLAN.  A routed port in a non-layer-3 group, or a bridged
// one in a layer-3 group, is a broken invariant (fatal).  1.
HAL_BRX_BACKEND_SLOT_ROW(131, hal_brx_vlan_install_all, uint8_t (*)(hal_brx_backend *handle));
// Nothing to do on this chip family.  1.
HAL_BRX_BACKEND_SLOT_ROW(72, hal_brx_vlan_update_all, uint8_t (*)(hal_brx_backend *handle));
// Writes a header and one line per bridge VLAN (port and dummy VLANs left
// out): VLAN, group id (0 none), bridge id, vFID (0 none), VNI, "int" for a
// pool VLAN, and the interfaces in its group (bond members left out).
HAL_BRX_BACKEND_SLOT_ROW(92, hal_brx_vlan_dump_all, void (*)(hal_brx_backend *handle, std::FILE *out));
HAL_BRX_BACKEND_SLOT_ROW(93, hal_brx_vlan_dump_all, void (*)(hal_brx_backend *handle, std::FILE *out));
// Writes the largest number of bridge domains of the datapath settings (0
// before they are read) and a new line.
HAL_BRX_BACKEND_SLOT_ROW(94, hal_brx_dump_max_bridge_domain, void (*)(hal_brx_backend *handle, std::FILE *out));
// Writes the internal ACLs the QinQ translation uses: "\n Total internal ACLs
// used for QinQ: %d \n" (two per member plus one per VNI marker) and, when not
// 0, the ingress, egress and RIF ingress counts; "\n Invalid policy engine
// \n" without the ACL module.  1.
HAL_BRX_BACKEND_SLOT_ROW(95, hal_brx_dump_iacl_resource_count, int (*)(hal_brx_backend *handle, std::FILE *out));

// ---- port security ---------------------------------------------------------------

// Replaces the static MACs of hal port `port` with the list written to node
// (MACs "aa:bb:cc:dd:ee:ff" separated by single spaces, read with zof_get):
// static entries not learned now go, learned ones stay as learned MACs;
// tokens of 10 characters or fewer and tokens that are no MAC are passed
// over.  0 done (also without node), 1 the port has no interface record or
// node has no text.
HAL_BRX_BACKEND_SLOT_ROW(217, hal_brx_port_security_static_mac_init,
                         int (*)(hal_brx_backend *handle, uint32_t port, FILE *node));
// Prints the port-security MAC table of every port into out (nothing
// without out).  1, or 0 when a port has no Linux name (the dump stops
// there, keeping what it printed).
HAL_BRX_BACKEND_SLOT_ROW(218, hal_brx_port_security_dump_mac_api, int (*)(hal_brx_backend *handle, FILE *out));
// Prints the static MACs of hal port `port`, one a line.  Always 1.
HAL_BRX_BACKEND_SLOT_ROW(219, hal_brx_port_security_dump_static_mac_api,
                         int (*)(hal_brx_backend *handle, uint32_t port, FILE *out));
// The violation timer, one call a minute: counts every active violation down
// by a minute; a shutdown violation that ends takes the port out of
// protodown (once; a refusal is logged, not retried).  Then one tick of
// sticky-MAC ageing.  0.
HAL_BRX_BACKEND_SLOT_ROW(222, hal_brx_port_security_check_violation_timer, int (*)(hal_brx_backend *handle));
// True while a violation is active on hal port `port` and the daemon has
// the port in protodown.
HAL_BRX_BACKEND_SLOT_ROW(223, hal_brx_port_security_check_port_protodown,
                         bool (*)(hal_brx_backend *handle, uint32_t port));
// Prints a port-security status row per port into out (the heading only
// without ports; nothing without out).  0, or 1 when a port has no Linux
// name (the dump stops there).
HAL_BRX_BACKEND_SLOT_ROW(224, hal_brx_port_security_dump_port_status, int (*)(hal_brx_backend *handle, FILE *out));
// No discarded MACs are kept: prints nothing.  1.
HAL_BRX_BACKEND_SLOT_ROW(227, hal_brx_port_security_dump_discard_mac_api,
                         int (*)(hal_brx_backend *handle, FILE *out));
// MAC-move blocking is not done by this backend.  1.
HAL_BRX_BACKEND_SLOT_ROW(234, hal_brx_mac_move_block_mac, uint8_t (*)(hal_brx_backend *handle, void *arg));

// ---- switch-port settings -----------------------------------------------------------

// Fills rec from hardware for hal port hal_port: MAC, MTU (kept as it was
// when the chip cannot tell), administrative and operational state, and the
// storm-control rates where the chip has storm control.  SDK refusals are
// logged; the rest is still filled.
HAL_BRX_BACKEND_SLOT_ROW(8, hal_brx_sw_port_get, void (*)(hal_brx_backend *handle, uint32_t hal_port, hal_swp_port *rec));
// Pushes the daemon's host port record of hal_port (only read) into the chip
// and the port's interface record: MTU and state, interface flags, a routed
// port's forwarding state and router interface, adaptive routing, storm
// control, a bond member's ACL binding, port security, in that order.  A
// failure is logged and the next setting still applied; a port without a
// record, one kept by a warm restart (state only), one without an interface
// record and a routed port whose vport cannot be made end the call early.
HAL_BRX_BACKEND_SLOT_ROW(18, hal_brx_sw_port_set,
                         void (*)(hal_brx_backend *handle, uint32_t hal_port, const hal_swp_port *rec));

// ---- interface memberships and layer-3 interface queries ----------------------

// Programs an interface (a port, port sub-interface, QinQ sub-interface, bond
// or bond sub-interface) as asked: its internal VLAN (the bridge's, the
// reserved routed-port VLAN, or a dummy VLAN of a sub-interface's own), the
// interface MAC as a CPU MAC of the bridge, its membership moved from the old
// to the new VLAN, unknown-unicast flooding (flag 0x20), learning (0x10),
// the spanning-tree state, the per-VLAN set of a VLAN-aware bridge (bvinfo,
// batched) and the QinQ mode of vlan_proto.  A sub-interface's record is
// made on its first call; a base interface must have one.  1 programmed, or
// moot (old_bridge_id or a port's old_bond_id no longer the recorded one);
// 0 on failure (logged), with whatever the record took kept for the retry.
HAL_BRX_BACKEND_SLOT_ROW(122, hal_brx_vlan_if_membership_config,
                         uint8_t (*)(hal_brx_backend *handle, const hal_if_key *key, uint32_t flags,
                                     const uint8_t *mac, uint32_t bridge_id, int32_t bond_id, uint32_t mtu,
                                     uint32_t fwd_state, const hal_bridge_vlan_info *bvinfo,
                                     const uint8_t *pvrst_states, uint32_t vlan_proto, uint32_t old_bridge_id,
                                     int32_t old_bond_id, uint32_t tableid, uint32_t backup_nhid,
                                     const uint32_t *sph_peers, uint32_t *error));
// Takes the interface out of its bridge and VLANs and deletes its record (a
// bond's base interface is left to the bond's destruction).  1 done, nothing
// to do, or moot (the interface moved on); 0 for a key without lid, or when
// a routed port's router interface could not be deleted (the record stays
// for the retry).
HAL_BRX_BACKEND_SLOT_ROW(123, hal_brx_vlan_port_del,
                         uint8_t (*)(hal_brx_backend *handle, hal_if *hal_if, const uint8_t *mac,
                                     uint32_t old_bridge_id, int32_t old_bond_id));
// Adds a dummy (layer-3 only) interface with its MAC and MTU; a key the
// interface table refuses makes nothing.  1.
HAL_BRX_BACKEND_SLOT_ROW(124, hal_brx_dummy_if_add,
                         uint8_t (*)(hal_brx_backend *handle, const hal_if_key *key, uint32_t unused,
                                     const uint8_t *mac, uint32_t mtu, uint32_t unused2));
// Deletes the key's interface record, if any.  1.
HAL_BRX_BACKEND_SLOT_ROW(125, hal_brx_dummy_if_del, uint8_t (*)(hal_brx_backend *handle, const hal_if_key *key));
// Per-VLAN spanning tree on (1) or off; no hardware changes here (slot 127
// moves the groups, the next membership calls the states).  1.
HAL_BRX_BACKEND_SLOT_ROW(126, hal_brx_set_stp_mode_pvrst, uint8_t (*)(hal_brx_backend *handle, uint8_t mode));
// A new table (by 24-byte key) of the layer-3 interfaces: unbridged
// sub-interfaces (a bond member's replaced by its bond's), dummy interfaces,
// untagged routed interfaces and routed bonds.  The entries are the module's
// live records: the daemon frees the table only.
HAL_BRX_BACKEND_SLOT_ROW(129, hal_brx_ifp_l3_get_all, struct hash_table *(*)(hal_brx_backend *handle));
// A new table (by 24-byte key) of copies of the SVI records; the daemon owns
// and frees the copies (their inner tables stay the module's).
HAL_BRX_BACKEND_SLOT_ROW(130, hal_brx_if_key_svi_get_all, struct hash_table *(*)(hal_brx_backend *handle));
// Before a bond leaves a bridge: peer bonds redirected to its LAG lose the
// redirect.
HAL_BRX_BACKEND_SLOT_ROW(165, hal_brx_predelete_bridge_mbr,
                         void (*)(hal_brx_backend *handle, void *unused, hal_if *hal_if));
// True unless the interface's bridge VLAN is a bridge VLAN (no bridge: true).
HAL_BRX_BACKEND_SLOT_ROW(179, hal_brx_hal_if_is_l3, bool (*)(hal_brx_backend *handle, const hal_if *hal_if));
// True unless the table is a policy-routing table.
HAL_BRX_BACKEND_SLOT_ROW(180, hal_brx_hal_is_tableid_vrf, bool (*)(hal_brx_backend *handle, uint32_t tableid));
// True for an SVI whose bridge VLAN is mapped to a VXLAN network.
HAL_BRX_BACKEND_SLOT_ROW(181, hal_brx_hal_if_is_vxlan_svi, bool (*)(hal_brx_backend *handle, const hal_if_key *key));
// Clears the router interface of a routed port's vport; false only while
// that router interface's deletion is still pending (the daemon calls
// again), after which the record forgets the router interface.
HAL_BRX_BACKEND_SLOT_ROW(235, hal_brx_ifp_cleanup_l3_port, bool (*)(hal_brx_backend *handle, const hal_if_key *key));
// ---- layer 3: VRFs, router interfaces, SVIs -------------------------------------

// Validates a VRF's kernel table (1001 to 1000 + the VRF capacity); the
// SDK's virtual routers exist from start, so nothing is made.  1/0 (an ERR
// line names the range).
HAL_BRX_BACKEND_SLOT_ROW(42, hal_brx_add_vrf, uint8_t (*)(hal_brx_backend *handle, const hal_vrf *vrf));
// Nothing to undo.  1.
HAL_BRX_BACKEND_SLOT_ROW(43, hal_brx_del_vrf, uint8_t (*)(hal_brx_backend *handle, const hal_vrf *vrf));
// Adds, updates or re-creates (after VXLAN suppression) the SVI of a bridge
// VLAN (key type 4) or VLAN-unaware bridge (type 2) with its kind-0 RIF in
// the table's VRF; a suppressed SVI keeps its record without a RIF.  1/0; a
// record made by a failed call is removed again.
HAL_BRX_BACKEND_SLOT_ROW(69, hal_brx_svi_add_update,
                         uint8_t (*)(hal_brx_backend *handle, const hal_if_key *key, uint32_t bridge_id,
                                     uint32_t fwd_state, uint32_t table_id, uint32_t mtu, const uint8_t *mac,
                                     uint32_t flags, uint32_t ifindex));
// Deletes the virtual MACs of the del set (also from the record's own set),
// re-installs the record's set and installs the add set as router MACs of
// the interface's RIF (either set may be NULL; the caller keeps both).  1; 0
// without an interface record.
HAL_BRX_BACKEND_SLOT_ROW(70, hal_brx_add_or_update_vmacs,
                         uint8_t (*)(hal_brx_backend *handle, const hal_if_key *key, hash_table *add,
                                     hash_table *del));
// Deletes an SVI: its vmacs, its RIF (a RIF the SDK still uses waits for a
// retry and counts as deleted) and its record.  1 (also without a record);
// 0 when its RIF could not be deleted (the record and RIF id stay).
HAL_BRX_BACKEND_SLOT_ROW(71, hal_brx_svi_del, uint8_t (*)(hal_brx_backend *handle, const hal_if_key *key,
                                                          uint32_t bridge_id));
// Writes the live RIFs (id, vrid, table, what they serve) to out.
HAL_BRX_BACKEND_SLOT_ROW(103, hal_brx_l3_intf_dump_all, void (*)(hal_brx_backend *handle, std::FILE *out));
// Moves the interface's RIF into the VRF of table_id.  1 when moved, when
// the interface has no RIF, and when the old RIF waits for its delete with
// the move recorded (its retry re-creates it there); 0 without a record, for
// a table without its own VRF (1 to 1000 included) or a failed move.
HAL_BRX_BACKEND_SLOT_ROW(132, hal_brx_set_table_id,
                         uint8_t (*)(hal_brx_backend *handle, const hal_if_key *key, uint32_t table_id));
// Sets the interface RIF's forwarding state (3 forwarding: IPv4 / IPv6 /
// IPv4 multicast by the flags 0x2000 / 0x4000 / 0x20000) and keeps state and
// those flags in the record.  1/0.
HAL_BRX_BACKEND_SLOT_ROW(133, hal_brx_l3_intf_state_update,
                         uint8_t (*)(hal_brx_backend *handle, const hal_if_key *key, uint32_t fwd_state,
                                     uint32_t flags));
// ECMP table entries in use beyond the reserved ones; 0 when the read fails
// (logged) or fewer are used than reserved.
HAL_BRX_BACKEND_SLOT_ROW(260, hal_brx_get_ecmp_count, uint32_t (*)(hal_brx_backend *handle));
// Makes a downstream VNI's vFID and RIF and writes both into dvni.  1; 0
// when either cannot be made (a vFID made is given back).
HAL_BRX_BACKEND_SLOT_ROW(301, hal_brx_create_dvni, uint8_t (*)(hal_brx_backend *handle, hal_dvni *dvni));
// Deletes a downstream VNI's RIF (a RIF still in use waits for a retry,
// keeping its vFID) and frees its vFID.  1; 0 when the SDK refuses the
// delete otherwise.
HAL_BRX_BACKEND_SLOT_ROW(302, hal_brx_delete_dvni, uint8_t (*)(hal_brx_backend *handle, hal_dvni *dvni));
// 0 no RIF known for the interface, 1 RIF present, 2 RIF waiting for its
// delete.
HAL_BRX_BACKEND_SLOT_ROW(308, hal_brx_get_l3_intf_state, uint32_t (*)(hal_brx_backend *handle, const hal_if_key *key));
// Configures adaptive routing in the SDK when the chip has it and the
// daemon enabled it (each failing step is logged, the rest run).
HAL_BRX_BACKEND_SLOT_ROW(314, hal_brx_ar_init_config, void (*)(void));

// ---- next hops and ECMP -----------------------------------------------------

// Next-hop objects are not kept apart from their routes: logged at
// information level, 1.
HAL_BRX_BACKEND_SLOT_ROW(50, hal_brx_nh_add, uint8_t (*)(hal_brx_backend *handle));
HAL_BRX_BACKEND_SLOT_ROW(51, hal_brx_nh_update, uint8_t (*)(hal_brx_backend *handle));
HAL_BRX_BACKEND_SLOT_ROW(52, hal_brx_nh_delete, uint8_t (*)(hal_brx_backend *handle));
// Buffer utilisation is not computed: 0.
HAL_BRX_BACKEND_SLOT_ROW(53, hal_brx_compute_buffer_utilizn, uint32_t (*)(hal_brx_backend *handle));
// Next-hop groups are supported: 1.
HAL_BRX_BACKEND_SLOT_ROW(261, hal_brx_nhg_nexthop_get_capability, uint8_t (*)(void));
// Next hops per route: the weighted (UCMP) limit when weighted is 1 (0 until
// one is set), else the ECMP limit; the third argument is ignored.  0 without
// the next-hop module.
HAL_BRX_BACKEND_SLOT_ROW(297, hal_brx_next_hop_hw_size_get,
                         uint32_t (*)(hal_brx_backend *handle, uint8_t weighted, uint32_t unused));
// How many adaptive ECMP containers have pruned the interface; 0 for an
// unknown interface.
HAL_BRX_BACKEND_SLOT_ROW(316, hal_brx_get_ecmp_intf_prune_count,
                         uint32_t (*)(hal_brx_backend *handle, const hal_if_key *key));

// ---- next-hop groups ------------------------------------------------------------

// Layer-2 next hops are not programmed apart from their groups: a debug
// line, 1 (slot 265 takes the next hop third).
HAL_BRX_BACKEND_SLOT_ROW(263, hal_brx_l2_nexthop_add, uint8_t (*)(hal_brx_backend *handle, hal_l2_nexthop *nh));
HAL_BRX_BACKEND_SLOT_ROW(264, hal_brx_l2_nexthop_delete, uint8_t (*)(hal_brx_backend *handle, hal_l2_nexthop *nh));
HAL_BRX_BACKEND_SLOT_ROW(265, hal_brx_l2_nexthop_update,
                         uint8_t (*)(hal_brx_backend *handle, void *unused, hal_l2_nexthop *nh));
// A layer-2 group's NVE-flood container of tunnel encapsulations: add
// (nothing for a group without members: 1), update (in place for the only
// user, else another container its MAC and interface users follow), delete
// (users flushed, container released).  1/0.
HAL_BRX_BACKEND_SLOT_ROW(266, hal_brx_l2_nhg_add, uint8_t (*)(hal_brx_backend *handle, hal_l2_nhg *nhg));
HAL_BRX_BACKEND_SLOT_ROW(267, hal_brx_l2_nhg_update, uint8_t (*)(hal_brx_backend *handle, hal_l2_nhg *nhg));
HAL_BRX_BACKEND_SLOT_ROW(268, hal_brx_l2_nhg_delete, uint8_t (*)(hal_brx_backend *handle, hal_l2_nhg *nhg));
// Members are handled through their group: 0.
HAL_BRX_BACKEND_SLOT_ROW(269, hal_brx_l2_nhg_member_add,
                         uint8_t (*)(hal_brx_backend *handle, hal_l2_nhg *nhg, void *member));
HAL_BRX_BACKEND_SLOT_ROW(270, hal_brx_l2_nhg_member_update,
                         uint8_t (*)(hal_brx_backend *handle, hal_l2_nhg *nhg, void *member));
HAL_BRX_BACKEND_SLOT_ROW(271, hal_brx_l2_nhg_member_delete,
                         uint8_t (*)(hal_brx_backend *handle, hal_l2_nhg *nhg, void *member));
// Prints the group's backend record (with its users) when it has one.  1.
HAL_BRX_BACKEND_SLOT_ROW(272, hal_brx_l2_nhg_dump_backend_info,
                         uint8_t (*)(hal_brx_backend *handle, std::FILE *out, int indent, hal_l2_nhg *nhg));
// 1 when layer-2 groups with the same next hops may share a container.
HAL_BRX_BACKEND_SLOT_ROW(273, hal_brx_l2_nhg_global_shareable, uint8_t (*)(hal_brx_backend *handle));
// The SDK id of the group's container; 0 (logged) for an unknown or
// unprogrammed group.
HAL_BRX_BACKEND_SLOT_ROW(274, hal_brx_l2_ecmp_get_hw_nhg_id, uint32_t (*)(hal_brx_backend *handle, uint32_t nhg_id));
// Prints the container of every programmed layer-2 group.  1.
HAL_BRX_BACKEND_SLOT_ROW(275, hal_brx_l2_ecmp_dump_backend_info,
                         uint8_t (*)(hal_brx_backend *handle, std::FILE *out, int indent));
// Write a zero count.  1.
HAL_BRX_BACKEND_SLOT_ROW(276, hal_brx_l2_ecmp_get_rsrc_count, uint8_t (*)(hal_brx_backend *handle, std::FILE *out));
HAL_BRX_BACKEND_SLOT_ROW(277, hal_brx_l2_ecmp_get_rsrc_max, uint8_t (*)(hal_brx_backend *handle, std::FILE *out));
// Layer-3 next hops are not programmed apart from their groups: a debug
// line, 1.
HAL_BRX_BACKEND_SLOT_ROW(278, hal_brx_l3_nexthop_add, uint8_t (*)(hal_brx_backend *handle, hal_l3_nh *nh));
HAL_BRX_BACKEND_SLOT_ROW(279, hal_brx_l3_nexthop_delete, uint8_t (*)(hal_brx_backend *handle, hal_l3_nh *nh));
HAL_BRX_BACKEND_SLOT_ROW(280, hal_brx_l3_nexthop_update, uint8_t (*)(hal_brx_backend *handle, hal_l3_nh *nh));
HAL_BRX_BACKEND_SLOT_ROW(281, hal_brx_l3_nexthop_compare, uint8_t (*)(hal_brx_backend *handle, hal_l3_nh *nh));
// A layer-3 group's weighted ECMP container: add (nothing for a group
// without members: 1), update (in place for the only user of a static
// container, else another container its routes move to), delete (deferred
// with flag 0x400 while routes use the group).  1/0; a group of more than 64
// members is refused with 0.
HAL_BRX_BACKEND_SLOT_ROW(282, hal_brx_l3_nhg_add, uint8_t (*)(hal_brx_backend *handle, hal_l3_nhg *nhg));
HAL_BRX_BACKEND_SLOT_ROW(283, hal_brx_l3_nhg_update, uint8_t (*)(hal_brx_backend *handle, hal_l3_nhg *nhg));
HAL_BRX_BACKEND_SLOT_ROW(284, hal_brx_l3_nhg_delete, uint8_t (*)(hal_brx_backend *handle, hal_l3_nhg *nhg));
// Members are handled through their group: 0.
HAL_BRX_BACKEND_SLOT_ROW(285, hal_brx_l3_nhg_member_add,
                         uint8_t (*)(hal_brx_backend *handle, hal_l3_nhg *nhg, void *member));
HAL_BRX_BACKEND_SLOT_ROW(286, hal_brx_l3_nhg_member_update,
                         uint8_t (*)(hal_brx_backend *handle, hal_l3_nhg *nhg, void *member));
HAL_BRX_BACKEND_SLOT_ROW(287, hal_brx_l3_nhg_member_delete,
                         uint8_t (*)(hal_brx_backend *handle, hal_l3_nhg *nhg, void *member));
// Prints the group's backend record when it has one.  1.
HAL_BRX_BACKEND_SLOT_ROW(288, hal_brx_l3_nhg_dump_backend_info,
                         uint8_t (*)(hal_brx_backend *handle, std::FILE *out, int indent, hal_l3_nhg *nhg));
// Prints the container of every programmed layer-3 group.  1.
HAL_BRX_BACKEND_SLOT_ROW(289, hal_brx_l3_ecmp_dump_backend_info,
                         uint8_t (*)(hal_brx_backend *handle, std::FILE *out, int indent));
// 1 when layer-3 groups with the same next hops may share a container.
HAL_BRX_BACKEND_SLOT_ROW(290, hal_brx_l3_nhg_global_shareable, uint8_t (*)(hal_brx_backend *handle));
// Retries the deletion of every RIF that waits for it.  1.
HAL_BRX_BACKEND_SLOT_ROW(291, hal_brx_l3_nhg_post_cleanup, uint8_t (*)(hal_brx_backend *handle));
// Write a zero count.  1.
HAL_BRX_BACKEND_SLOT_ROW(292, hal_brx_l3_ecmp_get_rsrc_count, uint8_t (*)(hal_brx_backend *handle, std::FILE *out));
HAL_BRX_BACKEND_SLOT_ROW(293, hal_brx_l3_ecmp_get_rsrc_max, uint8_t (*)(hal_brx_backend *handle, std::FILE *out));

// ---- unicast routes, read-back and the asynchronous route mode -------------

// Fills fields 1-11, 28, 33 and 36 of the daemon's layer-3 limits record;
// leaves it untouched (error logged) without the layer-3, MPLS, next-hop or
// layer-3 multicast engine.
HAL_BRX_BACKEND_SLOT_ROW(39, hal_brx_route_max_get, void (*)(hal_brx_backend *handle, hal_route_limits *limits));
// Every neighbour and unicast route the SDK holds, as daemon routes in a new
// table keyed by their first 28 bytes; the caller owns the table and the
// routes.  NULL without the layer-3 engine.
HAL_BRX_BACKEND_SLOT_ROW(40, hal_brx_route_get_all, hash_table *(*)(hal_brx_backend *handle));
// Neighbour updates are not skipped by the backend: 1.
HAL_BRX_BACKEND_SLOT_ROW(41, hal_brx_skip_neigh_update, uint8_t (*)(void));
// Before a resync: routes leave the RIFs that wait for deletion (re-programmed
// onto their remaining next hops, or DROP), are marked dirty, and the RIFs
// are deleted again.  Always 1.
HAL_BRX_BACKEND_SLOT_ROW(44, hal_brx_routes_pre_sync, uint8_t (*)(hal_brx_backend *handle));
// After a resync: nothing to do, 1.
HAL_BRX_BACKEND_SLOT_ROW(46, hal_brx_routes_post_sync, uint8_t (*)(void));
// Route add, remove and update: a host route (flag 0x10) is a neighbour; any
// other is resolved and set in the SDK, and the route cache and the route's
// backend slot name what was programmed.  1/0 (a failure is logged and
// leaves no reference taken).  An update with an identical result makes no
// SDK call.
HAL_BRX_BACKEND_SLOT_ROW(47, hal_brx_route_add, uint8_t (*)(hal_brx_backend *handle, hal_route *route));
HAL_BRX_BACKEND_SLOT_ROW(48, hal_brx_route_remove, uint8_t (*)(hal_brx_backend *handle, hal_route *route));
HAL_BRX_BACKEND_SLOT_ROW(49, hal_brx_route_update,
                         uint8_t (*)(hal_brx_backend *handle, hal_route *new_route, hal_route *old_route));
// Whether an ECMP container has a next hop through the interface's RIF (or
// its GRE tunnel).
HAL_BRX_BACKEND_SLOT_ROW(305, hal_brx_ecmp_users_exists, bool (*)(hal_brx_backend *handle, const hal_if_key *key));
// Whether RIFs wait for deletion or ECMP deletions are deferred.
HAL_BRX_BACKEND_SLOT_ROW(306, hal_brx_l3_is_any_cleaup_pending, bool (*)(hal_brx_backend *handle));
// Whether the route's cache entry is acknowledged by the SDK (always true
// outside the asynchronous route mode; false without an entry).
HAL_BRX_BACKEND_SLOT_ROW(307, hal_brx_l3_route_hw_installed, bool (*)(hal_brx_backend *handle, hal_route *route));
// Queues a job that waits for the routes programmed so far; takes the payload
// (freed at once without the layer-3 engine).
HAL_BRX_BACKEND_SLOT_ROW(309, hal_brx_l3_insert_pending_resync_job, void (*)(hal_brx_backend *handle, void *payload));
// Hands back the oldest job's payload once its routes are in hardware (the
// caller owns it then); false otherwise, later jobs wait behind it.
HAL_BRX_BACKEND_SLOT_ROW(310, hal_brx_l3_poll_pending_resync_job, bool (*)(hal_brx_backend *handle, void **payload));
// Whether the asynchronous route mode is on.
HAL_BRX_BACKEND_SLOT_ROW(311, hal_brx_l3_async_route_mode_enabled, bool (*)(hal_brx_backend *handle));
// ---- bonds ----
// Writes the bond limits: max[0] bonds, max[1] ports per bond (the SDK's
// defaults); nothing without the bond module.
HAL_BRX_BACKEND_SLOT_ROW(106, hal_brx_bond_max_get, void (*)(hal_brx_backend *handle, uint32_t *max));
// A new table (256 buckets, by the 4-byte bond id) of 1216-byte bond records
// with their member copies; the daemon owns and frees the records and
// arrays.  NULL without the bond module.
HAL_BRX_BACKEND_SLOT_ROW(107, hal_brx_bond_get_all, struct hash_table *(*)(hal_brx_backend *handle));
// Creates a bond with the lowest free id (written to *bond_id) as a new SDK
// LAG (during a warm start the LAG saved for member_port), with its defaults
// and its interface's membership.  1; 0 on failure, the id staying taken
// (the daemon destroys it).  A caller-chosen id (with_id) is refused: 0.
HAL_BRX_BACKEND_SLOT_ROW(108, hal_brx_bond_create,
                         uint8_t (*)(hal_brx_backend *handle, uint32_t *bond_id, int32_t ifindex, uint32_t mtu,
                                     const uint8_t *mac, bool with_id, uint32_t member_port));
// Deletes the bond's members, features and interface and gives its id back;
// 1 when its LAG was destroyed (or was gone), 0 when the LAG stays (a
// sub-interface or parked vports still use it) or cannot be destroyed.
HAL_BRX_BACKEND_SLOT_ROW(109, hal_brx_bond_destroy,
                         uint8_t (*)(hal_brx_backend *handle, uint32_t bond_id, void *arg1, void *arg2));
// A port joins the bond, aggregated in its LAG or individual; 1/0.
HAL_BRX_BACKEND_SLOT_ROW(110, hal_brx_bond_member_add,
                         uint8_t (*)(hal_brx_backend *handle, uint32_t bond_id, void *unused, uint32_t hal_port,
                                     uint8_t ready, uint8_t individual, void *arg1, void *arg2, void *arg3));
// A port leaves the bond and gets its own settings back; 1 (also for a port
// that is no member) or 0.
HAL_BRX_BACKEND_SLOT_ROW(111, hal_brx_bond_member_del,
                         uint8_t (*)(hal_brx_backend *handle, uint32_t bond_id, void *unused, uint32_t hal_port,
                                     void *arg1, void *arg2, void *arg3));
// A member's LACP state: ready (collecting and distributing) and individual
// move the member between its forms; 1/0.
HAL_BRX_BACKEND_SLOT_ROW(112, hal_brx_bond_member_fwd_update,
                         uint8_t (*)(hal_brx_backend *handle, uint32_t bond_id, void *unused, uint32_t hal_port,
                                     uint8_t ready, uint8_t individual, void *arg1, void *arg2, void *arg3));
// True when the bond has no members (also for an unknown bond).
HAL_BRX_BACKEND_SLOT_ROW(113, hal_brx_bond_is_empty, bool (*)(hal_brx_backend *handle, uint32_t bond_id));
// Writes one line per bond interface (id, external and internal VLAN, LAG).
HAL_BRX_BACKEND_SLOT_ROW(114, hal_brx_bond_dump_all, void (*)(hal_brx_backend *handle, FILE *out));
// Redirects the bond's LAG to the peer link's when the peer link forwards in
// the same bridge; 1 redirected, 0 not.
HAL_BRX_BACKEND_SLOT_ROW(115, hal_brx_bond_peerbond_add,
                         uint8_t (*)(hal_brx_backend *handle, uint32_t bond_id, uint32_t peer_bond_id));
// Removes that redirect; 1 when the LAG is no longer redirected, 0 failed.
HAL_BRX_BACKEND_SLOT_ROW(116, hal_brx_bond_peerbond_del,
                         uint8_t (*)(hal_brx_backend *handle, uint32_t bond_id, uint32_t peer_bond_id));
// Single-host mode needs nothing of this backend: 1.
HAL_BRX_BACKEND_SLOT_ROW(117, hal_brx_bond_single_host_enable, uint8_t (*)(hal_brx_backend *handle, uint32_t bond_id));
HAL_BRX_BACKEND_SLOT_ROW(118, hal_brx_bond_single_host_disable,
                         uint8_t (*)(hal_brx_backend *handle, uint32_t bond_id));
// 1 while the interface's MACs are redirected to its backup next hop.
HAL_BRX_BACKEND_SLOT_ROW(119, hal_brx_bond_backup_nexthop_is_active,
                         uint8_t (*)(hal_brx_backend *handle, const hal_if_key *key));
// After the daemon's VXLAN flooding mode changed: every bond's non-DF filter
// of the other mode is removed and the filter made again for the current mode
// on the bonds that block BUM traffic.  (The ABI check hides this row to see
// a slot without one refused.)
#ifndef HAL_BRX_ABI_CHECK_HIDE_SLOT_120
HAL_BRX_BACKEND_SLOT_ROW(120, hal_brx_bond_evpn_mh_bum_resync, void (*)(hal_brx_backend *handle));
#endif
// True when the port is aggregated in a bond's LAG.
HAL_BRX_BACKEND_SLOT_ROW(121, hal_brx_bond_is_port_bond_member, bool (*)(hal_brx_backend *handle, uint32_t hal_port));
// ---- ACL engine ---------------------------------------------------------------
// Each forwards to the ACL operation of the same name; without the engine or
// its operations it does nothing and answers the value given.  Slots that
// report an error text copy "" (success) or the ACL error text (failure)
// into the daemon's ACL error string.
extern "C" {
struct hal_acl_table;
struct hal_acl_rule;
}
// Classifies one rule of a container into the pending install.
HAL_BRX_BACKEND_SLOT_ROW(135, hal_brx_acl_classify, void (*)(hal_brx_backend *handle, hal_acl_table *table,
                                                             hal_acl_rule *rule));
// Installs the new container over the old one (or NULL).  1/0, error text; 0 without engine.
HAL_BRX_BACKEND_SLOT_ROW(136, hal_brx_acl_install, uint8_t (*)(hal_brx_backend *handle, hal_acl_table *new_container,
                                                               hal_acl_table *old_container));
// Always 1: nothing of the ACLs changes at a switchover.
HAL_BRX_BACKEND_SLOT_ROW(137, hal_brx_acl_switchover, uint8_t (*)(void));
// Releases a replaced container's hardware.  1/0, error text; 0 without engine.
HAL_BRX_BACKEND_SLOT_ROW(138, hal_brx_acl_cleanup, uint8_t (*)(hal_brx_backend *handle, hal_acl_table *container));
// The same cleanup under the table-cleanup name.
HAL_BRX_BACKEND_SLOT_ROW(139, hal_brx_acl_tbl_cleanup, uint8_t (*)(hal_brx_backend *handle,
                                                                   hal_acl_table *container));
// Feature bits of the ACL engine; 0 without engine.
HAL_BRX_BACKEND_SLOT_ROW(140, hal_brx_acl_get_features, uint64_t (*)(hal_brx_backend *handle));
// Frees the flex record hung on a rule.
HAL_BRX_BACKEND_SLOT_ROW(141, hal_brx_acl_free_rule_backend, void (*)(hal_brx_backend *handle, hal_acl_rule *rule));
// Prints a rule's hardware view.
HAL_BRX_BACKEND_SLOT_ROW(142, hal_brx_acl_rule_show, void (*)(hal_brx_backend *handle, hal_acl_rule *rule,
                                                              std::FILE *out, uint32_t verbose));
// Does nothing (no multihoming filter is shown here).
HAL_BRX_BACKEND_SLOT_ROW(143, hal_brx_evpn_mh_filters_info_show, void (*)(void));
// Prints a container's hardware view.
HAL_BRX_BACKEND_SLOT_ROW(144, hal_brx_acl_table_show, void (*)(hal_brx_backend *handle, hal_acl_table *container,
                                                               std::FILE *out));
// Prints the engine's state.
HAL_BRX_BACKEND_SLOT_ROW(145, hal_brx_acl_info_show, void (*)(hal_brx_backend *handle, std::FILE *out));
// Reads the container's counters into its rules.
HAL_BRX_BACKEND_SLOT_ROW(146, hal_brx_acl_pull_stats, void (*)(hal_brx_backend *handle, hal_acl_table *container));
// Route and interface changes that touch a container (flags).  1/0, error text; 0 without engine.
HAL_BRX_BACKEND_SLOT_ROW(147, hal_brx_acl_event_handler, uint8_t (*)(hal_brx_backend *handle,
                                                                     hal_acl_table *container, uint32_t flags));
// Fills the daemon's 6600-byte ACL resource report.
HAL_BRX_BACKEND_SLOT_ROW(148, hal_brx_acl_resource_query, void (*)(hal_brx_backend *handle, void *report));
// 1 when the TCAM is partitioned for ACLs; 0 without engine.
HAL_BRX_BACKEND_SLOT_ROW(149, hal_brx_acl_get_acl_heavy_tcam_status, uint8_t (*)(hal_brx_backend *handle));
// Always 1: the daemon installs the default mirror CoPP ACLs.
HAL_BRX_BACKEND_SLOT_ROW(294, hal_brx_acl_need_default_mirror_copp_acls, uint8_t (*)(void));
// 1 while an ACL bulk counter read is running.
HAL_BRX_BACKEND_SLOT_ROW(295, hal_brx_flx_acl_bulk_trans_pending, uint8_t (*)(void));
// Sets the mirror CoPP policer rate: 0 done, 1 failed (error text), -1 without engine.
HAL_BRX_BACKEND_SLOT_ROW(296, hal_brx_acl_mirror_copp_pol_config, int (*)(hal_brx_backend *handle, uint32_t rate));
// ---- layer-2 multicast ------------------------------------------------------------
extern "C" {
struct hal_mdb_vlan;
struct hal_mdb_grp;
}
// The SDK block's layer-2 multicast group maximum (reported, not enforced).
HAL_BRX_BACKEND_SLOT_ROW(170, hal_brx_l2mc_max_get, uint32_t (*)(hal_brx_backend *handle));
// Programs the group's multicast MAC in the VLAN's vFID with the union of the
// ports of every group on that MAC and the router ports, by difference
// against the SDK's entry (a container bound to a multicast-MAC group when a
// VXLAN tunnel is a member).  Link-local groups are not programmed.  1 done
// or nothing to do; 0 failed (logged).
HAL_BRX_BACKEND_SLOT_ROW(171, hal_brx_l2mc_group_add,
                         bool (*)(hal_brx_backend *handle, hal_mdb_vlan *mdb_vlan, hal_mdb_grp *grp));
// Removes the group's entry, or reprograms it while another group of the
// VLAN shares the MAC; an entry already gone is done.  1/0.
HAL_BRX_BACKEND_SLOT_ROW(172, hal_brx_l2mc_group_del,
                         bool (*)(hal_brx_backend *handle, hal_mdb_vlan *mdb_vlan, hal_mdb_grp *grp));
// The router ports of each VLAN they serve become its unregistered-multicast
// prune container (flood when pruning is off or not asked); stops at the
// first VLAN that fails.  1 when every VLAN was programmed.
HAL_BRX_BACKEND_SLOT_ROW(173, hal_brx_l2mc_update_rport, bool (*)(hal_brx_backend *handle, hal_mdb_vlan *mdb_vlan));
// Sets every bridge vFID to the platform's flood or prune choice (force 0:
// only the flood types whose SDK mode differs).  1.
HAL_BRX_BACKEND_SLOT_ROW(174, hal_brx_l2mc_update_flood_mode, uint8_t (*)(hal_brx_backend *handle, uint8_t force));
// Writes the SDK's unregistered-multicast mode (and prune container) of
// every bridge VLAN.
HAL_BRX_BACKEND_SLOT_ROW(175, hal_brx_unreg_mc_hw_dump, void (*)(hal_brx_backend *handle, std::FILE *out));
// Whether unregistered IPv4 / IPv6 multicast may be pruned.
HAL_BRX_BACKEND_SLOT_ROW(176, hal_brx_unreg_v4_mc_prune_enabled, bool (*)(void));
HAL_BRX_BACKEND_SLOT_ROW(177, hal_brx_unreg_v6_mc_prune_enabled, bool (*)(void));
// ---- IP multicast routes and MPLS label routes -------------------------------
extern "C" {
struct hal_mroute;
}
// Nothing to add: 1.
HAL_BRX_BACKEND_SLOT_ROW(191, hal_brx_l3mc_add_defaults, uint8_t (*)(hal_brx_backend *handle));
// Puts the mroute into hardware egressing through a shared multicast
// container.  A route that may not go to hardware answers true and stays
// in software; an installed one answers true unchanged.  False on failure
// (the route keeps no backend data).
HAL_BRX_BACKEND_SLOT_ROW(192, hal_brx_l3mc_group_add, bool (*)(hal_brx_backend *handle, hal_mroute *mroute));
// Takes an installed mroute out of hardware and releases its container; true
// for a route not installed.
HAL_BRX_BACKEND_SLOT_ROW(193, hal_brx_l3mc_group_del, bool (*)(hal_brx_backend *handle, hal_mroute *mroute));
// The incoming interface changed (prev_iif the one it was added with): a
// delete and, when add_allowed, an add; otherwise *deferred is set.
HAL_BRX_BACKEND_SLOT_ROW(194, hal_brx_l3mc_group_update,
                         bool (*)(hal_brx_backend *handle, void *unused, hal_mroute *mroute, const hal_if_key *prev_iif,
                                  uint8_t add_allowed, uint8_t *deferred));
// An output interface was added: the installed route moves to the container
// of its new egress set (or leaves hardware when an oif is now invalid).
HAL_BRX_BACKEND_SLOT_ROW(195, hal_brx_l3mc_update_port_add,
                         bool (*)(hal_brx_backend *handle, hal_mroute *mroute, const hal_if_key *port, void *unused,
                                  uint8_t *deferred));
// An output interface was removed: as 195; a route not installed is added
// when add_allowed (else *deferred is set).
HAL_BRX_BACKEND_SLOT_ROW(196, hal_brx_l3mc_update_port_del,
                         bool (*)(hal_brx_backend *handle, hal_mroute *mroute, const hal_if_key *port,
                                  uint8_t add_allowed, uint8_t *deferred));
// Nothing to do.
HAL_BRX_BACKEND_SLOT_ROW(197, hal_brx_l3mc_br_update, void (*)(hal_brx_backend *handle));
// The route's hardware state (installed, activity, flags, ingress RIF, container).
HAL_BRX_BACKEND_SLOT_ROW(198, hal_brx_l3mc_dump, void (*)(hal_brx_backend *handle, FILE *out, hal_mroute *mroute));
// Nothing to print.
HAL_BRX_BACKEND_SLOT_ROW(199, hal_brx_mroute_stats_dump, void (*)(hal_brx_backend *handle));
// Whether the port's RIF is in the route's container in hardware.
HAL_BRX_BACKEND_SLOT_ROW(200, hal_brx_l3mc_port_dump,
                         void (*)(hal_brx_backend *handle, FILE *out, hal_mroute *mroute, const hal_if_key *port));
// The multicast containers of the IP multicast routes.
HAL_BRX_BACKEND_SLOT_ROW(201, hal_brx_l3mc_backend_dump, void (*)(hal_brx_backend *handle, FILE *out));
// The IPv4 multicast route maximum; 0 without the module.
HAL_BRX_BACKEND_SLOT_ROW(202, hal_brx_l3mc_max_get, uint32_t (*)(hal_brx_backend *handle));
// Sets flag 0x2 of every installed mroute traffic hit since the last poll,
// clears it on every other.
HAL_BRX_BACKEND_SLOT_ROW(203, hal_brx_mroute_hit_bits_poll, void (*)(hal_brx_backend *handle));
// Traps unknown IP multicast of the table's VRF to the CPU when enable and IP
// multicast are both on, drops it otherwise; no call for a table without VRF.
HAL_BRX_BACKEND_SLOT_ROW(204, hal_brx_mroute_unknown_ipmc_enable,
                         void (*)(hal_brx_backend *handle, uint8_t enable, uint32_t table_id));
// Nothing to do.
HAL_BRX_BACKEND_SLOT_ROW(216, hal_brx_ipmc_stats_enable, void (*)(hal_brx_backend *handle));
// Underlay multicast tunnels are handled here: 1.
HAL_BRX_BACKEND_SLOT_ROW(237, hal_brx_get_l3mc_processed_underlay_mcast_tunnel_capability, uint8_t (*)(void));
// True when the installed route egresses to at least one underlay tunnel.
HAL_BRX_BACKEND_SLOT_ROW(238, hal_brx_l3mc_is_nve,
                         bool (*)(hal_brx_backend *handle, void *unused, hal_mroute *mroute));
// ---- dynamic NAT -----------------------------------------------------------
extern "C" {
struct hal_nat_config;
struct hal_nat_rule;
struct hal_nat_config_rule;
}
// Builds the NAT instance (keys, nodes and, with dynamic NAT enabled, the
// SNAT and DNAT ACLs, databases and NAT table); 1 also when already built or
// dynamic NAT is off.  0 on a chip without NAT ("ERR NAT: unsupported
// platform") or when the build failed (nothing left of it).
HAL_BRX_BACKEND_SLOT_ROW(239, hal_brx_nat_hw_init, uint8_t (*)(hal_brx_backend *handle));
// Tears the instance down to uninitialised (the sizes stay); 1, also when
// not built; 0 on a chip without NAT.
HAL_BRX_BACKEND_SLOT_ROW(240, hal_brx_nat_hw_deinit, uint8_t (*)(hal_brx_backend *handle));
// Copies the backend's NAT configuration into the daemon's record; 1, or 0
// on a chip without NAT.
HAL_BRX_BACKEND_SLOT_ROW(241, hal_brx_nat_config_hw_set, uint8_t (*)(hal_brx_backend *handle, hal_nat_config *config));
// Config NAT rules: add (a new NAT id of the config kind, SNAT and DNAT
// entries, a record), update (entries rewritten under the same id), delete.
// 1 done; 0 failed, with no entry left behind by a failed add and any older
// rule of the same software id removed.  Software id 0xFFFFFFFF: 0.
HAL_BRX_BACKEND_SLOT_ROW(242, hal_brx_nat_config_rule_hw_add,
                         uint8_t (*)(hal_brx_backend *handle, hal_nat_config_rule *rule));
HAL_BRX_BACKEND_SLOT_ROW(243, hal_brx_nat_config_rule_hw_update,
                         uint8_t (*)(hal_brx_backend *handle, hal_nat_config_rule *rule));
HAL_BRX_BACKEND_SLOT_ROW(244, hal_brx_nat_config_rule_hw_delete,
                         uint8_t (*)(hal_brx_backend *handle, hal_nat_config_rule *rule));
// Dynamic NAT rules: the same for the rule kind; update rewrites only the
// actions and priority (the entries keep their keys, their counts restart).
HAL_BRX_BACKEND_SLOT_ROW(245, hal_brx_nat_rule_hw_add, uint8_t (*)(hal_brx_backend *handle, hal_nat_rule *rule));
HAL_BRX_BACKEND_SLOT_ROW(246, hal_brx_nat_rule_hw_update, uint8_t (*)(hal_brx_backend *handle, hal_nat_rule *rule));
HAL_BRX_BACKEND_SLOT_ROW(247, hal_brx_nat_rule_hw_delete, uint8_t (*)(hal_brx_backend *handle, hal_nat_rule *rule));
// One ageing pass of one dynamic rule: no packet in either direction since
// the last pass reports the aged event (state 5), a packet after an aged
// pass the active event (state 4); 1.  An unknown rule reports the error
// event (state 6) and answers 0.
HAL_BRX_BACKEND_SLOT_ROW(248, hal_brx_nat_rule_hw_age_status_set,
                         uint8_t (*)(hal_brx_backend *handle, hal_nat_rule *rule));
// Sets *supported to 1 on a chip with NAT, leaves it otherwise; 1.
HAL_BRX_BACKEND_SLOT_ROW(249, hal_brx_nat_get_support_state, uint8_t (*)(hal_brx_backend *handle, uint8_t *supported));
// A label route (family 28) becomes an in-segment of the default VRF's ILM
// table over an ECMP container shared through the ECMP core.  False when
// MPLS is off, the route may not go to hardware, or on failure (no
// reference kept).
HAL_BRX_BACKEND_SLOT_ROW(205, hal_brx_add_mpls_switch, bool (*)(hal_brx_backend *handle, hal_route *route));
// Removes the in-segment and releases its ECMP; true for a route not installed.
HAL_BRX_BACKEND_SLOT_ROW(206, hal_brx_del_mpls_switch, bool (*)(hal_brx_backend *handle, hal_route *route));
// Moves the route (carrying the previous route's backend data) to the ECMP
// of its new next hops, releasing the old one; a route that may no longer go
// to hardware is removed.
HAL_BRX_BACKEND_SLOT_ROW(207, hal_brx_update_mpls_switch,
                         bool (*)(hal_brx_backend *handle, hal_route *route, hal_route *prev_route));
// The MPLS ECMP containers with their users; 1.
HAL_BRX_BACKEND_SLOT_ROW(208, hal_brx_walk_mpls_switch, uint8_t (*)(hal_brx_backend *handle, FILE *out));
// The route's hardware state (label route or unicast route).
HAL_BRX_BACKEND_SLOT_ROW(209, hal_brx_mpls_route_dump, void (*)(hal_brx_backend *handle, FILE *out, hal_route *route));
// ---- port mirroring sessions ------------------------------------------------
extern "C" {
struct hal_ip_addr;
}
// Adds a source port or bond (by name) to mirror session index 0..27 of
// type 1 SPAN (to the analyzer interface; port or bond id -1: the CPU) or 2
// ERSPAN (src_ip to dst_ip, the daemon's addresses), creating the session
// when the slot is empty; direction 1 ingress, 2 egress.  An ERSPAN session
// whose collector cannot be reached is remembered and answers 0.  0 done;
// an SDK status or 0xFFFFFFFF failed, with what this call made undone (a
// session that existed before keeps its other sources).
HAL_BRX_BACKEND_SLOT_ROW(228, hal_brx_port_mirror_add,
                         uint32_t (*)(hal_brx_backend *handle, uint32_t type, const char *name,
                                      const hal_if_key *analyzer, const hal_ip_addr *src_ip,
                                      const hal_ip_addr *dst_ip, uint32_t direction, uint32_t index,
                                      uint8_t truncate, uint32_t truncate_size));
// Deletes session index with all its sources: 0 (also for an empty slot);
// an SDK status with the record kept; 0xFFFFFFFF for a bad index or
// direction (nothing changed).
HAL_BRX_BACKEND_SLOT_ROW(229, hal_brx_port_mirror_del,
                         uint32_t (*)(hal_brx_backend *handle, uint32_t type, uint32_t index, const char *name,
                                      const hal_ip_addr *src_ip, const hal_ip_addr *dst_ip, uint32_t direction));
// Prints every session into the state-tree output.
HAL_BRX_BACKEND_SLOT_ROW(230, hal_brx_port_mirror_dump_sess, void (*)(hal_brx_backend *handle, FILE *out));
// After route or neighbour changes: programs remembered ERSPAN sessions that
// became reachable, rebuilds those whose next hop's MAC changed.  Always 1.
HAL_BRX_BACKEND_SLOT_ROW(233, hal_brx_sync_erspan_mirror_sessions, uint8_t (*)(hal_brx_backend *handle));
// The chip's minimum mirror truncate size in bytes; 0 when unknown.
HAL_BRX_BACKEND_SLOT_ROW(318, hal_brx_get_mirror_truncate_size_min, uint32_t (*)(hal_brx_backend *handle));
// ---- reflexive ACLs -----------------------------------------------------------
extern "C" {
struct hal_rflx_rule;
struct hal_rflx_config_rule;
struct hal_rflx_config;
}
// Builds the reflexive ACLs when the daemon enables them (key types, slot
// counters and bitmaps, databases); registers the sizing keys and the
// "/run/rflx_info" nodes in any case; "BRX Reflex ACLs HW initialized".  1;
// 0 when building failed (nothing kept).  A second call changes nothing.
HAL_BRX_BACKEND_SLOT_ROW(250, hal_brx_rflx_hw_init, uint8_t (*)(hal_brx_backend *handle, void *host));
// Tears the reflexive ACLs down (unbind, key types, counters, databases).  1.
HAL_BRX_BACKEND_SLOT_ROW(251, hal_brx_rflx_hw_deinit, uint8_t (*)(hal_brx_backend *handle));
// Fills the daemon's record with the sizes in force.  1.
HAL_BRX_BACKEND_SLOT_ROW(252, hal_brx_rflx_config_hw_set, uint8_t (*)(hal_brx_backend *handle, hal_rflx_config *config));
// Reserves a config slot for the configured rule (no hardware entry).  1/0.
HAL_BRX_BACKEND_SLOT_ROW(253, hal_brx_rflx_config_rule_hw_add,
                         uint8_t (*)(hal_brx_backend *handle, hal_rflx_config_rule *rule));
// Nothing to update: 0.
HAL_BRX_BACKEND_SLOT_ROW(254, hal_brx_rflx_config_rule_hw_update,
                         uint8_t (*)(hal_brx_backend *handle, hal_rflx_config_rule *rule));
// Frees the configured rule's slot.  1/0 (0 for an unknown rule).
HAL_BRX_BACKEND_SLOT_ROW(255, hal_brx_rflx_config_rule_hw_delete,
                         uint8_t (*)(hal_brx_backend *handle, hal_rflx_config_rule *rule, uint8_t unused));
// Writes a flow's ingress and egress rules into a new slot, each counting
// packets; sets the rule's installed byte.  1/0 (nothing kept on failure).
HAL_BRX_BACKEND_SLOT_ROW(256, hal_brx_rflx_rule_hw_add, uint8_t (*)(hal_brx_backend *handle, hal_rflx_rule *rule));
// Rewrites a flow's enables, actions and priority in its slot (keys stay,
// counters restart).  1/0.
HAL_BRX_BACKEND_SLOT_ROW(257, hal_brx_rflx_rule_hw_update, uint8_t (*)(hal_brx_backend *handle, hal_rflx_rule *rule));
// Removes a flow's rules and frees its slot.  1/0 (0 for an unknown flow).
HAL_BRX_BACKEND_SLOT_ROW(258, hal_brx_rflx_rule_hw_delete,
                         uint8_t (*)(hal_brx_backend *handle, hal_rflx_rule *rule, uint8_t unused));
// Age check of a flow from its slot counters: reports aged (no packet since
// the last check), active again (first movement after aged) or unknown
// through hal_rflx_rule_state_update.  1; 0 for an unknown flow.
HAL_BRX_BACKEND_SLOT_ROW(259, hal_brx_rflx_rule_hw_age_status_set,
                         uint8_t (*)(hal_brx_backend *handle, hal_rflx_rule *rule));
// ---- VXLAN logical networks -------------------------------------------------
extern "C" {
struct hal_logical_network;
struct hal_tunnel;
}
// The logical-network dump into the state-tree output (the two flags are
// not used).
HAL_BRX_BACKEND_SLOT_ROW(96, hal_brx_logical_network_info_dump_all,
                         void (*)(hal_brx_backend *handle, void *unused, FILE *out, uint8_t a, uint8_t b));
// Nothing.
HAL_BRX_BACKEND_SLOT_ROW(97, hal_brx_ul_mcast_tunnel_info_dump_all,
                         void (*)(hal_brx_backend *handle, void *a, void *b));
// The same dump as slot 96.
HAL_BRX_BACKEND_SLOT_ROW(98, hal_brx_logical_network_rsrc_info_dump,
                         void (*)(hal_brx_backend *handle, void *unused, FILE *out));
// The VNI statistics poll.
HAL_BRX_BACKEND_SLOT_ROW(99, hal_brx_logical_network_poll_stats, void (*)(hal_brx_backend *handle));
// 1.
HAL_BRX_BACKEND_SLOT_ROW(100, hal_brx_vxlan_tnl_nd_punt_update_backend, uint8_t (*)(hal_brx_backend *handle));
// The GRE tunnels and decapsulation rules into the state-tree output.
HAL_BRX_BACKEND_SLOT_ROW(101, hal_brx_gre_info_dump_all, void (*)(hal_brx_backend *handle, FILE *out));
// Nothing.
HAL_BRX_BACKEND_SLOT_ROW(102, hal_brx_gre_dump_rsrc_info, void (*)(hal_brx_backend *handle, FILE *out));
// The (ln type, ln key) of the first VXLAN VPN mapped into the bridge; 1, or
// 0 with both outputs untouched when the bridge or its VPN does not exist.
HAL_BRX_BACKEND_SLOT_ROW(183, hal_brx_bridge_vpn_get,
                         uint8_t (*)(hal_brx_backend *handle, uint32_t bridge_id, uint32_t *ln_type,
                                     uint32_t *ln_key));
// Creates (or refreshes) the VNI's logical VPN, joining it to the shared NVE
// tunnel (made with the first VNI, the SDK tunnel module before it), and
// attaches it to its bridge; false for another type, a bad VNI or a failed
// step (a failed bridge attach keeps the logical VPN).
HAL_BRX_BACKEND_SLOT_ROW(152, hal_brx_logical_network_set,
                         bool (*)(hal_brx_backend *handle, hal_logical_network *ln, uint32_t *status));
// Detaches the VNI from its bridge, frees its VLAN unless it is the bridge's
// own, deletes the logical VPN; the last one takes the NVE tunnel and the
// SDK tunnel module with it.  False for an unknown VNI or type.
HAL_BRX_BACKEND_SLOT_ROW(153, hal_brx_logical_network_unset, bool (*)(hal_brx_backend *handle, hal_logical_network *ln));
// Bridge or VLAN move of a VNI: re-attaches it.
HAL_BRX_BACKEND_SLOT_ROW(154, hal_brx_logical_network_bridge_update,
                         bool (*)(hal_brx_backend *handle, hal_logical_network *ln));
// Learning, ARP suppression, up/down (maps or unmaps the VNI), DSCP.
HAL_BRX_BACKEND_SLOT_ROW(155, hal_brx_logical_network_state_update,
                         bool (*)(hal_brx_backend *handle, hal_logical_network *ln));
// Local or anycast IP change: moves the NVE tunnel's source IP; false when
// the SDK refused (the VNI then leaves the tunnel).
HAL_BRX_BACKEND_SLOT_ROW(156, hal_brx_logical_network_localip_update,
                         bool (*)(hal_brx_backend *handle, hal_logical_network *ln));
// Pushes the flood list of a VXLAN VNI whose edits were batched (update
// hardware off) and clears its pending mark; 1 (also for other types and
// when nothing waits), 0 for an unknown VNI or a failed push.
HAL_BRX_BACKEND_SLOT_ROW(157, hal_brx_logical_network_flood_group_update,
                         uint8_t (*)(hal_brx_backend *handle, const hal_ln_key *key));
// A remote VTEP (or underlay multicast group) of a VNI: decapsulation rule,
// TTL, next hop; hal_id becomes the NVE tunnel id.  GRE tunnels go to GRE.
HAL_BRX_BACKEND_SLOT_ROW(158, hal_brx_tunnel_set, bool (*)(hal_brx_backend *handle, hal_tunnel *tunnel, uint8_t flag));
// 1.
HAL_BRX_BACKEND_SLOT_ROW(159, hal_brx_tunnel_set_per_oif, uint8_t (*)(hal_brx_backend *handle));
// Removes what slot 158 made; true (also for unknown tunnels).
HAL_BRX_BACKEND_SLOT_ROW(160, hal_brx_tunnel_unset,
                         bool (*)(hal_brx_backend *handle, hal_tunnel *tunnel, uint8_t flag));
// 1.
HAL_BRX_BACKEND_SLOT_ROW(161, hal_brx_tunnel_unset_per_oif, uint8_t (*)(hal_brx_backend *handle));
// A new table of logical-network records (the daemon owns table and
// records); the tunnels found go into the two given tables.
HAL_BRX_BACKEND_SLOT_ROW(162, hal_brx_logical_network_get_all,
                         struct hash_table *(*)(hal_brx_backend *handle, struct hash_table *tunnels,
                                                struct hash_table *repl_tunnels));
// 1.
HAL_BRX_BACKEND_SLOT_ROW(163, hal_brx_ln_local_if_set, uint8_t (*)(hal_brx_backend *handle));
HAL_BRX_BACKEND_SLOT_ROW(164, hal_brx_ln_local_if_del, uint8_t (*)(hal_brx_backend *handle));
// A flood-group member of a VNI; an underlay multicast tunnel: true.
HAL_BRX_BACKEND_SLOT_ROW(166, hal_brx_tunnel_flood_group_set,
                         bool (*)(hal_brx_backend *handle, hal_tunnel *tunnel, uint8_t flag));
HAL_BRX_BACKEND_SLOT_ROW(167, hal_brx_tunnel_flood_group_set_per_oif, uint8_t (*)(hal_brx_backend *handle));
// Removes a flood-group member; always 1.
HAL_BRX_BACKEND_SLOT_ROW(168, hal_brx_tunnel_flood_group_unset,
                         uint8_t (*)(hal_brx_backend *handle, hal_tunnel *tunnel, uint8_t flag));
HAL_BRX_BACKEND_SLOT_ROW(169, hal_brx_tunnel_flood_group_unset_per_oif, uint8_t (*)(hal_brx_backend *handle));
// Isolates the peer link (the key's lid) from the NVE port of every tunnel
// whose id is in the table (none: removes the isolation).  Always 1.
HAL_BRX_BACKEND_SLOT_ROW(186, hal_brx_ln_egress_mask_set,
                         uint8_t (*)(hal_brx_backend *handle, const hal_if_key *key, struct hash_table *mask));
// 1.
HAL_BRX_BACKEND_SLOT_ROW(187, hal_brx_ln_egress_mask_support, uint8_t (*)(hal_brx_backend *handle));
// 0.
HAL_BRX_BACKEND_SLOT_ROW(212, hal_brx_vxlan_riot_need_default_acls, uint8_t (*)(hal_brx_backend *handle));
HAL_BRX_BACKEND_SLOT_ROW(213, hal_brx_vxlan_ilpbk_need_default_acls, uint8_t (*)(hal_brx_backend *handle));
// The logical-network module's symmetric-routing byte (0).
HAL_BRX_BACKEND_SLOT_ROW(214, hal_brx_vxlan_symmetric_routing_capable, uint8_t (*)(hal_brx_backend *handle));
// 1.
HAL_BRX_BACKEND_SLOT_ROW(225, hal_brx_get_vxlan_per_vni, uint8_t (*)(hal_brx_backend *handle));
HAL_BRX_BACKEND_SLOT_ROW(236, hal_brx_acl_cpu_egr_q_need_default_acls, uint8_t (*)(hal_brx_backend *handle));
// The VXLAN reserved-fields mode (0 drop, 1 ignore) of the shared NVE tunnel:
// one SDK edit for every VNI.
HAL_BRX_BACKEND_SLOT_ROW(315, hal_brx_vxlan_tunnel_rsvd_fields_ignore_attr_update,
                         void (*)(hal_brx_backend *handle, uint8_t value));
