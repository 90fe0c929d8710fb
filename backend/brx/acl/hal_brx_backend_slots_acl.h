// Operations-slot rows of the ACL family: the ACL engine, internal ACL
// resources and reflexive ACLs.
// Each row: the slot's number, the name of the function it holds, that
// function's type and its contract (how rows work, and what every slot
// shares: hal_brx_backend.h).
#pragma once

#include <cstdio>

#include "core/hal_brx_backend.h"

extern "C" {
struct hal_acl_rule;
struct hal_acl_table;
struct hal_rflx_config;
struct hal_rflx_config_rule;
struct hal_rflx_rule;
}

// ---- internal ACLs ----------------------------------------------------------

// Writes the internal ACLs the QinQ translation uses: "\n Total internal ACLs
// used for QinQ: %d \n" (two per member plus one per VNI marker) and, when not
// 0, the ingress, egress and RIF ingress counts; "\n Invalid policy engine
// \n" without the ACL module.  1.
HAL_BRX_BACKEND_SLOT_ROW(95, dump_iacl_resource_count, int (*)(hal_brx_backend *handle, std::FILE *out));

// ---- ACL engine -------------------------------------------------------------

// Each forwards to the ACL operation of the same name; without the engine or
// its operations it does nothing and answers the value given.  Slots that
// report an error text copy "" (success) or the ACL error text (failure)
// into the daemon's ACL error string.

// Classifies one rule of a container into the pending install.
HAL_BRX_BACKEND_SLOT_ROW(135, acl_classify, void (*)(hal_brx_backend *handle, hal_acl_table *table,
                                                             hal_acl_rule *rule));
// Installs the new container over the old one (or NULL).  1/0, error text; 0 without engine.
HAL_BRX_BACKEND_SLOT_ROW(136, acl_install, uint8_t (*)(hal_brx_backend *handle, hal_acl_table *new_container,
                                                               hal_acl_table *old_container));
// Always 1: nothing of the ACLs changes at a switchover.
HAL_BRX_BACKEND_SLOT_ROW(137, acl_switchover, uint8_t (*)(void));
// Releases a replaced container's hardware.  1/0, error text; 0 without engine.
HAL_BRX_BACKEND_SLOT_ROW(138, acl_cleanup, uint8_t (*)(hal_brx_backend *handle, hal_acl_table *container));
// The same cleanup under the table-cleanup name.
HAL_BRX_BACKEND_SLOT_ROW(139, acl_tbl_cleanup, uint8_t (*)(hal_brx_backend *handle,
                                                                   hal_acl_table *container));
// Feature bits of the ACL engine; 0 without engine.
HAL_BRX_BACKEND_SLOT_ROW(140, acl_get_features, uint64_t (*)(hal_brx_backend *handle));
// Frees the flex record hung on a rule.
HAL_BRX_BACKEND_SLOT_ROW(141, acl_free_rule_backend, void (*)(hal_brx_backend *handle, hal_acl_rule *rule));
// Prints a rule's hardware view.
HAL_BRX_BACKEND_SLOT_ROW(142, acl_rule_show, void (*)(hal_brx_backend *handle, hal_acl_rule *rule,
                                                              std::FILE *out, uint32_t verbose));
// Does nothing (no multihoming filter is shown here).
HAL_BRX_BACKEND_SLOT_ROW(143, evpn_mh_filters_info_show, void (*)(void));
// Prints a container's hardware view.
HAL_BRX_BACKEND_SLOT_ROW(144, acl_table_show, void (*)(hal_brx_backend *handle, hal_acl_table *container,
                                                               std::FILE *out));
// Prints the engine's state.
HAL_BRX_BACKEND_SLOT_ROW(145, acl_info_show, void (*)(hal_brx_backend *handle, std::FILE *out));
// Reads the container's counters into its rules.
HAL_BRX_BACKEND_SLOT_ROW(146, acl_pull_stats, void (*)(hal_brx_backend *handle, hal_acl_table *container));
// Route and interface changes that touch a container (flags).  1/0, error text; 0 without engine.
HAL_BRX_BACKEND_SLOT_ROW(147, acl_event_handler, uint8_t (*)(hal_brx_backend *handle,
                                                                     hal_acl_table *container, uint32_t flags));
// Fills the daemon's 6600-byte ACL resource report.
HAL_BRX_BACKEND_SLOT_ROW(148, acl_resource_query, void (*)(hal_brx_backend *handle, void *report));
// 1 when the TCAM is partitioned for ACLs; 0 without engine.
HAL_BRX_BACKEND_SLOT_ROW(149, acl_get_acl_heavy_tcam_status, uint8_t (*)(hal_brx_backend *handle));
// Always 1: the daemon installs the default mirror CoPP ACLs.
HAL_BRX_BACKEND_SLOT_ROW(294, acl_need_default_mirror_copp_acls, uint8_t (*)(void));
// 1 while an ACL bulk counter read is running.
HAL_BRX_BACKEND_SLOT_ROW(295, flx_acl_bulk_trans_pending, uint8_t (*)(void));
// Sets the mirror CoPP policer rate: 0 done, 1 failed (error text), -1 without engine.
HAL_BRX_BACKEND_SLOT_ROW(296, acl_mirror_copp_pol_config, int (*)(hal_brx_backend *handle, uint32_t rate));

// ---- reflexive ACLs ---------------------------------------------------------

// Builds the reflexive ACLs when the daemon enables them (key types, slot
// counters and bitmaps, databases); registers the sizing keys and the
// "/run/rflx_info" nodes in any case; "BRX Reflex ACLs HW initialized".  1;
// 0 when building failed (nothing kept).  A second call changes nothing.
HAL_BRX_BACKEND_SLOT_ROW(250, rflx_hw_init, uint8_t (*)(hal_brx_backend *handle, void *host));
// Tears the reflexive ACLs down (unbind, key types, counters, databases).  1.
HAL_BRX_BACKEND_SLOT_ROW(251, rflx_hw_deinit, uint8_t (*)(hal_brx_backend *handle));
// Fills the daemon's record with the sizes in force.  1.
HAL_BRX_BACKEND_SLOT_ROW(252, rflx_config_hw_set, uint8_t (*)(hal_brx_backend *handle, hal_rflx_config *config));
// Reserves a config slot for the configured rule (no hardware entry).  1/0.
HAL_BRX_BACKEND_SLOT_ROW(253, rflx_config_rule_hw_add,
                         uint8_t (*)(hal_brx_backend *handle, hal_rflx_config_rule *rule));
// Nothing to update: 0.
HAL_BRX_BACKEND_SLOT_ROW(254, rflx_config_rule_hw_update,
                         uint8_t (*)(hal_brx_backend *handle, hal_rflx_config_rule *rule));
// Frees the configured rule's slot.  1/0 (0 for an unknown rule).
HAL_BRX_BACKEND_SLOT_ROW(255, rflx_config_rule_hw_delete,
                         uint8_t (*)(hal_brx_backend *handle, hal_rflx_config_rule *rule, uint8_t unused));
// Writes a flow's ingress and egress rules into a new slot, each counting
// packets; sets the rule's installed byte.  1/0 (nothing kept on failure).
HAL_BRX_BACKEND_SLOT_ROW(256, rflx_rule_hw_add, uint8_t (*)(hal_brx_backend *handle, hal_rflx_rule *rule));
// Rewrites a flow's enables, actions and priority in its slot (keys stay,
// counters restart).  1/0.
HAL_BRX_BACKEND_SLOT_ROW(257, rflx_rule_hw_update, uint8_t (*)(hal_brx_backend *handle, hal_rflx_rule *rule));
// Removes a flow's rules and frees its slot.  1/0 (0 for an unknown flow).
HAL_BRX_BACKEND_SLOT_ROW(258, rflx_rule_hw_delete,
                         uint8_t (*)(hal_brx_backend *handle, hal_rflx_rule *rule, uint8_t unused));
// Age check of a flow from its slot counters: reports aged (no packet since
// the last check), active again (first movement after aged) or unknown
// through hal_rflx_rule_state_update.  1; 0 for an unknown flow.
HAL_BRX_BACKEND_SLOT_ROW(259, rflx_rule_hw_age_status_set,
                         uint8_t (*)(hal_brx_backend *handle, hal_rflx_rule *rule));
