// Reading the chip's objects back for the hardware dumps: which SDK statuses
// are errors, the one error line a failed read prints, the count-first list
// read and the keyed walk.  Every dump printer reads through these, so a
// read never prints uninitialised memory or runs past what the SDK filled.
//
//     kq_status_t st = kq_api_port_device_base_mac_get(brx_handle, dev, mac);
//     if (hal_brx::hw::failed(out, indent, "kq_api_port_device_base_mac_get", st))
//         return;                       // " ERROR_kq_api_port_device_base_mac_get : <text>" printed
//
//     hal_brx::hw::sdk_list<kq_device_info_t> devices;
//     if (hal_brx::hw::read_list(out, indent, "kq_api_port_device_list_get", devices,
//                                [](kq_device_info_t *list, uint32_t *count) {
//                                    return kq_api_port_device_list_get(brx_handle, list, count);
//                                }) != hal_brx::hw::read::ok)
//         return;
//     for (const kq_device_info_t &d : devices) ...
//
//     hal_brx::hw::iterate<kq_bridge_id_t>(out, indent, "kq_api_bridge_iter_get",
//         [](kq_access_cmd_t cmd, const kq_bridge_id_t *key, kq_bridge_id_t *got, uint32_t *count) {
//             return kq_api_bridge_iter_get(brx_handle, cmd, key, nullptr, got, count);
//         },
//         [&](kq_bridge_id_t id, uint32_t at) { bridge_print(id, out, at); });
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include <kq_api.h>
#include <zof.h>

#include "../utils/hal_brx_alloc.h"
#include "hal_brx_object_print.h"

extern "C" {

// 1 for the statuses a read-back does not treat as an error: 0, 21 (entry
// not found), 23 (not bound), 33 (module disabled), 34 (unsupported).
uint8_t hal_brx_hw_status_passes(int status);

// The error line of a failed read, at indent:
// "<indent + 1 spaces>ERROR_<function> : <kq_status_str(status)>\n".
void hal_brx_hw_sdk_error_print(zof_out *out, uint32_t indent, const char *function, int status);

} // extern "C"

namespace hal_brx::hw {

// True, with the error line printed, when status is an error.
inline bool failed(zof_out *out, uint32_t indent, const char *function, int status)
{
    if (hal_brx_hw_status_passes(status))
        return false;
    hal_brx_hw_sdk_error_print(out, indent, function, status);
    return true;
}

// True, with the status line printed, when a read gave no record: only a
// status of 0 does.  An error prints its line, and so does a passing status
// (the chip answers 21 for an object gone since a walk found it), since a
// zeroed record printed in its place would read as one the chip holds.
inline bool unread(zof_out *out, uint32_t indent, const char *function, int status)
{
    if (status == KQ_STATUS_SUCCESS)
        return false;
    hal_brx_hw_sdk_error_print(out, indent, function, status);
    return true;
}

// Entries of a count-first read; freed with the list, whatever path the
// printer leaves by.
template <class T>
struct sdk_list {
    static_assert(std::is_trivially_copyable_v<T>);
    T *items = nullptr;
    uint32_t count = 0;

    sdk_list() = default;
    sdk_list(const sdk_list &) = delete;
    sdk_list &operator=(const sdk_list &) = delete;
    ~sdk_list() { std::free(items); }

    T *begin() const { return items; }
    T *end() const { return items + count; }
};

enum class read {
    error, // an error status; its line is printed
    none,  // nothing to print: a count of 0, or a passing status other than 0
    ok,    // list.count entries read (at least 1)
};

// Count first: call(NULL, &count) with count 0; then count zeroed entries
// and call(list, &count) again, keeping what the SDK answers (it may lower
// the count; it never raises it past the entries given).
// call: kq_status_t(T *list, uint32_t *count).
template <class T, class Call>
read read_list(zof_out *out, uint32_t indent, const char *function, sdk_list<T> &list, Call &&call)
{
    std::free(list.items);
    list.items = nullptr;
    list.count = 0;
    uint32_t count = 0;
    int st = call(static_cast<T *>(nullptr), &count);
    if (failed(out, indent, function, st))
        return read::error;
    if (st != KQ_STATUS_SUCCESS || count == 0)
        return read::none;
    list.items = HAL_BRX_CALLOC_OF(T, count);
    const uint32_t given = count;
    st = call(list.items, &count);
    if (failed(out, indent, function, st))
        return read::error;
    if (st != KQ_STATUS_SUCCESS || count == 0)
        return read::none;
    list.count = count < given ? count : given;
    return read::ok;
}

// Keyed walk, one object per call: GET_FIRST (27) from key 0, then GET_NEXT
// (18) after each returned key, while the SDK answers a count of 1.  Each
// object is printed by each(key, indent + 2), followed by the separator
// line at indent.  An error status prints its line and ends the walk; so
// does a passing status other than 0, which returns no object (a count the
// SDK left at 1 would otherwise repeat the last key forever).
// call: kq_status_t(kq_access_cmd_t, const Key *key, Key *returned, uint32_t *count).
template <class Key, class Call, class Each>
void iterate(zof_out *out, uint32_t indent, const char *function, Call &&call, Each &&each)
{
    static_assert(std::is_trivially_copyable_v<Key>);
    Key key;
    std::memset(&key, 0, sizeof(key));
    kq_access_cmd_t cmd = KQ_ACCESS_CMD_GET_FIRST;
    uint32_t count = 1;
    while (count) {
        Key got = key;
        const int st = call(cmd, &key, &got, &count);
        if (failed(out, indent, function, st) || st != KQ_STATUS_SUCCESS)
            return;
        if (count) {
            each(got, indent + 2);
            hal_brx_print_line(out, indent, "\n");
        }
        cmd = KQ_ACCESS_CMD_GET_NEXT;
        key = got;
    }
}

} // namespace hal_brx::hw
