// KVD partitions, costs and forwarding-profile templates of the two chip
// generations.
#include "hal_brx_kvd_chips.h"

namespace hal_brx_kvd {

namespace {

using Cost = hal_brx_kvd_memory_cost_template;

// ---- corvane -----------------------------------------------------------------

constexpr Unit kLinearUnits[] = {ecmp};
// The counted lists leave IPv6 routes out because each partition's ipv6 field states its part in
// them: none for linear, the block for double hash, the half-size routes for single hash. A route
// unit added to a list as well would be stated twice.
constexpr Unit kDoubleHashUnits[] = {ipv6_neighbors};
constexpr Unit kSingleHashUnits[] = {fdb_macs, ipv4_routes, ipv4_neighbors, mpls_labels};

// Each rule holds a pointer to a cost member rather than a cost, so the figure comes from
// whichever cost table the chip's model points to. The same form of rule therefore serves both
// generations.
constexpr CommitRule kLinearCommit[] = {
    {ecmp, &Cost::kvd_ecmp_cost, HAL_BRX_RM_LIMIT_ECMP},
};
// The full-size IPv6 routes are committed but publish no limit: the IPv6
// route limit comes from the half-size routes of the single hash.
constexpr CommitRule kDoubleHashCommit[] = {
    {ipv6_full_routes, &Cost::kvd_ipv6_full_route_cost, -1},
    {ipv6_neighbors, &Cost::kvd_ipv6_neighbor_cost, HAL_BRX_RM_LIMIT_IPV6_NEIGHBORS},
};
// Profile type 12 shows the costs at work: 61440 half-size units at cost 1 make room for 61440
// routes, and 122880 full-size units at cost 2 for the same 61440, before any capacity scaling. No
// limit id appears twice across the three corvane commit tables.
constexpr CommitRule kSingleHashCommit[] = {
    {fdb_macs, &Cost::kvd_mac_cost, HAL_BRX_RM_LIMIT_FDB},
    {ipv4_routes, &Cost::kvd_ipv4_route_cost, HAL_BRX_RM_LIMIT_IPV4_ROUTES},
    {ipv4_neighbors, &Cost::kvd_ipv4_neighbor_cost, HAL_BRX_RM_LIMIT_IPV4_NEIGHBORS},
    {ipv6_half_routes, &Cost::kvd_ipv6_half_route_cost, HAL_BRX_RM_LIMIT_IPV6_ROUTES},
    {mpls_labels, &Cost::kvd_mpls_label_cost, HAL_BRX_RM_LIMIT_MPLS_LABELS},
};

// ---- corvane2 to corvane5 ------------------------------------------------------

constexpr Unit kHashUnits[] = {fdb_macs, ipv4_routes, ipv4_neighbors, ipv6_neighbors,
                               ecmp,     ipv4_multicast_routes, mpls_labels};
constexpr Unit kAtcamHashUnits[] = {acls};

// At 6 units an entry, the smallest atcam-hash partition of 16384 units has room for 2730 ACL
// entries, with 4 units left over, before any capacity scaling.
constexpr CommitRule kAtcamHashCommit[] = {
    {acls, &Cost::kvd_acl_cost, HAL_BRX_RM_LIMIT_ACLS},
};
// IPv4 multicast routes and MPLS labels are published as rescaled entries,
// not divided by a cost.
constexpr CommitRule kHashCommit[] = {
    {fdb_macs, &Cost::kvd_mac_cost, HAL_BRX_RM_LIMIT_FDB},
    {ipv4_routes, &Cost::kvd_ipv4_route_cost, HAL_BRX_RM_LIMIT_IPV4_ROUTES},
    {ipv4_neighbors, &Cost::kvd_ipv4_neighbor_cost, HAL_BRX_RM_LIMIT_IPV4_NEIGHBORS},
    {ipv6_half_routes, &Cost::kvd_ipv6_half_route_cost, -1},
    {ipv6_full_routes, &Cost::kvd_ipv6_full_route_cost, HAL_BRX_RM_LIMIT_IPV6_ROUTES},
    {ipv6_neighbors, &Cost::kvd_ipv6_neighbor_cost, HAL_BRX_RM_LIMIT_IPV6_NEIGHBORS},
    {ecmp, &Cost::kvd_ecmp_cost, HAL_BRX_RM_LIMIT_ECMP},
    {ipv4_multicast_routes, nullptr, HAL_BRX_RM_LIMIT_IPV4_MC_ROUTES},
    {mpls_labels, nullptr, HAL_BRX_RM_LIMIT_MPLS_LABELS},
};

// ---- templates -----------------------------------------------------------------

constexpr Unit kCorvaneColumns[] = {fdb_macs,         ipv4_routes,      ipv4_neighbors,
                                    ipv6_routes,      ipv6_half_routes, ipv6_full_routes,
                                    ipv6_neighbors,   ecmp,             mpls_labels};

// Figures pair with kCorvaneColumns by position alone, so a reordered column list needs every row
// reordered. After a column is added, a row that was not extended still compiles and its last
// figure becomes 0; a figure too many is a compile error.
struct CorvaneRow {
    // This is the index into the template table, not the row's place in the list: types 11 and 15
    // have no row, so the two drift apart.
    uint32_t type;
    // Absolute KVD units. Type 1 adds up to 40960 + 65536 + 32768 + 57344 + 32768 + 28672 =
    // 258048, the whole corvane KVD; the half and full figures describe the IPv6 block and are not
    // added on top of it.
    std::array<uint64_t, std::size(kCorvaneColumns)> figures;
};

// fdb, ipv4 routes, ipv4 neigh, ipv6 routes, half, full, ipv6 neigh, ecmp, mpls
constexpr CorvaneRow kCorvaneRows[] = {
    {1, {40960, 65536, 32768, 57344, 57344, 57344, 32768, 28672, 0}},
    {2, {98304, 16384, 49152, 16384, 16384, 16384, 49152, 28672, 0}},
    {3, {188416, 8192, 8192, 8192, 8192, 8192, 16384, 28672, 0}},
    {4, {90112, 16384, 90112, 16384, 16384, 16384, 16384, 28672, 0}},
    {5, {102400, 16384, 83968, 16384, 16384, 16384, 16384, 22528, 0}},
    {6, {16384, 122880, 32768, 16384, 16384, 16384, 16384, 53248, 0}},
    {7, {16384, 184320, 8192, 4096, 4096, 4096, 4096, 40960, 0}},
    {8, {8192, 8192, 8192, 102400, 102400, 102400, 81920, 49152, 0}},
    {9, {4096, 76800, 20480, 102400, 102400, 102400, 20480, 33792, 0}},
    {10, {8192, 90112, 8192, 8192, 8192, 8192, 8192, 143360, 0}},
    {12, {8192, 61440, 8192, 122880, 61440, 122880, 16384, 40960, 0}},
    {13, {24576, 16384, 16384, 4096, 4096, 4096, 4096, 192512, 0}},
    {14, {114688, 65536, 16384, 16384, 16384, 16384, 8192, 36864, 0}},
    {16, {40960, 65536, 32768, 57344, 57344, 57344, 32768, 28672, 0}},
    {17, {40960, 65536, 32768, 57344, 57344, 57344, 32768, 28672, 0}},
    {18, {8192, 59392, 16384, 16384, 16384, 16384, 16384, 143360, 8192}},
    {19, {20480, 53248, 32768, 4096, 4096, 4096, 4096, 102400, 0}},
};

constexpr Unit kCorvane2Columns[] = {fdb_macs,       ipv4_routes,      ipv4_neighbors,
                                     ipv6_routes,    ipv6_half_routes, ipv6_full_routes,
                                     ipv6_neighbors, ecmp,             acls,
                                     ipv4_multicast_routes, mpls_labels};

// Kept apart from CorvaneRow because these figures are percentages with fractions, which go
// through percent_row and not value_row.
struct Corvane2Row {
    uint32_t type;
    // In type 1 the figures without the half and full columns add up to 14 + 20 + 10 + 18 + 10 + 8
    // + 19.758 + 0.242 = 100. The half and full columns stand outside that sum, so raising one
    // share means lowering another of the rest.
    std::array<float, std::size(kCorvane2Columns)> figures;
};

// fdb, ipv4 routes, ipv4 neigh, ipv6 routes, half, full, ipv6 neigh, ecmp, acls, ipv4 mc, mpls
constexpr Corvane2Row kCorvane2PercentRows[] = {
    {1, {14, 20, 10, 18, 100, 100, 10, 8, 19.758f, 0.242f, 0}},
    {2, {28, 4, 18, 6, 100, 100, 18, 6, 19.758f, 0.242f, 0}},
    {3, {58, 4, 4, 4, 100, 100, 6, 4, 19.758f, 0.242f, 0}},
    {4, {30, 4, 32, 4, 100, 100, 6, 4, 19.758f, 0.242f, 0}},
    {5, {25.98f, 6.09f, 21.77f, 6.52f, 62.5f, 37.5f, 38.67f, 0.33f, 0.3f, 0.33f, 0}},
    {6, {4, 30, 10, 6, 100, 100, 12, 18, 19.758f, 0.242f, 0}},
    {7, {4, 62, 4, 2, 100, 100, 2, 6, 19.758f, 0.242f, 0}},
    {8, {4, 4, 4, 24, 100, 100, 30, 14, 19.758f, 0.242f, 0}},
    {10, {4, 32, 4, 2, 100, 100, 2, 36, 19.758f, 0.242f, 0}},
    {12, {4, 30, 4, 30, 100, 100, 6, 6, 19.758f, 0.242f, 0}},
    {13, {8, 4, 4, 2, 100, 100, 2, 60, 19.758f, 0.242f, 0}},
    {14, {2, 24, 6, 6, 100, 100, 6, 36, 19.758f, 0.242f, 0}},
    {16, {10, 18, 10, 16, 100, 100, 10, 8, 20, 8, 0}},
    {17, {14, 20, 10, 16, 100, 100, 10, 8, 19.945f, 2.055f, 0}},
    {18, {4, 20, 5, 4, 100, 100, 5, 36, 19.758f, 0.242f, 6}},
};

// Type 9 is given in units, not percent. Its half and full figures, 30720 + 235520, fill the IPv6
// block of 266240 exactly, so raising either one needs a larger block under the sum_within_block
// rule.
constexpr std::array<uint64_t, std::size(kCorvane2Columns)> kCorvane2Row9{
    5120, 90112, 4096, 266240, 30720, 235520, 8192, 1024, 2048, 1024, 0};

} // namespace

// The extern declaration in the header gives this const object external linkage; without it the
// name would be local to this file and the models could not link to it. The units costed at -1 or
// 0 appear in no corvane commit rule, so a rule added for one of them needs a real cost first.
const hal_brx_kvd_memory_cost_template kCorvaneCosts{
    .kvd_mac_cost = 1,
    .kvd_l2_multicast_mac_cost = -1,
    .kvd_l2_multicast_flood_group_cost = -1,
    .kvd_ipv4_route_cost = 1,
    .kvd_ipv4_neighbor_cost = 1,
    .kvd_ipv4_multicast_route_cost = -1,
    .kvd_ipv4_multicast_group_cost = -1,
    .kvd_ipv6_half_route_cost = 1,
    .kvd_ipv6_full_route_cost = 2,
    .kvd_ipv6_neighbor_cost = 2,
    .kvd_ipv6_multicast_route_cost = -1,
    .kvd_ipv6_multicast_group_cost = -1,
    .kvd_ecmp_cost = 1,
    .kvd_acl_cost = 0,
    .kvd_mpls_label_cost = 1,
};

// Each type equals the element's index, and kCorvaneOrder relies on the same numbering. Reserves
// sit on single partitions here, the rpf and spare ones on linear and the 4096 guarantee on single
// hash, while corvane2 carries its reserves on the whole KVD.
const std::array<PartitionModel, 3> kCorvanePartitions{{
    {.name = "kvd-linear-memory",
     .type = 0,
     .label = "linear",
     .min_size = 8320,
     .align = 128,
     .guaranteed_capacity = 100.0f,
     .reserve = {.rpf = true, .spare = true},
     .counted = kLinearUnits,
     .ipv6 = Ipv6Routes::none,
     .in_guaranteed_total = false,
     .commit = kLinearCommit,
     .size_limit = HAL_BRX_RM_LIMIT_KVD_LINEAR},
    {.name = "kvd-double-hash-memory",
     .type = 1,
     .label = "double hash",
     .min_size = 32768,
     .align = 128,
     .guaranteed_capacity = 90.0f,
     .reserve = {},
     .counted = kDoubleHashUnits,
     .ipv6 = Ipv6Routes::block,
     .in_guaranteed_total = true,
     .commit = kDoubleHashCommit,
     .size_limit = HAL_BRX_RM_LIMIT_KVD_DOUBLE_HASH},
    {.name = "kvd-single-hash-memory",
     .type = 2,
     .label = "single hash",
     .min_size = 65536,
     .align = 128,
     .guaranteed_capacity = 90.0f,
     .reserve = {.guarantee = 4096},
     .counted = kSingleHashUnits,
     .ipv6 = Ipv6Routes::half_only,
     .in_guaranteed_total = true,
     .commit = kSingleHashCommit,
     .size_limit = HAL_BRX_RM_LIMIT_KVD_HASH},
}};
const std::array<uint8_t, 3> kCorvaneOrder{0, 1, 2};

// The commit rules for IPv4 multicast routes and MPLS labels have a null cost pointer, so changing
// their costs of 2 and 1 here does not change the limits those rules publish.
const hal_brx_kvd_memory_cost_template kCorvane2Costs{
    .kvd_mac_cost = 1,
    .kvd_l2_multicast_mac_cost = -1,
    .kvd_l2_multicast_flood_group_cost = -1,
    .kvd_ipv4_route_cost = 1,
    .kvd_ipv4_neighbor_cost = 1,
    .kvd_ipv4_multicast_route_cost = 2,
    .kvd_ipv4_multicast_group_cost = -1,
    .kvd_ipv6_half_route_cost = 1,
    .kvd_ipv6_full_route_cost = 2,
    .kvd_ipv6_neighbor_cost = 2,
    .kvd_ipv6_multicast_route_cost = -1,
    .kvd_ipv6_multicast_group_cost = -1,
    .kvd_ecmp_cost = 1,
    .kvd_acl_cost = 6,
    .kvd_mpls_label_cost = 1,
};

// The atcam partition moves in steps of 16384 and the hash partition in steps of 128. The KVD of
// 435200 units is 3400 steps of 128 but no whole number of 16384 steps, so only the finer hash
// partition can take up what the atcam size leaves.
const std::array<PartitionModel, 2> kCorvane2Partitions{{
    {.name = "kvd-hash-memory",
     .type = 0,
     .label = "hash",
     .min_size = 16384,
     .align = 128,
     .guaranteed_capacity = 90.0f,
     .reserve = {},
     .counted = kHashUnits,
     .ipv6 = Ipv6Routes::block,
     .in_guaranteed_total = true,
     .commit = kHashCommit,
     .size_limit = HAL_BRX_RM_LIMIT_KVD_HASH},
    {.name = "kvd-atcam-hash-memory",
     .type = 1,
     .label = "atcam hash",
     .min_size = 16384,
     .align = 16384,
     .guaranteed_capacity = 90.0f,
     .reserve = {},
     .counted = kAtcamHashUnits,
     .ipv6 = Ipv6Routes::none,
     .in_guaranteed_total = true,
     .commit = kAtcamHashCommit,
     .size_limit = HAL_BRX_RM_LIMIT_KVD_ATCAM_HASH},
}};
// The atcam-hash partition is sized, validated and committed first.
const std::array<uint8_t, 2> kCorvane2Order{1, 0};

// Returns the table by value, so a chip that stores the result owns a writable copy and its
// run-time changes do not reach another chip's table.
Templates corvane_templates()
{
    Templates t{};
    // Gives every slot a row made for its own type before the real rows go in. Types without a
    // row, such as 11, keep unit type NONE unless the flexible entry replaces them.
    for (uint32_t type = 0; type < t.size(); type++)
        t[type] = empty_row(type, false, HAL_BRX_KVD_UNIT_TYPE_NONE);
    // The type indexes the array without a bounds check, so each row's type must stay below
    // HAL_DATAPATH_FORWARDING_PROFILE_MAX. If two rows had the same type, the later one would win.
    for (const CorvaneRow &row : kCorvaneRows)
        t[row.type] = value_row(row.type, kCorvaneColumns, row.figures);
    // The flexible profile has no template on this chip.
    t[HAL_BRX_KVD_PROFILE_FLEXIBLE] =
        empty_row(HAL_BRX_KVD_PROFILE_FLEXIBLE, false, HAL_BRX_KVD_UNIT_TYPE_PERCENT);
    return t;
}

// Mixes unit kinds in one table: percent rows, one row of absolute units and empty rows. Code that
// reads a row has to look at its unit type first.
Templates corvane2_templates()
{
    Templates t{};
    // This pass must come first. It also fills slot 19, which is cleared at the end, so moving the
    // loop below that assignment would bring the entry back.
    for (uint32_t type = 0; type < t.size(); type++)
        t[type] = empty_row(type, false, HAL_BRX_KVD_UNIT_TYPE_NONE);
    for (const Corvane2Row &row : kCorvane2PercentRows)
        t[row.type] = percent_row(row.type, kCorvane2Columns, row.figures);
    // No percent row has type 9, so this fills a slot the loop above left empty.
    t[9] = value_row(9, kCorvane2Columns, kCorvane2Row9);
    // Filled from the traffic file's shares before it is applied.
    t[HAL_BRX_KVD_PROFILE_FLEXIBLE] =
        empty_row(HAL_BRX_KVD_PROFILE_FLEXIBLE, true, HAL_BRX_KVD_UNIT_TYPE_PERCENT);
    // ecmp-nh-heavy: no template at all on these chips.
    t[19] = hal_brx_kvd_profile_template{};
    return t;
}

} // namespace hal_brx_kvd
