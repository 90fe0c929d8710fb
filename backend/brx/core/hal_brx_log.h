// The backend's log lines: the one macro family every backend file uses, the
// information bits of the per-module debug mask, and the SDK log callback.
// The LOGGER module itself is declared in hal_brx_logging.h.
#pragma once

#include <cstdint>

#include <kestd_log.h>

// The backend's one family of log macros.  Texts carry their "CRIT "/"ERR "/
// "WARN " prefix themselves, so a line reads in the code as it reads in the log.
// Lines go to the backend's own category (pd); HAL_BRX_TRACE names another
// category of the daemon (pi, tp_route, ...) for the lines that belong there.
#define HAL_BRX_TRACE(cat, lvl, ...) KESTD_TRACE(cat, lvl, __VA_ARGS__)
#define HAL_BRX_CRIT(...) KESTD_TRACE(pd, crit, __VA_ARGS__)
#define HAL_BRX_ERR(...) KESTD_TRACE(pd, err, __VA_ARGS__)
#define HAL_BRX_WARN(...) KESTD_TRACE(pd, warn, __VA_ARGS__)
#define HAL_BRX_INFO(...) KESTD_TRACE(pd, info, __VA_ARGS__)
#define HAL_BRX_DBG(...) KESTD_TRACE(pd, dbg, __VA_ARGS__)
// Whether every one of the information bits is set in hal_brx_logging.
#define HAL_BRX_LOG_BITS_ON(bits) ((hal_brx_logging & (bits)) == (bits))
// A debug line gated on one of the information bits of hal_brx_logging below.
#define HAL_BRX_DBG_ON(bit, ...)                       \
    do {                                               \
        if (hal_brx_logging & (bit))                   \
            KESTD_TRACE(pd, dbg, __VA_ARGS__);         \
    } while (0)
// An information line gated on an information bit.
#define HAL_BRX_INFO_ON(bit, ...)                                                                                      \
    do {                                                                                                               \
        if (hal_brx_logging & (bit))                                                                                   \
            KESTD_TRACE(pd, info, __VA_ARGS__);                                                                        \
    } while (0)
// A line of another category (tp_acl, ...) gated on an information bit.
#define HAL_BRX_TRACE_ON(bit, cat, lvl, ...)           \
    do {                                               \
        if (hal_brx_logging & (bit))                   \
            KESTD_TRACE(cat, lvl, __VA_ARGS__);        \
    } while (0)
// Whether a HAL_BRX_TRACE_ON line of the bit, category and level would be
// written: text that only such lines print is formatted under this test, so
// hot paths pay nothing for it while debug lines are off (the bits alone are
// all set at start).
#define HAL_BRX_TRACE_ENABLED(bit, cat, lvl) ((hal_brx_logging & (bit)) != 0 && KESTD_TRACE_ON(cat, lvl))
// The same for a HAL_BRX_DBG_ON line.
#define HAL_BRX_DBG_ENABLED(bit) HAL_BRX_TRACE_ENABLED(bit, pd, dbg)

// A line at a level the caller chooses at run time: 0 critical, 1 error,
// 3 information, 4 debug (gated on bit); any other level writes nothing.
// fmt is a literal without the level's "CRIT "/"ERR " prefix, which the
// macro puts in front.
#define HAL_BRX_LOG_AT(level, bit, fmt, ...)                                                                           \
    do {                                                                                                               \
        switch (level) {                                                                                               \
        case 0:                                                                                                        \
            HAL_BRX_CRIT("CRIT " fmt __VA_OPT__(, ) __VA_ARGS__);                                                      \
            break;                                                                                                     \
        case 1:                                                                                                        \
            HAL_BRX_ERR("ERR " fmt __VA_OPT__(, ) __VA_ARGS__);                                                        \
            break;                                                                                                     \
        case 3:                                                                                                        \
            HAL_BRX_INFO(fmt __VA_OPT__(, ) __VA_ARGS__);                                                              \
            break;                                                                                                     \
        case 4:                                                                                                        \
            HAL_BRX_DBG_ON(bit, fmt __VA_OPT__(, ) __VA_ARGS__);                                                       \
            break;                                                                                                     \
        default:                                                                                                       \
            break;                                                                                                     \
        }                                                                                                              \
    } while (0)
// Information bits of hal_brx_logging: each module's information bit and,
// where it has verbose lines, its verbose bit.  The logging nodes switch them.
#define HAL_BRX_LOG_PLATFORM 0x2ull
#define HAL_BRX_LOG_PORT 0x4ull
#define HAL_BRX_LOG_BOND 0x8ull
#define HAL_BRX_LOG_L2 0x10ull
#define HAL_BRX_LOG_L2MC 0x20ull
#define HAL_BRX_LOG_L3 0x40ull
#define HAL_BRX_LOG_SFP 0x80ull
#define HAL_BRX_LOG_ACL 0x100ull
#define HAL_BRX_LOG_SPAN 0x200ull
#define HAL_BRX_LOG_VPN 0x400ull
#define HAL_BRX_LOG_LN 0x800ull
#define HAL_BRX_LOG_STAT 0x1000ull
#define HAL_BRX_LOG_VLAN_IF 0x8000ull
#define HAL_BRX_LOG_DATAPATH 0x10000ull
#define HAL_BRX_LOG_L3MC 0x20000ull
#define HAL_BRX_LOG_ECMP 0x40000ull
#define HAL_BRX_LOG_MPLS 0x100000000ull
#define HAL_BRX_LOG_GRE 0x400000000ull
#define HAL_BRX_LOG_MC_CONTAINER 0x400000000000ull
// Next-hop-group traces: no logging setting changes this bit, so they stay on.
#define HAL_BRX_LOG_NHG 0x100000000000ull

#define HAL_BRX_LOG_ECMP_VERBOSE 0x80000ull
#define HAL_BRX_LOG_VPN_VERBOSE 0x100000ull
#define HAL_BRX_LOG_LN_VERBOSE 0x200000ull
#define HAL_BRX_LOG_L3MC_VERBOSE 0x400000ull
#define HAL_BRX_LOG_DATAPATH_VERBOSE 0x800000ull
#define HAL_BRX_LOG_SPAN_VERBOSE 0x1000000ull
#define HAL_BRX_LOG_ACL_VERBOSE 0x2000000ull
#define HAL_BRX_LOG_L3_VERBOSE 0x4000000ull
#define HAL_BRX_LOG_BOND_VERBOSE 0x8000000ull
#define HAL_BRX_LOG_PORT_VERBOSE 0x10000000ull
// Host interface verbose lines (no logging row owns it: always on).
#define HAL_BRX_LOG_HOST_IFC_VERBOSE 0x20000000ull
#define HAL_BRX_LOG_VLAN_IF_VERBOSE 0x40000000ull
#define HAL_BRX_LOG_L2_VERBOSE 0x80000000ull
#define HAL_BRX_LOG_MPLS_VERBOSE 0x200000000ull
#define HAL_BRX_LOG_GRE_VERBOSE 0x800000000ull
#define HAL_BRX_LOG_MC_CONTAINER_VERBOSE 0x800000000000ull
// Port security's own lines (no logging row owns them: always on): the
// sticky files and the settings' file step, and the MAC tables.
#define HAL_BRX_LOG_PORT_SEC_FILE 0x4000000000ull
#define HAL_BRX_LOG_PORT_SEC 0x8000000000ull

extern "C" {

// Per-module debug classes; every bit set at start.
extern uint64_t hal_brx_logging;
// SDK API verbosity handed with every SDK verbosity setting.
extern uint32_t hal_brx_api_verb_level_dflt;


} // extern "C"
