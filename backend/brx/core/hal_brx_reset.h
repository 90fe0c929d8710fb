// Library state that must start clean: each global that a bring-up changes
// registers how it goes back to its start, next to its own definition, and
// hal_brx_library_reset() runs every registered reset.  A daemon that
// starts the backend again in the same process (and the test fixtures,
// between bring-ups) calls that one function instead of listing globals.
//
// Registering, at namespace scope in the file that defines the global:
//
//     uint32_t sdk_mode = 1;
//     HAL_BRX_RESET_TO_START(sdk_mode);          // back to the value it had at load
//
//     hash_table_t *lids_ht;
//     HAL_BRX_RESET(lids_table)                  // anything more than a value copy
//     {
//         if (lids_ht)
//             hal_hash_table_zof_free(lids_ht);
//         lids_ht = nullptr;
//     }
//
// Resets run in no particular order, so each one puts back only its own
// state and does not rely on another having run.  They run while no
// bring-up is in progress; a reset frees what its global owns.
#pragma once

#include <cstring>
#include <type_traits>

extern "C" {

// Puts every registered library global back at its start.
void hal_brx_library_reset(void);

} // extern "C"

namespace hal_brx {

// One registered reset; the objects chain themselves as the library loads.
class reset_registrar {
public:
    using fn_type = void (*)(void *ctx);
    reset_registrar(fn_type fn, void *ctx);
    reset_registrar(const reset_registrar &) = delete;
    reset_registrar &operator=(const reset_registrar &) = delete;

    // Runs every registered reset.
    static void run_all();

private:
    fn_type fn_;
    void *ctx_;
    const reset_registrar *next_;
};

// Keeps a copy of a global's value at load time and writes it back on reset.
template <class T>
class start_value_reset {
    static_assert(std::is_trivially_copyable_v<T>, "only plain values are copied back; use HAL_BRX_RESET");

public:
    explicit start_value_reset(T &var) : var_(&var), registrar_(&restore, this)
    {
        std::memcpy(start_, static_cast<const void *>(&var), sizeof(T));
    }

private:
    static void restore(void *ctx)
    {
        auto *self = static_cast<start_value_reset *>(ctx);
        std::memcpy(static_cast<void *>(self->var_), self->start_, sizeof(T));
    }

    T *var_;
    alignas(T) unsigned char start_[sizeof(T)];
    reset_registrar registrar_;
};

} // namespace hal_brx

#define HAL_BRX_RESET_CONCAT2(a, b) a##b
#define HAL_BRX_RESET_CONCAT(a, b) HAL_BRX_RESET_CONCAT2(a, b)

// The global goes back to the value it had when the library was loaded.
#define HAL_BRX_RESET_TO_START(var)                                                                   \
    [[maybe_unused]] static hal_brx::start_value_reset<std::remove_reference_t<decltype(var)>>        \
        HAL_BRX_RESET_CONCAT(hal_brx_start_value_reset_, __LINE__)                                    \
    {                                                                                                 \
        var                                                                                           \
    }

// A reset with a body of its own: HAL_BRX_RESET(tag) { ... }.  tag names it
// in its file.
#define HAL_BRX_RESET(tag)                                                                            \
    static void hal_brx_reset_##tag(void *);                                                          \
    [[maybe_unused]] static const hal_brx::reset_registrar hal_brx_reset_registrar_##tag{             \
        hal_brx_reset_##tag, nullptr};                                                                \
    static void hal_brx_reset_##tag(void *)
