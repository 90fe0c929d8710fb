// The backend handle and the 319-slot operations table the daemon calls through.
//
// Filling a slot: give the slot its row (number, name, function type and
// contract) in the slot header of its area, hal_brx_backend_slots_<area>.h
// (the area of the module whose source defines the function), define the
// function with C linkage in that source file, include the area's slot header
// there and name the function once, at namespace scope:
//
//     HAL_BRX_BACKEND_OPS_SLOT(hal_brx_route_add);
//
// The slot number is found from the function's name at compile time; a name
// that is no slot of the table, a slot whose row is not in sight (no row, or
// its area's slot header not included), or a function of another type than
// its row does not compile.  Names that stand in two slots
// (hal_brx_vlan_dump_all, hal_brx_stat_dump) fill both; both rows stand in
// one area.  The table is complete once the library is loaded; a slot nobody
// filled stays NULL.
//
// Calling a slot: hal_brx::backend_slot<hal_brx::slot::route_add>(handle)
// gives the slot's function with its row's type (NULL when empty); the
// caller includes the slot's area header, whose rows also name the slots.
//
// A file includes only the area headers of the slots it fills or calls, so a
// new row rebuilds its own area's files and not every user of this header.
// hal_brx_backend_slots.h gathers every area: one translation unit of the
// library (hal_brx_backend_slots.cpp) sees all rows at once, so a slot given
// a row in two areas does not compile, and the daemon side and the tests of
// the whole table include it too.
//
// Every slot is called as slot(handle, ...) with the handle the daemon got
// from hal_brx_enum_backends; every slot is called from the daemon's one
// thread.  "1/0" results are one-byte booleans: 1 done, 0 failed (the failure
// is logged by the slot itself).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>

#include "hal_brx_status.h"

extern "C" {

struct hal_brx_backend;

// What a slot stores; its own type is its row's (hal_brx_backend_slots_<area>.h).
typedef void (*hal_brx_ops_fn)(void);

#define HAL_BRX_BACKEND_OPS_COUNT 319
#define HAL_BRX_BACKEND_OPS_DATAPATH_SLOT 189
#define HAL_BRX_BACKEND_OPS_PORT_SLOT 190
// What slots 189 and 190 hold until the BACKEND module's pass 1.
#define HAL_BRX_BACKEND_OPS_UNSET_MARK ((uintptr_t)0xdeadfeedu)

struct hal_brx_backend_ops {
    hal_brx_ops_fn slot[HAL_BRX_BACKEND_OPS_COUNT];
};
typedef struct hal_brx_backend_ops hal_brx_backend_ops_t;
static_assert(sizeof(hal_brx_backend_ops_t) == HAL_BRX_BACKEND_OPS_COUNT * sizeof(void *));

struct hal_brx_backend {
    hal_brx_backend_ops_t *backend_ops;
    void *unused1;
    void *sh_backend_ops; // the 14 operations of the layer shared by all backends
    void *sh_datapath_state; // the shared datapath layer's state block (hal_sh_datapath_state)
    struct hal_brx_backend *self;
    void *unused5;
};
typedef struct hal_brx_backend hal_brx_backend_t;
static_assert(sizeof(hal_brx_backend) == 6 * sizeof(void *));
static_assert(offsetof(hal_brx_backend, backend_ops) == 0);
static_assert(offsetof(hal_brx_backend, sh_backend_ops) == 2 * sizeof(void *));
static_assert(offsetof(hal_brx_backend, sh_datapath_state) == 3 * sizeof(void *));
static_assert(offsetof(hal_brx_backend, self) == 4 * sizeof(void *));

// The one operations table, shared by every handle.
extern hal_brx_backend_ops_t hal_brx_backend_ops;

// Size of one host port record (the daemon's hal_swp_port).
#define HAL_BRX_HOST_PORT_RECORD_SIZE 88

// Host callbacks registered through slots 36, 37 and 150.
typedef void (*hal_brx_host_cb_fn)(void);

HAL_BRX_NODISCARD uint8_t hal_brx_enum_backends(int32_t *found, hal_brx_backend **handle, int arg, uint8_t flag,
                              void **ports);
int hal_brx_num_backends_get(void);
hal_brx_backend *hal_brx_backend_get(void);

HAL_BRX_NODISCARD uint8_t hal_brx_backend_init(hal_brx_backend *handle, int32_t host_arg);
HAL_BRX_NODISCARD uint8_t hal_brx_backend_reinit(hal_brx_backend *handle);
HAL_BRX_NODISCARD uint8_t hal_brx_backend_deinit(hal_brx_backend *handle);
void hal_brx_backend_fini(hal_brx_backend *handle);

void hal_brx_rx_cb_register(hal_brx_backend *handle, hal_brx_host_cb_fn cb);
void hal_brx_tx_done_cb_register(hal_brx_backend *handle, hal_brx_host_cb_fn cb);
void hal_brx_restart_cb_register(hal_brx_backend *handle, hal_brx_host_cb_fn cb);

uint8_t hal_brx_is_dscp_pcp_combination_supported(hal_brx_backend *handle);
uint8_t hal_brx_need_per_link_route_cleanup(hal_brx_backend *handle);

hal_brx_backend_ops_t *hal_brx_backend_ops_init(hal_brx_backend *handle);

// Name of the function a slot holds ("" for 189 and 190); NULL past the end.
const char *hal_brx_backend_ops_slot_name(uint32_t slot);

// Fills every slot named `name` with `fn`; returns how many slots it filled.
uint32_t hal_brx_backend_ops_slot_fill(const char *name, hal_brx_ops_fn fn);

} // extern "C"

namespace hal_brx {

// Slot names in table order; 189 and 190 have none.
inline constexpr std::string_view backend_ops_slot_names[HAL_BRX_BACKEND_OPS_COUNT] = {
#include "hal_brx_backend_ops_names.inc"
};

consteval int backend_ops_slot_of(std::string_view name)
{
    for (int i = 0; i < HAL_BRX_BACKEND_OPS_COUNT; ++i)
        if (!name.empty() && backend_ops_slot_names[i] == name)
            return i;
    return -1;
}

struct backend_ops_slot_filler {
    backend_ops_slot_filler(const char *name, hal_brx_ops_fn fn) { hal_brx_backend_ops_slot_fill(name, fn); }
};

// The second slot of a name that stands in two, or -1.
consteval int backend_ops_second_slot_of(std::string_view name)
{
    const int first = backend_ops_slot_of(name);
    for (int i = first + 1; first >= 0 && i < HAL_BRX_BACKEND_OPS_COUNT; ++i)
        if (backend_ops_slot_names[i] == name)
            return i;
    return -1;
}

} // namespace hal_brx

extern "C" {
struct hal_brx_port_ops;
struct hal_brx_datapath_ops;
}

namespace hal_brx {

// Primary template: a slot without a row in sight is not built.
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

// One row (in an area's slot header): the slot number, the name of the
// operation without its "hal_brx_" prefix (checked against the name table)
// and the function's type.  The row also names the slot: hal_brx::slot::<op>
// is its number, so callers write backend_slot<slot::route_add>(handle).
#define HAL_BRX_BACKEND_SLOT_ROW(n, op, ...)                                                         \
    HAL_BRX_BACKEND_SLOT_ROW_NAMED(n, op, op, __VA_ARGS__);                                          \
    static_assert(hal_brx::backend_ops_slot_names[n] == "hal_brx_" #op, "slot " #n " is not named hal_brx_" #op)
// The second slot of a name that stands in two (93, 105): named <op>_second.
#define HAL_BRX_BACKEND_SLOT_ROW_SECOND(n, op, ...)                                                  \
    HAL_BRX_BACKEND_SLOT_ROW_NAMED(n, op##_second, op, __VA_ARGS__);                                 \
    static_assert(hal_brx::backend_ops_second_slot_of("hal_brx_" #op) == n,                          \
                  "slot " #n " is not the second slot named hal_brx_" #op)
#define HAL_BRX_BACKEND_SLOT_ROW_NAMED(n, slot_name, op, ...)                                        \
    namespace hal_brx::slot {                                                                        \
    inline constexpr int slot_name = n;                                                              \
    }                                                                                                \
    template <>                                                                                      \
    struct hal_brx::backend_slot_row<n> {                                                            \
        static constexpr bool built = true;                                                          \
        static constexpr std::string_view name = "hal_brx_" #op;                                     \
        using fn = __VA_ARGS__;                                                                      \
        static_assert(std::is_pointer_v<fn> && std::is_function_v<std::remove_pointer_t<fn>>,        \
                      "a slot holds a function pointer");                                            \
    }

namespace hal_brx {

// Whether a function of type F may fill slot N (any F for "no slot": N < 0).
template <class F, int N>
consteval bool backend_slot_takes()
{
    if constexpr (N < 0)
        return true;
    else if constexpr (!backend_slot_row<N>::built)
        return false;
    else
        return std::is_same_v<F, typename backend_slot_row<N>::fn>;
}

// Whether the rows of slot N and, for a name that stands in two slots, of
// its second slot M (-1: none) are in sight.
template <int N, int M>
consteval bool backend_slot_rows_in_sight()
{
    if constexpr (M < 0)
        return backend_slot_row<N>::built;
    else
        return backend_slot_row<N>::built && backend_slot_row<M>::built;
}

template <int N>
using backend_slot_fn = typename backend_slot_row<N>::fn;

// The function in slot N of a table, typed by the slot's row; NULL when empty.
template <int N>
backend_slot_fn<N> backend_slot(const hal_brx_backend_ops_t &ops)
{
    static_assert(backend_slot_row<N>::built, "slot N has no row in sight: include its area's slot header");
    return reinterpret_cast<backend_slot_fn<N>>(ops.slot[N]);
}

// The function in slot N of the handle's table (see above).
template <int N>
backend_slot_fn<N> backend_slot(const hal_brx_backend *handle)
{
    return backend_slot<N>(*handle->backend_ops);
}

// The operations table slot N (189 or 190) holds; NULL while it holds the
// unset mark or nothing.
template <int N>
typename backend_table_row<N>::table backend_table(const hal_brx_backend_ops_t &ops)
{
    const auto raw = reinterpret_cast<uintptr_t>(ops.slot[N]);
    if (raw == HAL_BRX_BACKEND_OPS_UNSET_MARK)
        return nullptr;
    return reinterpret_cast<typename backend_table_row<N>::table>(ops.slot[N]);
}

// Whether slot N (189 or 190) holds the unset mark.
template <int N>
HAL_BRX_NODISCARD bool backend_table_unset(const hal_brx_backend_ops_t &ops)
{
    static_assert(N == HAL_BRX_BACKEND_OPS_DATAPATH_SLOT || N == HAL_BRX_BACKEND_OPS_PORT_SLOT);
    return reinterpret_cast<uintptr_t>(ops.slot[N]) == HAL_BRX_BACKEND_OPS_UNSET_MARK;
}

} // namespace hal_brx

#define HAL_BRX_BACKEND_OPS_SLOT(fn)                                                                     \
    static_assert(hal_brx::backend_ops_slot_of(#fn) >= 0, #fn " is not a backend operation");          \
    static_assert(hal_brx::backend_slot_rows_in_sight<hal_brx::backend_ops_slot_of(#fn),                 \
                                                    hal_brx::backend_ops_second_slot_of(#fn)>(),          \
                  #fn ": its slot has no row in sight (include its area's slot header)");            \
    static_assert(hal_brx::backend_slot_takes<decltype(&fn), hal_brx::backend_ops_slot_of(#fn)>() &&   \
                      hal_brx::backend_slot_takes<decltype(&fn), hal_brx::backend_ops_second_slot_of(#fn)>(), \
                  #fn " does not have the function type of its slot");                                \
    [[maybe_unused]] static const hal_brx::backend_ops_slot_filler hal_brx_ops_slot_filler_##fn{        \
        #fn, reinterpret_cast<hal_brx_ops_fn>(&fn)}
