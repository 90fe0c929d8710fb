// The trap-group table.  Policed groups start with a packet-meter,
// single-rate, colour-blind host-interface policer that discards above its
// rate; the rate and bursts are in packets until the policer code converts
// them to the SDK's units.
#include "hal_brx_trap_groups.h"

#include "core/hal_brx_reset.h"

namespace {

// Both bursts equal the rate and are not 0, so the packet-meter conversion does not put its
// default of one and a half times cir in their place. Converted there, a rate of 100 gives burst
// exponent 7 (128), 200 gives 8 (256), 1000 gives 10 (1024) and 2000 gives 11 (2048).
constexpr kq_policer_attributes_t packets(uint32_t rate)
{
    kq_policer_attributes_t a{};
    a.meter_type = 0;
    a.cbs = rate;
    a.ebs = rate;
    a.cir = rate;
    a.yellow_action = 1;
    a.red_action = 1;
    a.eir = 0;
    a.rate_type = 1;
    a.color_aware = 0;
    a.is_host_ifc_policer = 1;
    // The packet-meter conversion does not read the rate units; only the traffic meter scales by
    // them.
    a.ir_units = 0;
    return a;
}

// Attributes for groups that start without a policer. Their cir is 0, which the packet-meter
// conversion refuses, so they are not meant to be converted like the policed rows.
constexpr kq_policer_attributes_t kNone{};

constexpr hal_brx_trap_policer_info row(const char *name, uint32_t group, const char *copp, kq_policer_attributes_t attr,
                                        uint32_t entries, uint32_t size, uint8_t priority, uint8_t flags)
{
    // The values are matched by position, so their order must follow the struct's. Each row starts
    // with its second attribute block zeroed and no policer id, whatever attr holds.
    return {name, group, copp, attr, kq_policer_attributes_t{}, HAL_BRX_POLICER_ID_NONE, entries, size, priority, flags};
}

} // namespace

extern "C" {

// Each row's group number equals its index, so a new group has to go in at its own number, and the
// array size has to grow with it. Numbers 14, 20 and 26 are unused and keep their place with a
// null name, so code walking the table must expect null there. The third column is null exactly
// where the row has no policer attributes; "NA" stands in rows that do have them. The low two flag
// bits (0x03) are set in the rows built with packets() and clear in the kNone rows, so changing a
// row's attributes means checking its flags too. Entries, size and priority are 0 only in the
// unused rows.
hal_brx_trap_policer_info brx_trap_policer_info_tbl[HAL_BRX_TRAP_GROUP_COUNT] = {
    row("HAL_BRX_L2_LOCAL_TRAP_GROUP", 0, "catch_all", packets(1000), 1024, 10240, 3, 0x03),
    row("HAL_BRX_FDB_EVENT_TRAP_GROUP", 1, nullptr, kNone, 1024, 10240, 1, 0x10),
    row("HAL_BRX_LLDP_TRAP_GROUP", 2, "lldp_ptp", packets(1000), 1024, 4200, 1, 0x03),
    row("HAL_BRX_STP_TRAP_GROUP", 3, "stp", packets(1000), 1024, 4200, 1, 0x03),
    row("HAL_BRX_RPVST_TRAP_GROUP", 4, "rpvst", packets(1000), 1024, 4200, 1, 0x03),
    row("HAL_BRX_LACP_TRAP_GROUP", 5, "lacp", packets(1000), 256, 4200, 2, 0x03),
    row("HAL_BRX_L3_MTU_TTL_TRAP_GROUP", 6, "NA", packets(100), 1024, 10240, 1, 0x13),
    row("HAL_BRX_L3_LOCAL_TRAP_GROUP", 7, "l3_local", packets(1000), 1024, 10240, 3, 0x03),
    row("HAL_BRX_L3_IP2ME_TRAP_GROUP", 8, "ip2me", packets(1000), 1024, 10240, 1, 0x03),
    row("HAL_BRX_TUNNEL_DECAP_TRAP_GROUP", 9, "NA", packets(2000), 1024, 10240, 3, 0x13),
    row("HAL_BRX_RPF_FAIL_TRAP_GROUP", 10, "NA", packets(100), 1024, 10240, 1, 0x13),
    row("HAL_BRX_IGMP_TRAP_GROUP", 11, "igmp", packets(1000), 1024, 10240, 1, 0x03),
    row("HAL_BRX_L2ADDR_UNIQUE_TRAP_GROUP", 12, "nat", packets(200), 1024, 4200, 1, 0x13),
    row("HAL_BRX_ARP_TRAP_GROUP", 13, "arp", packets(1000), 1024, 4200, 3, 0x03),
    row(nullptr, 14, nullptr, kNone, 0, 0, 0, 0x00),
    row("HAL_BRX_PIM_TRAP_GROUP", 15, "pim_ospf_rip", packets(1000), 1024, 10240, 3, 0x03),
    row("HAL_BRX_BGP_TRAP_GROUP", 16, "bgp", packets(1000), 1024, 10240, 3, 0x03),
    row("HAL_BRX_BFD_TRAP_GROUP", 17, "bfd", packets(1000), 1024, 10240, 3, 0x03),
    row("HAL_BRX_ACL_LOG_TRAP_GROUP", 18, "acl_log", packets(100), 1024, 10240, 1, 0x13),
    row("HAL_BRX_L4_LOCAL_TRAP_GROUP", 19, "dhcp", packets(1000), 1024, 10240, 3, 0x03),
    row(nullptr, 20, nullptr, kNone, 0, 0, 0, 0x00),
    row("HAL_BRX_SSH_TRAP_GROUP", 21, "ssh", packets(1000), 1024, 10240, 3, 0x03),
    row("HAL_BRX_ICMP_NEIGH_GROUP", 22, "icmp6_neigh", packets(1000), 256, 10240, 2, 0x03),
    row("HAL_BRX_ICMP_DEFAULT_GROUP", 23, "icmp_def", packets(1000), 256, 10240, 2, 0x03),
    row("HAL_BRX_SFLOW_TRAP_GROUP", 24, "sflow", packets(1000), 1024, 10240, 1, 0x13),
    row("HAL_BRX_UNK_IPMC_TRAP_GROUP", 25, "unknown_ipmc", packets(1000), 1024, 10240, 1, 0x13),
    row(nullptr, 26, nullptr, kNone, 0, 0, 0, 0x00),
    row("HAL_BRX_ICMP6_MLD_GROUP", 27, "icmp6_def_mld", packets(1000), 256, 10240, 2, 0x03),
    row("HAL_BRX_PEVRA_TRAP_GROUP", 28, "pevra", packets(1000), 1024, 10240, 3, 0x03),
    row("HAL_BRX_ZAV_TRAP_GROUP", 29, "zav", packets(1000), 1024, 10240, 3, 0x03),
    row("HAL_BRX_EAPOL_TRAP_GROUP", 30, "eapol", packets(1000), 256, 4200, 2, 0x03),
    row("HAL_BRX_SPAN_TRAP_GROUP", 31, "span_cpu", packets(100), 1024, 10240, 1, 0x13),
    row("HAL_BRX_TRAP_GROUP5_CORVANE_MIRROR_AGENT", 32, nullptr, kNone, 1024, 10240, 1, 0x10),
    row("HAL_BRX_TRAP_GROUP5_CORVANE_CONTROL", 33, nullptr, kNone, 1024, 10240, 3, 0x10),
};

} // extern "C"

// The table is not const, so rows can change while the program runs. The whole array is named
// here, so that a reset takes rows back to the values above, and an edit to a row also changes
// what a reset restores.
HAL_BRX_RESET_TO_START(brx_trap_policer_info_tbl);
