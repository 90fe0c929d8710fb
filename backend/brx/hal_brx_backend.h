// The backend handle and the 319-slot operations table the daemon calls through.
//
// Filling a slot: define the slot's function with C linkage in its module's
// source file and name it once, at namespace scope, in the same file:
//
//     HAL_BRX_BACKEND_OPS_SLOT(hal_brx_route_add);
//
// The slot number is found from the function's name at compile time (a name
// that is no slot of the table does not compile); names that stand in two
// slots (hal_brx_vlan_dump_all, hal_brx_stat_dump) fill both.  The table is
// complete once the library is loaded; a slot nobody filled stays NULL.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" {

struct hal_brx_backend;

// Every slot is called as slot(handle, ...); the generic pointer type is cast
// to the slot's own signature by whoever calls it.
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
    void *unused3;
    struct hal_brx_backend *self;
    void *unused5;
};
typedef struct hal_brx_backend hal_brx_backend_t;
static_assert(sizeof(hal_brx_backend) == 6 * sizeof(void *));
static_assert(offsetof(hal_brx_backend, backend_ops) == 0);
static_assert(offsetof(hal_brx_backend, sh_backend_ops) == 2 * sizeof(void *));
static_assert(offsetof(hal_brx_backend, self) == 4 * sizeof(void *));

// The one operations table, shared by every handle.
extern hal_brx_backend_ops_t hal_brx_backend_ops;

// Size of one host port record (the daemon's hal_swp_port).
#define HAL_BRX_HOST_PORT_RECORD_SIZE 88

// Host callbacks registered through slots 36, 37 and 150.
typedef void (*hal_brx_host_cb_fn)(void);

uint8_t hal_brx_enum_backends(int32_t *found, hal_brx_backend **handle, int arg, uint8_t flag,
                              void **ports);
int hal_brx_num_backends_get(void);
hal_brx_backend *hal_brx_backend_get(void);

uint8_t hal_brx_backend_init(hal_brx_backend *handle, int32_t host_arg);
uint8_t hal_brx_backend_reinit(hal_brx_backend *handle);
uint8_t hal_brx_backend_deinit(hal_brx_backend *handle);
void hal_brx_backend_fini(hal_brx_backend *handle);

void hal_brx_rx_cb_register(hal_brx_backend *handle, hal_brx_host_cb_fn cb);
void hal_brx_tx_done_cb_register(hal_brx_backend *handle, hal_brx_host_cb_fn cb);
void hal_brx_restart_cb_register(hal_brx_backend *handle, hal_brx_host_cb_fn cb);

uint8_t hal_brx_is_dscp_pcp_combination_supported(hal_brx_backend *handle);
uint8_t hal_brx_need_per_link_route_cleanup(hal_brx_backend *handle);

hal_brx_backend_ops_t *hal_brx_backend_ops_init(hal_brx_backend *handle);
uint8_t hal_sh_backend_init(hal_brx_backend *handle, void *ops);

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

} // namespace hal_brx

#define HAL_BRX_BACKEND_OPS_SLOT(fn)                                                              \
    static_assert(hal_brx::backend_ops_slot_of(#fn) >= 0, #fn " is not a backend operation");   \
    [[maybe_unused]] static const hal_brx::backend_ops_slot_filler hal_brx_ops_slot_filler_##fn{ \
        #fn, reinterpret_cast<hal_brx_ops_fn>(&fn)}
