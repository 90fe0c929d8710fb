// State-tree nodes and table print callbacks of the library: every node is
// described and added through here, and every table entry printer goes
// through one wrapper that counts the record and marks the state-tree read.
//
// Adding a node:
//
//     uint8_t rc = hal_brx::zof::add("/run/hw/port/all", hal_brx::zof::show("Show port ..."), read_cb);
//
// The result is the state tree's answer (1 added, also 1 when the node was
// there already, as on re-initialisation; 0 refused) and must be looked at:
// a caller that stops at the first refusal returns it, one that goes on uses
// add_logged, which logs "ERR zof_add: <path> failed" for a refused node.
//
// A table's print callback keeps its exported C name.  The daemon passes a
// running byte total (or NULL) that counts the records printed, not the
// characters: a callback that prints its entry itself lets the wrapper add
// the entry's size; one that hands the entry to a record printer passes the
// total on and the printer adds its own record:
//
//     void hal_brx_x_entry_zof_print_callback(const void *key, void *table, void *value, zof_out *out,
//                                             uint64_t *total)
//     {
//         hal_brx::zof::print_entry<hal_brx_x_entry>(value, out, total, [](const hal_brx_x_entry &e, zof_out *o) {
//             hal_brx_print_line(o, 0, "x %u\n", e.id);
//         });
//     }
//
// Everything printed inside a state-tree read goes into the node's output
// with zof_printf, whatever the host set as print target (read_scope).
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

#include <zof.h>

#include "hal_brx_status.h"

namespace hal_brx::zof {

// A descriptor of type `type`; the rest of its fields zero.
constexpr zof_node_desc desc(uint32_t type, const char *help, uint32_t mode, void *value = nullptr,
                             uint32_t flag = 0)
{
    zof_node_desc d{};
    d.type = type;
    d.help = help;
    d.mode = mode;
    d.flag = flag;
    d.value = value;
    return d;
}

// A read-only show node printed by its read callback.
constexpr zof_node_desc show(const char *help)
{
    return desc(ZOF_TYPE_SHOW, help, 0444);
}

// A boolean node over a one-byte variable.
constexpr zof_node_desc boolean(const char *help, uint32_t mode, uint8_t *value, uint32_t flag = 0)
{
    return desc(ZOF_TYPE_BOOL, help, mode, value, flag);
}

// A numeric node over a variable of type T (uint16_t, uint32_t, int32_t or
// uint64_t): its default, and the range a write must keep to (applied when
// max > min).
template <class T>
constexpr zof_node_desc number(const char *help, uint32_t mode, T *value, int64_t dflt = 0, int64_t min = 0,
                               int64_t max = 0, uint32_t flag = 0)
{
    static_assert(std::is_same_v<T, uint16_t> || std::is_same_v<T, uint32_t> || std::is_same_v<T, int32_t> ||
                      std::is_same_v<T, uint64_t>,
                  "a numeric node is over a uint16_t, uint32_t, int32_t or uint64_t");
    constexpr uint32_t type = std::is_same_v<T, uint16_t>   ? ZOF_TYPE_U16
                              : std::is_same_v<T, uint32_t> ? ZOF_TYPE_U32
                              : std::is_same_v<T, int32_t>  ? ZOF_TYPE_INT
                                                            : ZOF_TYPE_U64;
    zof_node_desc d = desc(type, help, mode, value, flag);
    d.dflt = dflt;
    d.min = min;
    d.max = max;
    return d;
}

// Adds a node; the state tree's answer, 1 when the node is there.
HAL_BRX_NODISCARD uint8_t add(const char *path, const zof_node_desc &desc, zof_cb read_cb = nullptr,
                          zof_cb write_cb = nullptr, void *ctx = nullptr);

// The same, and a refused node is logged as "ERR zof_add: <path> failed".
HAL_BRX_NODISCARD uint8_t add_logged(const char *path, const zof_node_desc &desc, zof_cb read_cb = nullptr,
                                 zof_cb write_cb = nullptr, void *ctx = nullptr);

// Marks a state-tree read in progress on this thread: while one is open, the
// printers write into the node's output with zof_printf whatever the print
// target (a node's output is not promised to be a stdio stream).  Nested
// scopes are fine.
class read_scope {
public:
    read_scope();
    ~read_scope();
    read_scope(const read_scope &) = delete;
    read_scope &operator=(const read_scope &) = delete;
};
// True while a read_scope is open.
bool in_read();

// Adds one record of Entry to the running total of a table read (when there
// is one).
template <class Entry>
inline void count_record(uint64_t *total)
{
    if (total)
        *total += sizeof(Entry);
}

// Print callback body for entries of type Entry: print(const Entry &, zof_out *).
template <class Entry, class Print>
void print_entry(void *value, zof_out *out, uint64_t *total, Print &&print)
{
    read_scope scope;
    count_record<Entry>(total);
    print(*static_cast<const Entry *>(value), out);
}

// The same for printers that also read the key, a Key copied out of the key
// bytes: print(Key, const Entry &, zof_out *).
template <class Key, class Entry, class Print>
void print_entry(const void *key, void *value, zof_out *out, uint64_t *total, Print &&print)
{
    static_assert(std::is_trivially_copyable_v<Key>);
    read_scope scope;
    Key k;
    std::memcpy(&k, key, sizeof(k));
    count_record<Entry>(total);
    print(k, *static_cast<const Entry *>(value), out);
}

} // namespace hal_brx::zof
