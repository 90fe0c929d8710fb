// The library's one allocation wrapper.  Memory comes zero-filled; running
// out of it is fatal: the daemon's wrapper logs "%s %s:%d CRIT calloc
// returned NULL at %s:%d" (naming the caller's file and line) and aborts, so
// no caller handles a NULL result.  Tests make it fail through the daemon
// stand-in's allocation-failure injection.
#pragma once

#include <cstddef>
#include <cstdlib>

#include <hal_core.h>

namespace hal_brx {

inline void *calloc_or_abort(size_t count, size_t size, const char *file, int line)
{
    // calloc may answer NULL for an empty request: ask for one element.
    return kestd_calloc(count ? count : 1, size ? size : 1, file, line);
}

// Grows or shrinks an allocation; fatal like calloc_or_abort when memory
// runs out ("CRIT realloc returned NULL").  New bytes are not zeroed.
inline void *realloc_or_abort(void *ptr, size_t size, const char *file, int line)
{
    return kestd_realloc(ptr, size ? size : 1, file, line);
}

} // namespace hal_brx

// Where running out of memory is a reported failure rather than a fatal one
// (the caller logs its own line and fails the operation): the C allocators
// behind names of their own, so every allocation of the library is made here.
#define HAL_BRX_TRY_CALLOC(count, size) std::calloc((count), (size))
#define HAL_BRX_TRY_MALLOC(size) std::malloc(size)
#define HAL_BRX_TRY_REALLOC(ptr, size) std::realloc((ptr), (size))

// count zeroed elements of size bytes.
#define HAL_BRX_CALLOC(count, size) hal_brx::calloc_or_abort((count), (size), __FILE__, __LINE__)
// count zeroed elements of type T, as a T *.
#define HAL_BRX_CALLOC_OF(T, count) static_cast<T *>(HAL_BRX_CALLOC((count), sizeof(T)))
// ptr resized to size bytes.
#define HAL_BRX_REALLOC(ptr, size) hal_brx::realloc_or_abort((ptr), (size), __FILE__, __LINE__)
