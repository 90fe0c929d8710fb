// Operations-slot rows of the backend itself: its life cycle, the host
// callbacks, start mode, restart and debugging, and the small queries answered
// without a module.
// Each row: the slot's number, the name of the function it holds, that
// function's type and its contract (how rows work, and what every slot
// shares: hal_brx_backend.h).
#pragma once

#include "hal_brx_backend.h"

// ---- lifecycle --------------------------------------------------------------

// Runs the module initialisation passes 0, 1 and 2 in list order, then loads
// the backend's keys of the daemon configuration file.  host_arg is passed
// through to every module.  1/0; stops at the first failing pass.
HAL_BRX_BACKEND_SLOT_ROW(0, backend_init, uint8_t (*)(hal_brx_backend *handle, int32_t host_arg));
// Re-runs every module's reinitialisation after a daemon restart.  1/0.
HAL_BRX_BACKEND_SLOT_ROW(1, backend_reinit, uint8_t (*)(hal_brx_backend *handle));
// De-initialises every module; the records stay allocated.  1/0.
HAL_BRX_BACKEND_SLOT_ROW(2, backend_deinit, uint8_t (*)(hal_brx_backend *handle));
// Shuts the backend down: stops and joins the host interface's receive
// thread, then de-initialises and frees every module record.  The datapath
// and port tables of slots 189 and 190 go with them, so both slots hold the
// unset mark again afterwards.  Failures are logged; there is no result.
HAL_BRX_BACKEND_SLOT_ROW(4, backend_fini, void (*)(hal_brx_backend *handle));

// ---- host callbacks ---------------------------------------------------------

// Register the daemon's receive, transmit-done and restart callbacks; kept in
// the BACKEND module's record (ignored before it exists).  NULL unregisters.
HAL_BRX_BACKEND_SLOT_ROW(36, rx_cb_register, void (*)(hal_brx_backend *handle, hal_brx_host_cb_fn cb));
HAL_BRX_BACKEND_SLOT_ROW(37, tx_done_cb_register, void (*)(hal_brx_backend *handle, hal_brx_host_cb_fn cb));
HAL_BRX_BACKEND_SLOT_ROW(150, restart_cb_register, void (*)(hal_brx_backend *handle, hal_brx_host_cb_fn cb));

// ---- start mode, restart and debugging --------------------------------------

// Kernel network dump: writes a "called" debug line and nothing else;
// arguments beyond the handle are ignored.
HAL_BRX_BACKEND_SLOT_ROW(104, knet_dump_all, void (*)(hal_brx_backend *handle, ...));
// The daemon reports a restart reason; reason 2 (parity error) is logged.
HAL_BRX_BACKEND_SLOT_ROW(151, handle_restart, void (*)(hal_brx_backend *handle, int32_t reason));
// Test hook of a restart: writes a "called" debug line and nothing else;
// arguments beyond the handle are ignored.
HAL_BRX_BACKEND_SLOT_ROW(178, test_restart, void (*)(hal_brx_backend *handle, ...));
// Writes a JSON text of the unit and chip name into buf (size bytes, always
// terminated).  Answers the length written, 0 for no buffer.
HAL_BRX_BACKEND_SLOT_ROW(184, system_info_get,
                         int32_t (*)(hal_brx_backend *handle, char *buf, int32_t size));
// Temperatures of the chip: both outputs (each may be NULL) set to 0, as the
// chip reports none.  Answers 1.
HAL_BRX_BACKEND_SLOT_ROW(188, get_temperature_info,
                         int32_t (*)(hal_brx_backend *handle, uint32_t *first, void *unused, uint32_t *second));
// Has the SDK write a dump: dir/sdkdump, or /tmp/sdkdump-<n> without a dir.
// The dump file is created by the library (no link followed, mode 0600)
// before the SDK writes it.  Failures are logged.
HAL_BRX_BACKEND_SLOT_ROW(300, debug_capture, void (*)(hal_brx_backend *handle, const char *dir));
// Starts a warm restart: LAG states saved, failure detection off, the SDK
// told.  1/0 (0 also when one is already running).
HAL_BRX_BACKEND_SLOT_ROW(303, warmboot_start_set, uint8_t (*)(hal_brx_backend *handle));
// Ends a warm restart begun at start: the SDK told, failure detection back
// on, the ports' warm flags cleared.  1 (also with none running) / 0.
HAL_BRX_BACKEND_SLOT_ROW(304, warmboot_end_set, uint8_t (*)(hal_brx_backend *handle));

// ---- small queries ----------------------------------------------------------

// 1: the daemon removes routes link by link when a link goes down.
HAL_BRX_BACKEND_SLOT_ROW(231, need_per_link_route_cleanup, uint8_t (*)(hal_brx_backend *handle));
// 1: DSCP and PCP remarking can be combined on this chip.
HAL_BRX_BACKEND_SLOT_ROW(232, is_dscp_pcp_combination_supported, uint8_t (*)(hal_brx_backend *handle));
