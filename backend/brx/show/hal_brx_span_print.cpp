// Flow SPAN session printers.
#include "hal_brx_span_print.h"

#include <hal_acl.h>
#include <hal_brmac.h>
#include <hal_if.h>
#include <hash_table.h>

#include "hal_brx_hw_acl_print.h"
#include "hal_brx_object_print.h"

namespace {

// Session type 2, a remote SPAN over a VLAN, is not offered.
constexpr uint32_t kSessionRspan = 2;

// Carries the printer's arguments through the single void pointer that hash_table_foreach offers.
// It lives on the stack of hal_brx_span_session_entry_print, so it is valid only while that walk
// runs. The total may be null and is handed on as it is.
struct source_walk {
    zof_out *out;
    uint32_t indent;
    uint64_t *total;
};

int source_step(void *value, void *arg)
{
    auto *w = static_cast<source_walk *>(arg);
    hal_brx_flx_span_mirror_print(static_cast<const hal_brx_flx_span_source *>(value), w->out, w->indent, w->total);
    return 0;
}

} // namespace

extern "C" {

// Adds the session's own size here, then lets source_step add one record per source. The ERSPAN
// data sits inside the session key, so it is not counted apart. A null session prints nothing and
// leaves the total alone.
void hal_brx_span_session_entry_print(const hal_brx_flx_span_session *session, zof_out *out, uint32_t indent,
                                      uint64_t *total)
{
    if (!session)
        return;
    if (total)
        *total += sizeof(*session);
    const uint32_t in = indent + 2;
    hal_brx_print_line(out, indent, "span-session-entry -\n");
    hal_brx_print_line(out, in, "flow-based %d\n", session->key.flow_based);
    // The key type decides which member of the key union may be read: ifkey for SPAN, erspan for
    // ERSPAN. An unlisted type gets no destination line, but the rest of the session is still
    // printed.
    switch (session->key.type) {
    case HAL_BRX_FLX_SESSION_SPAN: {
        char key[256] = {};
        hal_if_key_to_str(&session->key.u.ifkey, key);
        hal_brx_print_line(out, in, "span if-key %s\n", key);
        break;
    }
    case kSessionRspan:
        hal_brx_print_line(out, in, "rspan unsupported\n");
        break;
    case HAL_BRX_FLX_SESSION_ERSPAN:
        hal_brx_erspan_info_print(&session->key.u.erspan, out, in);
        break;
    default:
        break;
    }
    hal_brx_print_line(out, in, "be-session-id %d\n", session->be_session_id);
    hal_brx_print_line(out, in, "sdk-session-id %d\n", session->sdk_session_id);
    hal_brx_hw_span_session_params_print(&session->params, out, in);
    hal_brx_print_line(out, in, "dest-lid 0x%x\n", session->dest_lid);
    hal_brx_print_line(out, in, "pending %s\n", session->flags & HAL_BRX_FLX_SESSION_PENDING ? "yes" : "no");
    hal_brx_print_line(out, in, "enabled %s\n", session->flags & HAL_BRX_FLX_SESSION_ENABLED ? "yes" : "no");
    hal_next_hop_entry_print(&session->nh, 0, out, in, 0);
    // Without a source table the session is complete here and has counted only itself.
    if (!session->source_ht)
        return;
    // Sources nest one level below the session's fields: with indent 0 the fields start at column
    // 2, each source heading at 4 and its fields at 6.
    source_walk w{out, indent + 4, total};
    hash_table_foreach(session->source_ht, source_step, &w);
}

void hal_brx_erspan_info_print(const hal_acl_erspan_info *erspan, zof_out *out, uint32_t indent)
{
    if (!erspan)
        return;
    const uint32_t in = indent + 2;
    // Shared by all the conversions below. Each line is printed before the next conversion
    // overwrites the buffer, so two conversions must not go into one print call.
    char text[256];
    hal_brx_print_line(out, indent, "erspan-info -\n");
    hal_brx_print_line(out, in, "source-ip %s\n", hal_ip_to_string(0, erspan->src_ip.addr, text));
    hal_brx_print_line(out, in, "destination-ip %s\n", hal_ip_to_string(0, erspan->dst_ip.addr, text));
    hal_brx_print_line(out, in, "source-mac %s\n", hal_mac_to_string(erspan->src_mac, text));
    hal_brx_print_line(out, in, "destination-mac %s\n", hal_mac_to_string(erspan->dst_mac, text));
    hal_brx_print_line(out, in, "if-key %s\n", hal_if_key_to_str(&erspan->ifkey, text));
    hal_brx_print_line(out, in, "ttl %d\n", erspan->ttl);
    hal_brx_print_line(out, in, "tos %d\n", erspan->tos);
    hal_brx_print_line(out, in, "version %d\n", erspan->version);
    hal_brx_print_line(out, in, "dscp 0x%x\n", erspan->dscp);
    hal_brx_print_line(out, in, "ecn %d\n", erspan->ecn);
    hal_brx_print_line(out, in, "ether-type 0x%x\n", erspan->ether_type);
    hal_brx_print_line(out, in, "pcp 0x%x\n", erspan->pcp);
    hal_brx_print_line(out, in, "dei 0x%x\n", erspan->dei);
}

void hal_brx_flx_span_mirror_print(const hal_brx_flx_span_source *source, zof_out *out, uint32_t indent,
                                   uint64_t *total)
{
    if (!source)
        return;
    if (total)
        *total += sizeof(*source);
    hal_brx_print_line(out, indent, "flx-span-mirror-entry -\n");
    hal_brx_print_line(out, indent + 2, "logical-port 0x%x\n", source->lid);
    hal_brx_hw_mirror_direction_print(source->direction, out, indent + 2);
    hal_brx_print_line(out, indent + 2, "programmed %s\n", source->programmed ? "yes" : "no");
}

} // extern "C"
