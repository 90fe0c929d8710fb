// Operations-slot rows of ports: the port layout, link settings, transceivers,
// the PHY extras, counters and the PFC watchdog, switch-port settings, learning
// and isolation.
// Each row: the slot's number, the name of the function it holds, that
// function's type and its contract (how rows work, and what every slot
// shares: hal_brx_backend.h).
#pragma once

#include "core/hal_brx_backend.h"

extern "C" {
struct hal_if_key;
struct hal_link_settings;
struct hal_swp_port;
struct hash_table;
}

// ---- ports ------------------------------------------------------------------

// Re-reads the port section of the switch configuration file and
// re-initialises the devices' ports from it (configuration files, porttab).
// 1/0 (the failure logged, "ERR Failed to config ports").
HAL_BRX_BACKEND_SLOT_ROW(3, portconfig, uint8_t (*)(hal_brx_backend *handle));
// Interconnect set-up of a single-chip system: nothing to do, always 1.
HAL_BRX_BACKEND_SLOT_ROW(5, interconnect_init, uint8_t (*)(hal_brx_backend *handle));
// Interconnect port set-up: nothing to do.
HAL_BRX_BACKEND_SLOT_ROW(6, interconnect_port_init, void (*)(hal_brx_backend *handle));

// ---- port counters and the PFC watchdog -------------------------------------

// Starts one asynchronous bulk read of every counter group of the listed hal
// ports (count entries; ports without a record or a switch-port record are
// left out, at most 1028 taken); the counters reach the daemon's counter
// blocks when the read is done.  A poll while the previous read is pending
// (younger than 15 s) is only counted.
HAL_BRX_BACKEND_SLOT_ROW(9, bulk_port_stats_get,
                         void (*)(hal_brx_backend *handle, const int32_t *hal_ports, uint32_t count));
// PFC storm on priority prio of hal_port by the two newest samples: 1 when
// the priority was paused for more than fc_wd_pause_percentage of the time
// between them (always, with pfc_wd_storm_detect_override); 0 otherwise, with
// fewer than two samples, and after an error line for a port without
// records or ring, a priority above 7 or a sample index outside 0..9.  tc
// is only logged.
HAL_BRX_BACKEND_SLOT_ROW(10, fc_wd_storm_detection,
                         uint8_t (*)(hal_brx_backend *handle, uint32_t hal_port, uint32_t prio, uint32_t tc));
// Sets up (a fresh ring of ten samples) and frees the port's PFC watchdog
// samples; slots 10, 13 and 14 need the set-up.
HAL_BRX_BACKEND_SLOT_ROW(11, fc_wd_stats_init, void (*)(hal_brx_backend *handle, uint32_t hal_port));
HAL_BRX_BACKEND_SLOT_ROW(12, fc_wd_stats_deinit, void (*)(hal_brx_backend *handle, uint32_t hal_port));
// End of a storm: 1 when the pause frames of the priority (of the link
// level with link_level set) did not move between the two newest samples;
// 0 otherwise, with the override set or fewer than two samples, and on the
// errors of slot 10.
HAL_BRX_BACKEND_SLOT_ROW(13, fc_wd_storm_retention,
                         uint8_t (*)(hal_brx_backend *handle, uint32_t hal_port, uint32_t prio, uint8_t link_level));
// Takes a sample of the port's pause counters: 1 stored; 0 when the
// counters were not refreshed since the newest sample, and on the errors of
// slot 10.  The daemon counts the samples.
HAL_BRX_BACKEND_SLOT_ROW(14, fc_wd_stats_get, uint8_t (*)(hal_brx_backend *handle, uint32_t hal_port));

// ---- ports ------------------------------------------------------------------

// Number of host ports the backend manages (0 before the port module exists).
HAL_BRX_BACKEND_SLOT_ROW(7, port_max_get, uint32_t (*)(hal_brx_backend *handle));
// Copies the Linux interface name of host port hal_port into name_out (the
// caller's buffer of at least 16 bytes).  1 when the port and its port table
// row exist, 0 otherwise (name_out untouched).
HAL_BRX_BACKEND_SLOT_ROW(16, port_name_get,
                         uint8_t (*)(hal_brx_backend *handle, uint32_t hal_port, char *name_out));
// 1: the daemon numbers host ports from 0 on this backend.
HAL_BRX_BACKEND_SLOT_ROW(17, port_num_from_zero, uint8_t (*)(hal_brx_backend *handle));
// Gives interface ifname the switch's base MAC, taking it down and up around
// the change.  ifname is validated (1..15 characters of a safe set) before
// any command runs.  Answers the exit status of the last command (0 success).
HAL_BRX_BACKEND_SLOT_ROW(26, port_set_base_mac, int (*)(hal_brx_backend *handle, const char *ifname));
// Validates the port layout files (a candidate under /tmp when there is one)
// for every enabled device; the tables the ports run with are left as they
// were.  1 valid, 0 refused (the reason logged).
HAL_BRX_BACKEND_SLOT_ROW(312, validate_portsconf_ext, uint8_t (*)(hal_brx_backend *handle));
// Transceiver of the port named ifname (hal_port is not used): its module
// information into the daemon's record info (type at byte 4, EEPROM length
// at 8, EEPROM count at 16, all 32-bit), and an EEPROM read for request
// into data.  Nothing is answered; a record or buffer the transceiver code
// cannot fill is left as it was.  NULL ifname or info: nothing happens.
HAL_BRX_BACKEND_SLOT_ROW(30, port_module_info_get,
                         void (*)(hal_brx_backend *handle, uint32_t hal_port, const char *ifname, void *info));
HAL_BRX_BACKEND_SLOT_ROW(31, port_module_eeprom_get,
                         void (*)(hal_brx_backend *handle, uint32_t hal_port, const char *ifname, void *request,
                                  uint8_t *data));
// PHY extras of a port beside its link settings (a hal port without a
// record: outputs untouched, sets ignored, unless said otherwise).  19 loss
// of signal is reliable: *state = 3; 20 does nothing.  21 *mode = 12, the
// automatic FEC mode.  22 *mode = the operational FEC as a daemon mode (2
// none, 4 RS, 8 BASE-R, 12 both; 0 on a copper port or when the SDK cannot
// tell).  23 keeps and programs a FEC mode inside the link flap: 0, -1 for
// no such port, a mode the chip refused or a flap step it refused (the mode
// sent again brings back a port the flap left down).  24 *mode = the kept interface
// mode (0 without a port); 25 keeps it (nothing is programmed).  27 cable
// diagnostics are not run: *status 3, *length 0.
HAL_BRX_BACKEND_SLOT_ROW(19, port_unreliable_los_get,
                         void (*)(hal_brx_backend *handle, uint32_t hal_port, uint32_t *state));
HAL_BRX_BACKEND_SLOT_ROW(20, port_unreliable_los_set,
                         void (*)(hal_brx_backend *handle, uint32_t hal_port, uint32_t state));
HAL_BRX_BACKEND_SLOT_ROW(21, port_fec_get_default,
                         void (*)(hal_brx_backend *handle, uint32_t hal_port, uint32_t *mode));
HAL_BRX_BACKEND_SLOT_ROW(22, port_fec_get, void (*)(hal_brx_backend *handle, uint32_t hal_port, uint32_t *mode));
HAL_BRX_BACKEND_SLOT_ROW(23, port_fec_set, int32_t (*)(hal_brx_backend *handle, uint32_t hal_port, uint32_t mode));
HAL_BRX_BACKEND_SLOT_ROW(24, port_ifmode_get,
                         void (*)(hal_brx_backend *handle, uint32_t hal_port, uint32_t *mode));
HAL_BRX_BACKEND_SLOT_ROW(25, port_ifmode_set, void (*)(hal_brx_backend *handle, uint32_t hal_port, uint32_t mode));
HAL_BRX_BACKEND_SLOT_ROW(27, port_tdr_status_set,
                         void (*)(hal_brx_backend *handle, uint32_t hal_port, uint32_t *status, uint32_t unused,
                                  uint64_t *length));
// Fast link-up: 221 takes the port down, hands the daemon's media-dependent
// link-up and short-tuning requests of the port's switch-port record back
// to it, and sets the port up again when the daemon has it up.  220 does
// that for every port below the port count that asks for either; answers
// the port count.
HAL_BRX_BACKEND_SLOT_ROW(220, port_enable_fast_linkup, uint32_t (*)(hal_brx_backend *handle));
HAL_BRX_BACKEND_SLOT_ROW(221, port_enable_fast_linkup_single,
                         void (*)(hal_brx_backend *handle, uint32_t hal_port));
// Link settings of a port (the daemon's hal_link_settings record).  28
// fills settings from the port's capability, its transceiver and the SDK's
// operational state (a hal port without a record: untouched, logged).  29
// programs a speed / lanes / autonegotiation request: 0 done (also when
// nothing changed, and skipped during an in-service upgrade), -22 no such
// port or not supported, -5 the SDK refused; a refused request changes
// nothing, but for a port whose flap the chip would not bring back up: the
// request sent again brings it up.
HAL_BRX_BACKEND_SLOT_ROW(28, port_settings_get,
                         void (*)(hal_brx_backend *handle, uint32_t hal_port, struct hal_link_settings *settings));
HAL_BRX_BACKEND_SLOT_ROW(29, port_settings_set,
                         int32_t (*)(hal_brx_backend *handle, uint32_t hal_port, uint32_t unused,
                                     const struct hal_link_settings *settings));
// The daemon reports a port's speed for adaptive routing (only the speed of
// settings is read; a negative speed changes nothing): kept in the port
// record and the port's link-utilisation threshold programmed again.  0.
HAL_BRX_BACKEND_SLOT_ROW(33, ar_port_settings_set,
                         int32_t (*)(hal_brx_backend *handle, uint32_t hal_port,
                                     const struct hal_link_settings *settings));
// Registers the daemon's link-change callback cb(handle, hal_port, up),
// replacing an earlier one; it is called for port-state events of ports the
// daemon holds active.  Without the PORT module: logged, nothing kept.
HAL_BRX_BACKEND_SLOT_ROW(32, port_link_change_cb_register,
                         void (*)(hal_brx_backend *handle,
                                  void (*cb)(hal_brx_backend *handle, uint32_t hal_port, uint8_t up)));
// Undoes the default layer-2 set-up (reserved routed-port VLAN membership)
// of the ports being released; a failure is logged ("ERR Failed to deinit
// ports config").
HAL_BRX_BACKEND_SLOT_ROW(317, deinit_ports_config, void (*)(hal_brx_backend *handle));
// Nothing to do on this chip family: 802.1X port state (210) and port
// identification (211) are not driven through the backend.
HAL_BRX_BACKEND_SLOT_ROW(210, set_port_8021x, void (*)(hal_brx_backend *handle, uint32_t a, uint32_t b));
HAL_BRX_BACKEND_SLOT_ROW(211, do_phys_id_state,
                         void (*)(hal_brx_backend *handle, uint32_t a, void *p, uint32_t b));
// Learning of host port hal_port: control learning when enable, none
// otherwise.  1/0 (a missing port or a refusal of the SDK logged).
HAL_BRX_BACKEND_SLOT_ROW(128, port_l2_learn_set, uint8_t (*)(hal_brx_backend *handle, uint32_t hal_port, uint8_t enable));
// Isolates the multi-chassis peer link (peer_link) from each interface
// whose key is in dual_links (a table of hal_if_key; NULL for none) and lifts
// that isolation from every other interface.  Changes the SDK refuses are
// logged and made again by the next call.  Answers 1.
HAL_BRX_BACKEND_SLOT_ROW(185, port_egress_mask_set,
                         uint8_t (*)(hal_brx_backend *handle, const struct hal_if_key *peer_link,
                                     struct hash_table *dual_links));

// ---- switch-port settings ---------------------------------------------------

// Fills rec from hardware for hal port hal_port: MAC, MTU (kept as it was
// when the chip cannot tell), administrative and operational state, and the
// storm-control rates where the chip has storm control.  SDK refusals are
// logged; the rest is still filled.
HAL_BRX_BACKEND_SLOT_ROW(8, sw_port_get, void (*)(hal_brx_backend *handle, uint32_t hal_port, hal_swp_port *rec));
// Pushes the daemon's host port record of hal_port (only read) into the chip
// and the port's interface record: MTU and state, interface flags, a routed
// port's forwarding state and router interface, adaptive routing, storm
// control, a bond member's ACL binding, port security, in that order.  A
// failure is logged and the next setting still applied; a port without a
// record, one kept by a warm restart (state only), one without an interface
// record and a routed port whose vport cannot be made end the call early.
HAL_BRX_BACKEND_SLOT_ROW(18, sw_port_set,
                         void (*)(hal_brx_backend *handle, uint32_t hal_port, const hal_swp_port *rec));
