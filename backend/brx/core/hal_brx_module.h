// Module framework: the record header every module begins with, the generic
// module operations, the chip hooks, the per-chip module lists and the registry.
// How to add a module: docs/ARCHITECTURE.md, "Adding a module".
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <type_traits>

#include <hash_table.h>

#include "hal_brx_backend.h"
#include "hal_brx_log.h"
#include "hal_brx_status.h"

extern "C" {

// Ties a module type number to one heap record and to the generic code that drives it. The type
// table maps a number to its operations and data blocks, and module_std builds the record, runs
// its init, reinit, deinit and finish steps, and reaches its blocks through the registry. A module
// supplies a traits class; optional members are detected at compile time and fall back to
// defaults. The registry uses these numbers as array indexes, so HAL_BRX_MODULE_TYPE_COUNT must
// stay one above the highest type, and the registry table must exist before a lookup.
enum hal_brx_module_type : uint32_t {
    HAL_BRX_MODULE_LOGGER = 0,
    HAL_BRX_MODULE_RM = 1,
    HAL_BRX_MODULE_PLATFORM = 2,
    HAL_BRX_MODULE_BACKEND = 3,
    HAL_BRX_MODULE_HOST_IFC = 4,
    HAL_BRX_MODULE_PORT = 5,
    HAL_BRX_MODULE_SFP = 6,
    HAL_BRX_MODULE_PTP = 7,
    HAL_BRX_MODULE_BOND = 8,
    HAL_BRX_MODULE_DATAPATH = 9,
    HAL_BRX_MODULE_INTERFACE = 10,
    HAL_BRX_MODULE_L2 = 11,
    HAL_BRX_MODULE_L2MC = 12,
    HAL_BRX_MODULE_L3 = 13,
    HAL_BRX_MODULE_L3MC = 14,
    HAL_BRX_MODULE_NEXTHOP = 15,
    HAL_BRX_MODULE_VPN = 16,
    HAL_BRX_MODULE_ACL = 17,
    HAL_BRX_MODULE_SPAN = 18,
    HAL_BRX_MODULE_LN = 19,
    HAL_BRX_MODULE_STATISTICS = 20,
    HAL_BRX_MODULE_MPLS = 21,
    HAL_BRX_MODULE_GRE = 22,
    HAL_BRX_MODULE_NAT = 23,
    HAL_BRX_MODULE_MC_CONTAINER = 24,
    HAL_BRX_MODULE_TYPE_COUNT = 25,
};

// The common header of every module record ("engine").
struct hal_brx_module {
    // module_std::init reads this to decide whether the module's own pass 1 work runs, but does
    // not change it; the code driving the passes has to keep it up to date.
    uint8_t state;      // 0 created / de-initialised, 1 initialised
    uint16_t index;     // row in the registered module list
    const char *name;   // the list row's name, not copied
    uint32_t type;      // registry key
    void *module_ops;   // the record's operations block, inside the record
    void *mdata;        // the record's data block, inside the record (NULL without data)
};
// The layout is fixed for 8-byte pointers: state at 0, padding at 1, index at 2, padding from 4 to
// 7, name at 8, type at 16, padding from 20 to 23, then the two pointers at 24 and 32, which makes
// 40 bytes. Adding or reordering a field stops the build here.
static_assert(offsetof(hal_brx_module, state) == 0);
static_assert(offsetof(hal_brx_module, index) == 2);
static_assert(offsetof(hal_brx_module, name) == 8);
static_assert(offsetof(hal_brx_module, type) == 16);
static_assert(offsetof(hal_brx_module, module_ops) == 24);
static_assert(offsetof(hal_brx_module, mdata) == 32);
static_assert(sizeof(hal_brx_module) == 40);

// Context of new_cb: only the backend handle.
struct hal_brx_module_new_ctx {
    hal_brx_backend *backend;
};

// Module context of reinit, deinit and finish.
struct hal_brx_module_ctx {
    hal_brx_backend *backend;
    // A successful module_std::finish sets this to NULL after freeing the record, so a caller must
    // not expect its pointer to survive the call.
    hal_brx_module *module;
};

// Context of init_cb. The module's own init code sees all of it, while the chip init hook gets a
// hal_brx_module_handler_arg built from it, without host_arg.
struct hal_brx_module_init_ctx {
    hal_brx_backend *backend;
    hal_brx_module *module;
    uint32_t host_arg;      // the integer argument of ops slot 0, passed through
    uint32_t handler_type;  // the pass: 0, 1 or 2
};

// What a module's init_cb gives its chip init hook.
struct hal_brx_module_handler_arg {
    hal_brx_backend *backend;
    hal_brx_module *module;
    uint32_t handler_type;
};

struct hal_brx_module_print_ctx {
    hal_brx_backend *backend;
    hal_brx_module *module;
    void *out;       // output handle of the state-tree print
    uint32_t word;
    int32_t indent;
    uint64_t *total; // running byte total of the table read, or NULL
};

// Hooks report success with exactly 1. The standard functions treat any other value as a failure,
// so a hook that returns a count or a flag such as 2 stops the step.
typedef uint8_t (*hal_brx_module_init_hook_fn)(hal_brx_module_handler_arg *arg);
typedef uint8_t (*hal_brx_module_step_hook_fn)(hal_brx_module_ctx *ctx);
typedef void (*hal_brx_module_print_hook_fn)(hal_brx_module_print_ctx *ctx);

// Slots 0..4 of every operations block; filled by the list row's chip hook setter.
struct hal_brx_module_chip_ops {
    hal_brx_module_init_hook_fn init_hook;
    hal_brx_module_step_hook_fn reinit_hook;
    hal_brx_module_step_hook_fn deinit_hook;
    hal_brx_module_step_hook_fn finish_hook;
    hal_brx_module_print_hook_fn print_hook;
};
// Five pointers and nothing else: an added slot must be matched here, and it shifts the members
// that follow the hooks in the larger operations blocks.
static_assert(sizeof(hal_brx_module_chip_ops) == 5 * sizeof(void *));

// The six generic operations of a module; filled on the caller's stack, never stored.
struct hal_brx_platform_module_ops {
    hal_brx_module *(*new_cb)(hal_brx_module_new_ctx *ctx);
    uint8_t (*init_cb)(hal_brx_module_init_ctx *ctx);
    uint8_t (*reinit_cb)(hal_brx_module_ctx *ctx);
    uint8_t (*deinit_cb)(hal_brx_module_ctx *ctx);
    uint8_t (*finish_cb)(hal_brx_module_ctx *ctx);
    void (*print_cb)(hal_brx_module_print_ctx *ctx);
};
static_assert(sizeof(hal_brx_platform_module_ops) == 6 * sizeof(void *));

// A chip setter receives just the leading hook part of an operations block. Slots it leaves alone
// stay NULL from the zero-filled record, and a NULL hook counts as success.
typedef void (*hal_brx_chip_ops_set_fn)(hal_brx_module_chip_ops *mops);
// The setter made by HAL_BRX_MODULE_DEFINE assigns the whole structure, so anything stored in it
// beforehand is lost.
typedef void (*hal_brx_platform_module_ops_set_fn)(hal_brx_platform_module_ops *ops);

// One row of a chip's module list (static, never written).
struct hal_brx_platform_module_entry {
    const char *name;
    uint32_t type;
    hal_brx_chip_ops_set_fn chip_ops_set_cb;                        // may be NULL
    hal_brx_platform_module_ops_set_fn platform_module_ops_set_cb;  // always set
};

// A chip's rows with their number. The order matters to the undo of a failed creation, which walks
// the rows from the last to the first.
struct hal_brx_platform_module_list {
    const hal_brx_platform_module_entry *platform_module_list;
    uint32_t count;
};

// Registry (keyed by module type; constant-time lookup).
hal_brx_module *hal_brx_module_get(uint32_t type);
// The three lookups below go through hal_brx_module_get, so they abort when the registry table has
// not been created, and treat a type of 25 or more as not registered.
void *hal_brx_module_ops_get(uint32_t type);
// NULL has two meanings here: no record of that type is registered, or the record has no data
// block.
void *hal_brx_module_data_get(uint32_t type);
uint8_t hal_brx_module_is_registered(uint32_t type);
// Adds to the table first and fills the lookup array after that succeeded, so a refused record is
// not found by a lookup. Returns 0 for a type outside the enum range or when the table refuses the
// record.
HAL_BRX_NODISCARD uint8_t hal_brx_module_set(hal_brx_module *module);
// Removes the record from the table and the array but does not free it. It reads module->type, so
// it must run before the finish step releases the record.
HAL_BRX_NODISCARD uint8_t hal_brx_module_unset(hal_brx_module *module);

// Dispatchers to a record's chip hooks (1 when the record has no such hook).
HAL_BRX_NODISCARD uint8_t hal_brx_module_init(hal_brx_module_handler_arg *arg);
// The hook's own result is handed back unchanged and nothing is logged; the module's own steps are
// not run either, unlike with module_std::reinit. The same holds for deinit and finish below.
HAL_BRX_NODISCARD uint8_t hal_brx_module_reinit(hal_brx_module_ctx *ctx);
HAL_BRX_NODISCARD uint8_t hal_brx_module_deinit(hal_brx_module_ctx *ctx);
HAL_BRX_NODISCARD uint8_t hal_brx_module_finish(hal_brx_module_ctx *ctx);

// Services of the standard module functions (also usable by any module code).
// Zero-filled allocation; logs "CRIT calloc returned NULL" and aborts when memory runs out.
void *hal_brx_module_calloc(size_t size, const char *file, int line);
// A broken invariant: debug capture, then abort.
[[noreturn]] void hal_brx_module_fatal(const char *what, const char *file, int line);

} // extern "C"

// The text of the condition becomes the message. The do/while form makes the macro a single
// statement, so it can stand in an if with an else. The condition is tested in every build.
#define HAL_BRX_MODULE_FATAL_IF(cond) \
    do { if (cond) hal_brx_module_fatal(#cond, __FILE__, __LINE__); } while (0)

// The operations and data blocks of the module records, forward-declared for
// the type table (each is defined in its module's header).
extern "C" {
// Pointers to these incomplete types are enough for the type table and the accessors; code that
// reads a member or builds a record needs the module's own header as well.
struct hal_brx_rm_module_ops;
struct hal_brx_rm_data;
struct hal_brx_platform_module_ops_block;
// The name hal_brx_platform_module_ops already belongs to the six generic operations, so the
// PLATFORM module's block is a different type, reached under this alias.
typedef struct hal_brx_platform_module_ops_block hal_brx_plat_module_ops;
struct hal_brx_platform_module_data;
struct hal_brx_backend_module_ops;
struct hal_brx_host_ifc_module_ops;
struct hal_brx_port_module_ops;
struct hal_brx_port_module_data;
struct hal_brx_datapath_module_ops;
struct hal_brx_datapath_module_data;
struct hal_brx_if_module_ops;
struct hal_brx_if_mdata;
struct hal_brx_l3_module_data;
struct hal_brx_nexthop_module_ops;
struct hal_brx_nexthop_module_data;
struct hal_brx_vpn_module_ops;
struct hal_brx_vpn_module_data;
struct hal_brx_gre_module_data;
struct hal_brx_stat_module_data;
struct hal_brx_ln_module_data;
struct hal_brx_ptp_module_data;
struct hal_brx_sfp_module_data;
struct hal_brx_l2_module_ops;
struct hal_brx_l2_module_data;
struct hal_brx_acl_module_ops;
struct hal_brx_bond_module_data;
struct hal_brx_acl_module_data;
struct hal_brx_span_module_data;
struct hal_brx_l3mc_module_data;
struct hal_brx_l2mc_module_data;
struct hal_brx_mpls_module_ops;
struct hal_brx_mpls_module_data;
struct hal_brx_mc_container_module_data;
struct hal_brx_nat_module_data;
}

namespace hal_brx {

// The type table: each module type's operations block and data block (void:
// the record has none).
template <uint32_t Type>
struct module_types;

// Makes one row of the table as a specialisation holding two aliases. The primary template has no
// definition, so using a type number without a row fails to compile. The semicolon comes from the
// place of use.
#define HAL_BRX_MODULE_TYPES(module_type, ops_t, data_t) \
    template <>                                           \
    struct module_types<module_type> {                    \
        using ops = ops_t;                                \
        using data = data_t;                              \
    }

// The operations block is just the five chip hooks, and void means that mdata stays NULL and that
// data_of for this type does not compile.
HAL_BRX_MODULE_TYPES(HAL_BRX_MODULE_LOGGER, hal_brx_module_chip_ops, void);
HAL_BRX_MODULE_TYPES(HAL_BRX_MODULE_RM, hal_brx_rm_module_ops, hal_brx_rm_data);
HAL_BRX_MODULE_TYPES(HAL_BRX_MODULE_PLATFORM, hal_brx_plat_module_ops, hal_brx_platform_module_data);
HAL_BRX_MODULE_TYPES(HAL_BRX_MODULE_BACKEND, hal_brx_backend_module_ops, void);
HAL_BRX_MODULE_TYPES(HAL_BRX_MODULE_HOST_IFC, hal_brx_host_ifc_module_ops, void);
HAL_BRX_MODULE_TYPES(HAL_BRX_MODULE_PORT, hal_brx_port_module_ops, hal_brx_port_module_data);
HAL_BRX_MODULE_TYPES(HAL_BRX_MODULE_SFP, hal_brx_module_chip_ops, hal_brx_sfp_module_data);
HAL_BRX_MODULE_TYPES(HAL_BRX_MODULE_PTP, hal_brx_module_chip_ops, hal_brx_ptp_module_data);
HAL_BRX_MODULE_TYPES(HAL_BRX_MODULE_BOND, hal_brx_module_chip_ops, hal_brx_bond_module_data);
HAL_BRX_MODULE_TYPES(HAL_BRX_MODULE_DATAPATH, hal_brx_datapath_module_ops, hal_brx_datapath_module_data);
HAL_BRX_MODULE_TYPES(HAL_BRX_MODULE_INTERFACE, hal_brx_if_module_ops, hal_brx_if_mdata);
HAL_BRX_MODULE_TYPES(HAL_BRX_MODULE_L2, hal_brx_l2_module_ops, hal_brx_l2_module_data);
HAL_BRX_MODULE_TYPES(HAL_BRX_MODULE_L2MC, hal_brx_module_chip_ops, hal_brx_l2mc_module_data);
HAL_BRX_MODULE_TYPES(HAL_BRX_MODULE_L3, hal_brx_module_chip_ops, hal_brx_l3_module_data);
HAL_BRX_MODULE_TYPES(HAL_BRX_MODULE_L3MC, hal_brx_module_chip_ops, hal_brx_l3mc_module_data);
HAL_BRX_MODULE_TYPES(HAL_BRX_MODULE_NEXTHOP, hal_brx_nexthop_module_ops, hal_brx_nexthop_module_data);
HAL_BRX_MODULE_TYPES(HAL_BRX_MODULE_VPN, hal_brx_vpn_module_ops, hal_brx_vpn_module_data);
HAL_BRX_MODULE_TYPES(HAL_BRX_MODULE_ACL, hal_brx_acl_module_ops, hal_brx_acl_module_data);
HAL_BRX_MODULE_TYPES(HAL_BRX_MODULE_SPAN, hal_brx_module_chip_ops, hal_brx_span_module_data);
HAL_BRX_MODULE_TYPES(HAL_BRX_MODULE_LN, hal_brx_module_chip_ops, hal_brx_ln_module_data);
HAL_BRX_MODULE_TYPES(HAL_BRX_MODULE_STATISTICS, hal_brx_module_chip_ops, hal_brx_stat_module_data);
HAL_BRX_MODULE_TYPES(HAL_BRX_MODULE_MPLS, hal_brx_mpls_module_ops, hal_brx_mpls_module_data);
HAL_BRX_MODULE_TYPES(HAL_BRX_MODULE_GRE, hal_brx_module_chip_ops, hal_brx_gre_module_data);
HAL_BRX_MODULE_TYPES(HAL_BRX_MODULE_NAT, hal_brx_module_chip_ops, hal_brx_nat_module_data);
HAL_BRX_MODULE_TYPES(HAL_BRX_MODULE_MC_CONTAINER, hal_brx_module_chip_ops,
                      hal_brx_mc_container_module_data);

// Shorthand for a row of the type table; for example module_ops_t<HAL_BRX_MODULE_PORT> is
// hal_brx_port_module_ops.
template <uint32_t Type>
using module_ops_t = typename module_types<Type>::ops;
template <uint32_t Type>
using module_data_t = typename module_types<Type>::data;

// Slots 0..4 (the chip hooks) of any record: every operations block begins
// with them.
inline hal_brx_module_chip_ops *chip_ops_of(hal_brx_module *module)
{
    // The cast from void pointer is right only because the hooks sit at offset 0 of the operations
    // block, which module_std checks at compile time for its modules. A NULL record gives NULL.
    return module ? static_cast<hal_brx_module_chip_ops *>(module->module_ops) : nullptr;
}

// The operations block of a record of module type Type; NULL without a
// record.  A record of another type is a broken invariant.
template <uint32_t Type>
module_ops_t<Type> *ops_of(hal_brx_module *module)
{
    // The NULL test has to come first, since the type check below reads the record.
    if (!module)
        return nullptr;
    // The cast that follows cannot detect a wrong type. Asking for PORT, type 5, with an L2
    // record, type 11, aborts here instead of reading one block through the layout of another.
    HAL_BRX_MODULE_FATAL_IF(module->type != Type);
    return static_cast<module_ops_t<Type> *>(module->module_ops);
}

// The data block of a record of module type Type (see ops_of).
template <uint32_t Type>
module_data_t<Type> *data_of(hal_brx_module *module)
{
    // Asking for the data of a type whose row says void is a build error, so a NULL result at run
    // time means there was no record or its mdata was not set.
    static_assert(!std::is_void_v<module_data_t<Type>>, "this module type has no data block");
    if (!module)
        return nullptr;
    HAL_BRX_MODULE_FATAL_IF(module->type != Type);
    return static_cast<module_data_t<Type> *>(module->mdata);
}

// The blocks of the registered record of module type Type; NULL without one.
template <uint32_t Type>
module_ops_t<Type> *ops_of()
{
    // The lookup aborts if the registry table does not exist yet; with a table but no such record
    // it gives NULL, which the call passes through.
    return ops_of<Type>(hal_brx_module_get(Type));
}
template <uint32_t Type>
module_data_t<Type> *data_of()
{
    // The same two outcomes as for ops_of without an argument: an abort without a registry table,
    // NULL without a registered record.
    return data_of<Type>(hal_brx_module_get(Type));
}

} // namespace hal_brx

namespace hal_brx {

// Builds a bit mask of init passes, with bit n standing for pass n. passes(1) is 2, passes(0, 1,
// 2) is 1 + 2 + 4 = 7, and passes() is 0. A pass number must be below 32.
template <typename... P>
constexpr unsigned passes(P... p)
{
    // The leading 0u gives the fold a value when the list is empty.
    return (0u | ... | (1u << p));
}

// One allocation holds header, operations and data. The header must stay the first member, because
// finish turns the header pointer back into a record pointer in order to free it.
template <class Ops, class Data>
struct module_record {
    hal_brx_module hdr;
    Ops mops;
    Data mdata;
};
// A member of type void cannot be declared, so a module without data gets a record that ends after
// its operations.
template <class Ops>
struct module_record<Ops, void> {
    hal_brx_module hdr;
    Ops mops;
};

// The standard functions of a module, from its traits M (see the top of this file).
template <class M>
struct module_std {
    using ops_t = typename M::ops;
    using data_t = typename M::data;
    using record_t = module_record<ops_t, data_t>;
    static constexpr bool has_data = !std::is_void_v<data_t>;

    // create neither constructs nor destroys the operations block; it relies on zero-filled memory
    // being a valid one. A member with a constructor, such as a container, would break that and is
    // refused here.
    static_assert(std::is_standard_layout_v<ops_t> && std::is_trivial_v<ops_t>,
                  "an operations block is a plain record");

    // Accepts an operations block that is the hook structure itself, or one whose member chip has
    // that type and sits at offset 0. This is what makes the cast in chip_ops_of valid.
    static constexpr bool chip_slots_first()
    {
        if constexpr (std::is_same_v<ops_t, hal_brx_module_chip_ops>)
            return true;
        else if constexpr (requires { ops_t::chip; })
            return std::is_same_v<decltype(ops_t::chip), hal_brx_module_chip_ops> && offsetof(ops_t, chip) == 0;
        else
            return false;
    }
    static_assert(chip_slots_first(), "an operations block begins with the chip hooks (member chip)");

    // Traits can set table_types to false to use blocks that differ from their row in the type
    // table; without that member the comparison below is enforced.
    static constexpr bool table_types()
    {
        if constexpr (requires { M::table_types; })
            return M::table_types;
        else
            return true;
    }
    // Keeps the traits and the table in step: ops_of and data_of cast by the table, while the
    // record is laid out by the traits. M::type needs a row even when the comparison is switched
    // off.
    static_assert(!table_types() || (std::is_same_v<ops_t, module_ops_t<M::type>> &&
                                     std::is_same_v<data_t, module_data_t<M::type>>),
                  "the module's ops and data differ from its row of the type table");

    // Mask of the passes in which the module's own init code runs. The default, passes(1), is 2.
    // For pass 1 init uses this mask just for own_init_after, as own_init goes by the record's
    // state there.
    static constexpr unsigned own_passes()
    {
        if constexpr (requires { M::own_passes; })
            return M::own_passes;
        else
            return passes(1);
    }
    // The word used in the allocation message, for a module whose engine is called something else
    // there than M::word.
    static constexpr const char *alloc_word()
    {
        if constexpr (requires { M::alloc_word; })
            return M::alloc_word;
        else
            return M::word;
    }

    static hal_brx_module_chip_ops *chip_ops(hal_brx_module *module) { return chip_ops_of(module); }

    // Builds a record but does not register it. The zero fill leaves state at 0, the chip hooks
    // NULL, and index and name unset for the caller to fill in.
    static hal_brx_module *create(hal_brx_module_new_ctx *)
    {
        // Runs ahead of the allocation and has no record to work on; a result, if it has one, is
        // ignored.
        if constexpr (requires { M::own_new(); })
            M::own_new();
        auto *rec = static_cast<record_t *>(hal_brx_module_calloc(sizeof(record_t), __FILE__, __LINE__));
        if (!rec) {
            HAL_BRX_ERR("ERR Failed to allocate %s engine", alloc_word());
            return nullptr;
        }
        rec->hdr.type = M::type;
        // Both block pointers point into this same allocation, so a record must not be copied or
        // moved to another address.
        rec->hdr.module_ops = &rec->mops;
        if constexpr (has_data) {
            // Zero bytes are enough for a plain data block, but one with a constructor or member
            // initialisers has to be constructed in place before use. finish runs the matching
            // destructor.
            if constexpr (!std::is_trivially_default_constructible_v<data_t>)
                ::new (static_cast<void *>(&rec->mdata)) data_t();
            rec->hdr.mdata = &rec->mdata;
        }
        // The header is the first member, so this is also the address that finish later gives to
        // free.
        return &rec->hdr;
    }

    // Runs up to three stages for the pass in ctx: the module's own_init, the chip's init hook,
    // then own_init_after. The first stage that fails ends the pass with 0, and the later ones do
    // not run. The record must exist when the hook stage is reached.
    HAL_BRX_NODISCARD static uint8_t init(hal_brx_module_init_ctx *ctx)
    {
        hal_brx_module *module = ctx->module;
        const uint32_t pass = ctx->handler_type;
        // Shifting by 32 or more would be undefined, so such a pass gets an empty bit that matches
        // no mask: pass 2 gives 4, pass 40 gives 0.
        const unsigned bit = pass < 32 ? 1u << pass : 0u;
        if constexpr (requires { M::own_init(ctx); }) {
            // In pass 1 the state decides, so a module that is already initialised is not set up
            // twice. Other passes go by the mask: with the default of 2, pass 0 (bit 1) and pass 2
            // (bit 4) skip own_init.
            const bool run = pass == 1 ? module->state != 1 : (own_passes() & bit) != 0;
            if (run && M::own_init(ctx) != 1)
                return 0;
        }
        // hook_passes has no default, so the traits must define it. With a mask of 7 the hook is
        // called in passes 0, 1 and 2, whatever the record's state is.
        if (M::hook_passes & bit) {
            hal_brx_module_chip_ops *chip = chip_ops(module);
            if (chip->init_hook) {
                // The argument lives on this stack frame, so a hook must copy what it wants to
                // keep instead of storing the pointer.
                hal_brx_module_handler_arg arg{ctx->backend, module, pass};
                if (chip->init_hook(&arg) != 1) {
                    HAL_BRX_ERR("ERR Failed to initialise platform %s module", M::word);
                    return 0;
                }
            }
        }
        // Goes by the mask alone, also in pass 1. With the default mask and a record in state 1,
        // own_init is skipped while this part still runs.
        if constexpr (requires { M::own_init_after(ctx); })
            if ((own_passes() & bit) && M::own_init_after(ctx) != 1)
                return 0;
        return 1;
    }

    // Calls one optional chip hook. A NULL hook is a success, so a chip can leave out steps it
    // does not need; the verb serves just the log message.
    HAL_BRX_NODISCARD static uint8_t step(hal_brx_module_ctx *ctx, hal_brx_module_step_hook_fn hook, const char *verb)
    {
        if (hook && hook(ctx) != 1) {
            HAL_BRX_ERR("ERR Failed to %s platform %s module", verb, M::word);
            return 0;
        }
        return 1;
    }

    // Order: the module's own part, the chip hook, then the optional own_reinit_after, whose
    // result becomes the result of the step. A failure in an earlier part skips the rest.
    HAL_BRX_NODISCARD static uint8_t reinit(hal_brx_module_ctx *ctx)
    {
        if constexpr (requires { M::own_reinit(ctx); })
            if (M::own_reinit(ctx) != 1)
                return 0;
        if (!step(ctx, chip_ops(ctx->module)->reinit_hook, "reinitialise"))
            return 0;
        if constexpr (requires { M::own_reinit_after(ctx); })
            return M::own_reinit_after(ctx);
        return 1;
    }

    // Same order as reinit, so the module's own part still finds the chip side up, and
    // own_deinit_after runs once the chip hook has succeeded. The record stays allocated.
    HAL_BRX_NODISCARD static uint8_t deinit(hal_brx_module_ctx *ctx)
    {
        if constexpr (requires { M::own_deinit(ctx); })
            if (M::own_deinit(ctx) != 1)
                return 0;
        if (!step(ctx, chip_ops(ctx->module)->deinit_hook, "deinitialise"))
            return 0;
        if constexpr (requires { M::own_deinit_after(ctx); })
            return M::own_deinit_after(ctx);
        return 1;
    }

    // Until the chip hook has succeeded a failure returns 0 with the record still allocated and
    // ctx->module unchanged. After that point nothing can fail and the record is released.
    HAL_BRX_NODISCARD static uint8_t finish(hal_brx_module_ctx *ctx)
    {
        if constexpr (requires { M::own_finish(ctx); })
            if (M::own_finish(ctx) != 1)
                return 0;
        if (!step(ctx, chip_ops(ctx->module)->finish_hook, "destroy"))
            return 0;
        // Has no result to check. It runs before the destructor and the free, so it can still use
        // the data block to release what that block points to.
        if constexpr (requires { M::own_free(ctx); })
            M::own_free(ctx);
        auto *rec = reinterpret_cast<record_t *>(ctx->module);
        // free does not run destructors, so a data block that owns resources is destroyed
        // explicitly first.
        if constexpr (has_data && !std::is_trivially_destructible_v<data_t>)
            rec->mdata.~data_t();
        // The record came from a calloc-style allocation, so it goes back through free and not
        // delete.
        std::free(rec);
        ctx->module = nullptr;
        return 1;
    }

    // A module without own_print prints nothing, which lets print_cb be set for every module that
    // uses the standard functions.
    static void print(hal_brx_module_print_ctx *ctx)
    {
        if constexpr (requires { M::own_print(ctx); })
            M::own_print(ctx);
        else
            (void)ctx;
    }

    // A quiet lookup: a missing record gives NULL without calling M::missing.
    static hal_brx_module *engine()
    {
        return hal_brx_module_get(M::type);
    }

    // Gives the traits a say when the record is absent. A missing() that does not return, as in
    // the PLATFORM traits, means callers get a valid record; without one they get NULL.
    static hal_brx_module *engine_or_missing()
    {
        hal_brx_module *module = hal_brx_module_get(M::type);
        if (!module) {
            if constexpr (requires { M::missing(); })
                M::missing();
        }
        return module;
    }

    // The record's blocks, checked against its type.
    static ops_t *ops(hal_brx_module *module)
    {
        if (!module)
            return nullptr;
        // Guards the cast below, for instance when a caller passes the record of another module.
        HAL_BRX_MODULE_FATAL_IF(module->type != M::type);
        return static_cast<ops_t *>(module->module_ops);
    }

    // Looks the record up in the registry, so the result can be NULL only for a module whose
    // missing() is absent or returns.
    static ops_t *ops() { return ops(engine_or_missing()); }

    // The return type is deduced because a module without data has no type to point at; it gets a
    // void pointer that is NULL.
    static auto *data()
    {
        if constexpr (has_data) {
            hal_brx_module *module = engine_or_missing();
            if (!module)
                return static_cast<data_t *>(nullptr);
            HAL_BRX_MODULE_FATAL_IF(module->type != M::type);
            return static_cast<data_t *>(module->mdata);
        } else {
            (void)engine_or_missing();
            // The lookup above is still made, so M::missing is called for an absent record even
            // when there is no data to return.
            return static_cast<void *>(nullptr);
        }
    }
};

} // namespace hal_brx

// Declarations of a module's standard functions; use inside extern "C".
#define HAL_BRX_MODULE_DECLARE(m, e, ops_t, data_t)                                  \
    hal_brx_module *hal_brx_##m##_module_new(hal_brx_module_new_ctx *ctx);          \
    uint8_t hal_brx_##m##_module_init(hal_brx_module_init_ctx *ctx);                \
    uint8_t hal_brx_##m##_module_reinit(hal_brx_module_ctx *ctx);                   \
    uint8_t hal_brx_##m##_module_deinit(hal_brx_module_ctx *ctx);                   \
    uint8_t hal_brx_##m##_module_finish(hal_brx_module_ctx *ctx);                   \
    void hal_brx_##m##_module_print(hal_brx_module_print_ctx *ctx);                 \
    hal_brx_module *hal_brx_##e##_engine_get(hal_brx_backend *backend);             \
    ops_t *hal_brx_##m##_module_ops_get(hal_brx_backend *backend);                  \
    data_t *hal_brx_##m##_module_data_get(hal_brx_backend *backend);                \
    void hal_brx_##m##_platform_module_ops_set(hal_brx_platform_module_ops *ops)

// Definitions of a module's standard functions from its traits; use at namespace scope.
#define HAL_BRX_MODULE_DEFINE(m, e, traits)                                                              \
    extern "C" {                                                                                         \
    hal_brx_module *hal_brx_##m##_module_new(hal_brx_module_new_ctx *ctx)                               \
    {                                                                                                    \
        return hal_brx::module_std<traits>::create(ctx);                                                 \
    }                                                                                                    \
    uint8_t hal_brx_##m##_module_init(hal_brx_module_init_ctx *ctx)                                     \
    {                                                                                                    \
        return hal_brx::module_std<traits>::init(ctx);                                                   \
    }                                                                                                    \
    uint8_t hal_brx_##m##_module_reinit(hal_brx_module_ctx *ctx)                                        \
    {                                                                                                    \
        return hal_brx::module_std<traits>::reinit(ctx);                                                 \
    }                                                                                                    \
    uint8_t hal_brx_##m##_module_deinit(hal_brx_module_ctx *ctx)                                        \
    {                                                                                                    \
        return hal_brx::module_std<traits>::deinit(ctx);                                                 \
    }                                                                                                    \
    uint8_t hal_brx_##m##_module_finish(hal_brx_module_ctx *ctx)                                        \
    {                                                                                                    \
        return hal_brx::module_std<traits>::finish(ctx);                                                 \
    }                                                                                                    \
    void hal_brx_##m##_module_print(hal_brx_module_print_ctx *ctx)                                      \
    {                                                                                                    \
        hal_brx::module_std<traits>::print(ctx);                                                         \
    }                                                                                                    \
    hal_brx_module *hal_brx_##e##_engine_get(hal_brx_backend *)                                         \
    {                                                                                                    \
        return hal_brx::module_std<traits>::engine();                                                    \
    }                                                                                                    \
    hal_brx::module_std<traits>::ops_t *hal_brx_##m##_module_ops_get(hal_brx_backend *)                 \
    {                                                                                                    \
        return hal_brx::module_std<traits>::ops();                                                       \
    }                                                                                                    \
    auto hal_brx_##m##_module_data_get(hal_brx_backend *)->decltype(hal_brx::module_std<traits>::data()) \
    {                                                                                                    \
        return hal_brx::module_std<traits>::data();                                                      \
    }                                                                                                    \
    void hal_brx_##m##_platform_module_ops_set(hal_brx_platform_module_ops *ops)                        \
    {                                                                                                    \
        *ops = {hal_brx_##m##_module_new,    hal_brx_##m##_module_init,   hal_brx_##m##_module_reinit,  \
                hal_brx_##m##_module_deinit, hal_brx_##m##_module_finish, hal_brx_##m##_module_print};  \
    }                                                                                                    \
    }                                                                                                    \
    static_assert(true, "")

extern "C" {

// The registry table (NULL before the create walk made it).
hash_table_t *hal_brx_module_ht_get(void);
// Creates the registry table once; 1 when it exists afterwards.
HAL_BRX_NODISCARD uint8_t hal_brx_module_ht_create(void);

} // extern "C"
