// Shared between the stand-in's own source files; not installed.
#pragma once

#include <cstdarg>
#include <string>
#include <vector>
#include <string_view>

#include "zof.h"

struct hal_if_key;

struct hal_route;

namespace kestd_internal {

// Reset hooks run by kestd_test_reset(), one per service.
void env_reset();
void log_reset();
void zof_reset();
void poll_reset();
void core_reset();
void hash_reset();
void carrier_reset();
void bridge_reset();
void swport_reset();
// The datapath layer's per-port QoS state.
void datapath_info_reset();
void portsec_reset();
void brmac_reset();
void route_reset();
void route_table_reset();
void nexthop_reset();
void l2_nexthop_reset();
void acl_reset();
// The reflexive-ACL age states recorded.
void rflx_reset();
// Multicast routes and the MPLS label count.
void mroute_reset();
void mpls_reset();
// Interface MACs and neighbour-resolution requests.
void netif_reset();
void ln_reset();
// The per-port flow-control records.
void datapath_port_reset();
// Statistics devices and the VNI poll switch.
void stat_reset();
// The ifindex of an interface added with kestd_ifindex_add whose key has
// the same type, id and VLANs; 0 when none.
int ifindex_of_key(const ::hal_if_key *key);
// The ACL route look-ups' count of default-route copies the backend holds.
void acl_route_released(const ::hal_route *route);

// True while the test clock is in use.
bool clock_is_manual();

// printf into a std::string.
std::string vformat(const char *fmt, va_list ap);
std::string format(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

// Text of a configuration file as a log line can show it: a byte that is not
// printable (a NUL, a control byte), a quote or a backslash is written \xNN.
std::string escaped(std::string_view text);

// One "key = value" line of a configuration file.
enum class ConfLine { Skip, Pair, Bad };
ConfLine conf_parse_line(std::string_view line, std::string_view *key, std::string_view *value);
// Lines of a configuration file under the root, read whole within bounds
// (1 MiB, lines of 4096 bytes, 65536 lines) so a file that never ends cannot
// hang the daemon.  False when it is missing or not a regular file (a
// directory, FIFO or device is never read as empty nor waited on), or past
// a bound ("ERR <file>: ..." logged once while the same refusal stands, since
// a file read key by key is read for every key), with errno saying why:
// that of the open, EISDIR for a directory, ENODEV for another file that is
// not regular, EFBIG past the size or the number of lines, EMSGSIZE for a
// line past its bound, or that of a failed read.
bool conf_read_lines(const char *file, std::vector<std::string> *lines);
// Value of key in a configuration file under the root; false when missing.
bool conf_lookup(const char *file, const char *key, std::string *value);

// Adds a node without counting it for zof_add fault injection.
uint8_t zof_add_internal(const char *path, const zof_node_desc *desc, zof_cb read_cb,
                         zof_cb write_cb, void *ctx);
// Context of the node at path (nullptr when none).
void *zof_node_ctx(const char *path);
// Every node path, in order (for debug captures).
std::string zof_paths();
// The last n captured log lines, one per line.
std::string log_tail(size_t n);

// LTTng-UST side of the trace functions (no-ops without LTTng-UST).
bool lttng_event_enabled(int category, int level);
void lttng_emit(int category, int level, const char *file, const char *func, int line,
                const char *msg);
bool lttng_sdk_api_enabled();
void lttng_emit_sdk_api(const char *file, const char *func, int line, uint32_t api_id,
                        uint32_t cmd, int status);

} // namespace kestd_internal
