// Records of the key-value database (KVD) partitioning: units and forwarding
// profile templates, the KVD memory and profile records the resource manager
// keeps, the per-kind cost template and the two tables of chip callbacks the
// chip's RM hook installs.  The back ends that drive the callbacks are in
// hal_brx_kvd_memory.cpp and hal_brx_kvd_profile.cpp.
#pragma once

#include <cstddef>
#include <cstdint>

#include <hash_table.h>

extern "C" {

// Lays out plain C records that describe how one chip's key-value database is divided, and the
// callback signatures that work on them. A template row pairs a profile with its quantities, and
// the memory config and commit callbacks receive that row together with the memory record, which
// holds the whole-KVD figures inline and reaches its partitions and costs through pointers. The
// profile callbacks work on a parallel record that points at template rows. Each chip exports an
// ops_set function per callback table, declared through the macros at the end. The static_asserts
// hold the layouts to 8-byte pointers, so a build with 4-byte pointers stops here.
struct hal_brx_backend;

#define HAL_BRX_KVD_HANDLE 0xABCDu
// Template rows are indexed by profile type, so a type has to be range-checked before it is used
// as an index. The default (1) and flexible (15) types below both lie under this limit of 20.
#define HAL_DATAPATH_FORWARDING_PROFILE_MAX 20
#define HAL_BRX_KVD_PROFILE_DEFAULT 1
#define HAL_BRX_KVD_PROFILE_FLEXIBLE 15

// NONE is 0, so a zero-filled unit, such as one left out of a template's initialiser, reads as
// having no quantity rather than as a count of 0.
enum hal_brx_kvd_unit_type {
    HAL_BRX_KVD_UNIT_TYPE_NONE = 0,
    HAL_BRX_KVD_UNIT_TYPE_VALUE = 1,
    HAL_BRX_KVD_UNIT_TYPE_PERCENT = 2,
};

// One quantity of a template: an entry count or a percentage.
struct hal_brx_kvd_unit {
    // Holds a hal_brx_kvd_unit_type value and tells which union member is live: kvd_value for
    // VALUE, kvd_percent for PERCENT. Nothing enforces the match, so test it before reading; the
    // bytes of a float 50.0 read through kvd_value would give a huge, unrelated count.
    uint32_t type;
    union {
        uint64_t kvd_value;
        float kvd_percent;
    };
};
typedef struct hal_brx_kvd_unit hal_brx_kvd_unit;
// The 4-byte type is followed by 4 bytes of padding, because the uint64_t aligns the union to 8.
// The union therefore starts at offset 8 and the unit takes 16 bytes.
static_assert(sizeof(hal_brx_kvd_unit) == 16);
static_assert(offsetof(hal_brx_kvd_unit, kvd_value) == 8);

// Used twice in each template row, as the configured and the derived quantities. It has one kind
// more than the cost template: ipv6_routes has no cost of its own there, only the half and full
// routes do. The two structs also order their kinds differently, so match them by field name and
// never by position.
struct hal_brx_kvd_profile_data {
    hal_brx_kvd_unit fdb_macs;
    hal_brx_kvd_unit ipv4_routes;
    hal_brx_kvd_unit ipv4_neighbors;
    hal_brx_kvd_unit ipv6_routes;
    hal_brx_kvd_unit ipv6_half_routes;
    hal_brx_kvd_unit ipv6_full_routes;
    hal_brx_kvd_unit ipv6_neighbors;
    hal_brx_kvd_unit ecmp;
    hal_brx_kvd_unit acls;
    hal_brx_kvd_unit fdb_multicast_macs;
    hal_brx_kvd_unit fdb_multicast_flood_groups;
    hal_brx_kvd_unit ipv4_multicast_routes;
    hal_brx_kvd_unit ipv4_multicast_groups;
    hal_brx_kvd_unit ipv6_multicast_routes;
    hal_brx_kvd_unit ipv6_multicast_groups;
    hal_brx_kvd_unit mpls_labels;
};
typedef struct hal_brx_kvd_profile_data hal_brx_kvd_profile_data;
// All members are the same type, so this checks their number: 16 units of 16 bytes, 256 in all.
// Swapping two members still passes, yet it would shift the values of any initialiser that relies
// on their order.
static_assert(sizeof(hal_brx_kvd_profile_data) == 16 * sizeof(hal_brx_kvd_unit));

// One row of a chip's template table, indexed by profile type.
struct hal_brx_kvd_profile_template {
    // One byte followed by 7 of padding, which puts the name pointer at offset 8, the two type
    // fields at 16 and 20, and the configured quantities at 24.
    uint8_t kvd_profile_valid;
    const char *kvd_profile_name;
    uint32_t kvd_profile_type;
    uint32_t kvd_profile_template_type;
    hal_brx_kvd_profile_data configured;
    hal_brx_kvd_profile_data derived;
};
typedef struct hal_brx_kvd_profile_template hal_brx_kvd_profile_template;
static_assert(offsetof(hal_brx_kvd_profile_template, kvd_profile_name) == 8);
static_assert(offsetof(hal_brx_kvd_profile_template, configured) == 24);
// With 256 bytes for each of the two quantity sets, a row comes to 24 + 512 = 536 bytes.
static_assert(sizeof(hal_brx_kvd_profile_template) == 24 + 2 * sizeof(hal_brx_kvd_profile_data));

struct hal_brx_kvd_profile {
    uint32_t kvd_handle;
    // The configured and the committed type are stored apart, so a newly configured type can be
    // held without losing the one committed before it.
    uint32_t kvd_profile_type_configured;
    uint32_t kvd_profile_type_committed;
    uint32_t kvd_profile_types;
    hal_brx_kvd_profile_template *kvd_profile_data;
};
typedef struct hal_brx_kvd_profile hal_brx_kvd_profile;
// Four 4-byte fields fill the first 16 bytes and the pointer the last 8.
static_assert(sizeof(hal_brx_kvd_profile) == 24);

// Embedded by value in each memory data record, where it takes the 16 bytes from offset 48 to 64.
struct hal_brx_kvd_reserved_memory {
    uint64_t kvd_memory_reserved_size;
    uint64_t kvd_memory_ecmp_reserved_size;
};

// One partition of the KVD, or the whole KVD.
struct hal_brx_kvd_memory_data {
    const char *kvd_memory_name;
    uint32_t kvd_memory_type;
    uint64_t kvd_memory_min_size;
    uint64_t kvd_memory_max_size;
    uint64_t kvd_memory_align_size;
    // A 4-byte float among 8-byte fields: it sits at offset 40 and is padded to 48, where the
    // reserved sizes begin.
    float kvd_memory_guaranteed_capacity;
    struct hal_brx_kvd_reserved_memory reserved_memory;
    uint64_t kvd_memory_user_size;
    uint64_t kvd_memory_overlapping_user_size;
    uint64_t kvd_memory_size;
    uint64_t kvd_memory_overlapping_size;
    uint64_t kvd_memory_guaranteed_size;
    // The three committed fields mirror the size, overlapping size and guaranteed size above. The
    // two user sizes have no committed counterpart.
    uint64_t kvd_memory_committed_size;
    uint64_t kvd_memory_committed_overlapping_size;
    uint64_t kvd_memory_committed_guaranteed_size;
};
typedef struct hal_brx_kvd_memory_data hal_brx_kvd_memory_data;
static_assert(offsetof(hal_brx_kvd_memory_data, kvd_memory_guaranteed_capacity) == 40);
static_assert(offsetof(hal_brx_kvd_memory_data, reserved_memory) == 48);
static_assert(sizeof(hal_brx_kvd_memory_data) == 128);

// KVD entries one object of each kind takes; -1: the kind is not kept in the KVD.
struct hal_brx_kvd_memory_cost_template {
    // Signed so that -1 can mark a kind kept elsewhere. Test for it before multiplying: 1000
    // objects at -1 give -1000, which becomes 18446744073709550616 once converted to the uint64_t
    // used for sizes.
    int32_t kvd_mac_cost;
    int32_t kvd_l2_multicast_mac_cost;
    int32_t kvd_l2_multicast_flood_group_cost;
    int32_t kvd_ipv4_route_cost;
    int32_t kvd_ipv4_neighbor_cost;
    int32_t kvd_ipv4_multicast_route_cost;
    int32_t kvd_ipv4_multicast_group_cost;
    int32_t kvd_ipv6_half_route_cost;
    int32_t kvd_ipv6_full_route_cost;
    int32_t kvd_ipv6_neighbor_cost;
    int32_t kvd_ipv6_multicast_route_cost;
    int32_t kvd_ipv6_multicast_group_cost;
    int32_t kvd_ecmp_cost;
    int32_t kvd_acl_cost;
    int32_t kvd_mpls_label_cost;
};
typedef struct hal_brx_kvd_memory_cost_template hal_brx_kvd_memory_cost_template;
// Fifteen 4-byte costs, 60 bytes; adding or dropping a kind fails the build until this count is
// changed too.
static_assert(sizeof(hal_brx_kvd_memory_cost_template) == 15 * 4);

struct hal_brx_kvd_memory {
    uint32_t kvd_handle;
    // The whole KVD, held inline; its partitions are separate records of the same type reached
    // through kvd_memory_data.
    hal_brx_kvd_memory_data kvd_memory;
    const hal_brx_kvd_memory_cost_template *kvd_memory_cost_template;
    uint32_t kvd_memory_types;
    // Array indexed by the chip's own partition numbers. For the later chips, entry 0 is the hash
    // partition and entry 1 the atcam-hash partition.
    hal_brx_kvd_memory_data *kvd_memory_data;
    uint32_t kvd_profile_type;
};
typedef struct hal_brx_kvd_memory hal_brx_kvd_memory;
static_assert(offsetof(hal_brx_kvd_memory, kvd_memory) == 8);
// The inline record starts at 8 and takes 128 bytes, so the next pointer falls at 136; growing
// hal_brx_kvd_memory_data moves everything after it.
static_assert(offsetof(hal_brx_kvd_memory, kvd_memory_cost_template) == 136);

typedef uint8_t (*hal_brx_kvd_memory_init_cb)(struct hal_brx_backend *, hal_brx_kvd_memory *);
typedef uint8_t (*hal_brx_kvd_memory_config_cb)(struct hal_brx_backend *, hal_brx_kvd_memory *,
                                                 hal_brx_kvd_profile_template *);
typedef uint8_t (*hal_brx_kvd_memory_commit_cb)(struct hal_brx_backend *, hal_brx_kvd_memory *,
                                                 hal_brx_kvd_profile_template *);
typedef uint8_t (*hal_brx_kvd_memory_validator_cb)(struct hal_brx_backend *, hal_brx_kvd_memory *);

// init_cb and validator_cb have the same signature, and so do config_cb and commit_cb. Swapping
// either pair in a positional initialiser compiles without a warning, so assign them by name.
struct hal_brx_kvd_memory_ops {
    hal_brx_kvd_memory_init_cb init_cb;
    hal_brx_kvd_memory_config_cb config_cb;
    hal_brx_kvd_memory_commit_cb commit_cb;
    hal_brx_kvd_memory_validator_cb validator_cb;
};
typedef struct hal_brx_kvd_memory_ops hal_brx_kvd_memory_ops;
static_assert(sizeof(hal_brx_kvd_memory_ops) == 4 * sizeof(void *));

typedef uint8_t (*hal_brx_kvd_profile_init_cb)(struct hal_brx_backend *, hal_brx_kvd_profile *);
// The only profile callback that takes a profile type, passed before the record.
typedef uint8_t (*hal_brx_kvd_profile_config_cb)(struct hal_brx_backend *, uint32_t,
                                                  hal_brx_kvd_profile *);
typedef uint8_t (*hal_brx_kvd_profile_commit_cb)(struct hal_brx_backend *, hal_brx_kvd_profile *);
typedef uint8_t (*hal_brx_kvd_profile_validator_cb)(struct hal_brx_backend *, hal_brx_kvd_profile *);

// Here init_cb, commit_cb and validator_cb share one signature, so the compiler catches a
// misplaced config_cb but not a mix-up among the other three.
struct hal_brx_kvd_profile_ops {
    hal_brx_kvd_profile_init_cb init_cb;
    hal_brx_kvd_profile_config_cb config_cb;
    hal_brx_kvd_profile_commit_cb commit_cb;
    hal_brx_kvd_profile_validator_cb validator_cb;
};
typedef struct hal_brx_kvd_profile_ops hal_brx_kvd_profile_ops;
static_assert(sizeof(hal_brx_kvd_profile_ops) == 4 * sizeof(void *));

// The flexible profile's shares, percentages of the whole KVD, as the
// datapath module reads them from the traffic file (-1: key missing).
struct hal_brx_flex_profile_config {
    // A share of 0 is a real setting and differs from -1. Check each share before adding them up:
    // 50 + 30 with one missing key would otherwise total 79 instead of 80.
    struct { float mac_route_share; } mac_table;
    struct { float ipv4_route_share; float ipv6_route_share; } route_table;
    struct { float ipv4_neighbor_share; float ipv6_neighbor_share; } neighbor_table;
    struct { float adjacency_share; } adjacency_table;
    struct { float acl_share; } acl_table;
};
typedef struct hal_brx_flex_profile_config hal_brx_flex_profile_config;
static_assert(sizeof(hal_brx_flex_profile_config) == 7 * sizeof(float));

// The two state-tree tables ("Backend KVD Memory Table", "Backend KVD
// Profile Table"), one entry each: the RM data's records, keyed by handle.
extern hash_table_t *hal_brx_kvd_memory_ht;
// Kept apart from the memory table, so a profile record and a memory record can be filed under the
// same handle without clashing.
extern hash_table_t *hal_brx_kvd_profile_ht;

} // extern "C"

// The exported KVD memory and profile functions of one chip, declared (use
// inside extern "C"; the definitions are HAL_BRX_KVD_MEMORY_EXPORTS and
// HAL_BRX_KVD_PROFILE_EXPORTS of hal_brx_kvd_chips.h).
#define HAL_BRX_KVD_MEMORY_DECLARE(chip)                                                            \
    void hal_brx_##chip##_kvd_memory_ops_set(hal_brx_kvd_memory_ops *ops);                          \
    const hal_brx_kvd_memory_cost_template *hal_brx_##chip##_kvd_memory_cost_template_get(void);    \
    uint8_t hal_brx_##chip##_kvd_memory_init_callback(struct hal_brx_backend *backend,              \
                                                      hal_brx_kvd_memory *kvd_mem);                 \
    uint8_t hal_brx_##chip##_kvd_memory_config_callback(                                            \
        struct hal_brx_backend *backend, hal_brx_kvd_memory *kvd_mem, hal_brx_kvd_profile_template *tmpl); \
    uint8_t hal_brx_##chip##_kvd_memory_commit_callback(                                            \
        struct hal_brx_backend *backend, hal_brx_kvd_memory *kvd_mem, hal_brx_kvd_profile_template *tmpl); \
    uint8_t hal_brx_##chip##_kvd_memory_validator_callback(struct hal_brx_backend *backend,         \
                                                           hal_brx_kvd_memory *kvd_mem)

// The argument is pasted into the names and is not macro-expanded first, so give the bare chip
// token: abc declares hal_brx_abc_kvd_profile_ops_set. The last declaration has no semicolon; the
// user supplies it. The value and percent validators take a template row rather than the profile
// record, so they do not fit the validator_cb slot.
#define HAL_BRX_KVD_PROFILE_DECLARE(chip)                                                           \
    void hal_brx_##chip##_kvd_profile_ops_set(hal_brx_kvd_profile_ops *ops);                        \
    hal_brx_kvd_profile_template *hal_brx_##chip##_kvd_profile_templates_get(void);                 \
    uint8_t hal_brx_##chip##_kvd_profile_init_callback(struct hal_brx_backend *backend,             \
                                                       hal_brx_kvd_profile *kvd_prof);              \
    uint8_t hal_brx_##chip##_kvd_profile_config_callback(struct hal_brx_backend *backend, uint32_t type, \
                                                         hal_brx_kvd_profile *kvd_prof);            \
    uint8_t hal_brx_##chip##_kvd_profile_commit_callback(struct hal_brx_backend *backend,           \
                                                         hal_brx_kvd_profile *kvd_prof);            \
    uint8_t hal_brx_##chip##_kvd_profile_validator_callback(struct hal_brx_backend *backend,        \
                                                            hal_brx_kvd_profile *kvd_prof);         \
    uint8_t hal_brx_##chip##_kvd_profile_value_validator(struct hal_brx_backend *backend,           \
                                                         hal_brx_kvd_profile_template *tmpl);       \
    uint8_t hal_brx_##chip##_kvd_profile_percent_validator(struct hal_brx_backend *backend,         \
                                                           hal_brx_kvd_profile_template *tmpl)

// The later chips' KVD: a hash and an atcam-hash partition, with the chip's
// own partition numbers and data getters (declare inside extern "C"; define
// with HAL_BRX_LATER_CHIP_KVD_DATA_EXPORTS at namespace scope).
#define HAL_BRX_LATER_CHIP_KVD_DECLARE(chip, CHIP)                                                  \
    enum hal_brx_##chip##_kvd_memory_type {                                                         \
        HAL_BRX_##CHIP##_KVD_MEMORY_TYPE_HASH = 0,                                                  \
        HAL_BRX_##CHIP##_KVD_MEMORY_TYPE_ATCAM_HASH = 1,                                            \
        HAL_BRX_##CHIP##_KVD_MEMORY_TYPE_MAX = 2,                                                   \
    };                                                                                              \
    HAL_BRX_KVD_MEMORY_DECLARE(chip);                                                               \
    HAL_BRX_KVD_PROFILE_DECLARE(chip);                                                              \
    hal_brx_kvd_memory_data *hal_brx_##chip##_kvd_memory_data_hash_get(hal_brx_kvd_memory *kvd_mem); \
    hal_brx_kvd_memory_data *hal_brx_##chip##_kvd_memory_data_atcam_hash_get(hal_brx_kvd_memory *kvd_mem)

// Both getters return a pointer into the record's own array and check nothing, so kvd_memory_data
// must already point at two or more entries. CHIP must be spelt as in the matching DECLARE, since
// it selects that macro's enumerators. The closing static_assert is always true and is there to
// take the semicolon written after the macro.
#define HAL_BRX_LATER_CHIP_KVD_DATA_EXPORTS(chip, CHIP)                                             \
    extern "C" hal_brx_kvd_memory_data *hal_brx_##chip##_kvd_memory_data_hash_get(hal_brx_kvd_memory *kvd_mem) \
    {                                                                                               \
        return &kvd_mem->kvd_memory_data[HAL_BRX_##CHIP##_KVD_MEMORY_TYPE_HASH];                    \
    }                                                                                               \
    extern "C" hal_brx_kvd_memory_data *hal_brx_##chip##_kvd_memory_data_atcam_hash_get(            \
        hal_brx_kvd_memory *kvd_mem)                                                                \
    {                                                                                               \
        return &kvd_mem->kvd_memory_data[HAL_BRX_##CHIP##_KVD_MEMORY_TYPE_ATCAM_HASH];              \
    }                                                                                               \
    static_assert(true, "")
