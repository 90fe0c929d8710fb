// The trap table and what host-interface start makes of it: every row is
// programmed into the SDK on the switch partitions its swid type selects, the
// first row of each (partition, trap group) creates the group and opens its
// channel, and the channels are watched on the daemon's main loop or on the
// receive thread.  Also the SDK notification channels, the run-time action
// switch of trap rows and the span-to-cpu mirror traps.
#include "hal_brx_host_ifc.h"
#include "core/hal_brx_status.h"
#include "hal_brx_host_ifc_rx.h"
#include "show/hal_brx_table_print.h"
#include "hal_brx_host_ifc_trap.h"

#include <fcntl.h>
#include <sched.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <hal_core.h>
#include <kestd_env.h>
#include <kqd.h>
#include <kq_api_fdb.h>
#include <zof.h>

#include "hal_brx_host_ifc_internal.h"
#include "interface/hal_brx_if_membership.h"
#include "core/hal_brx_kestd_conf.h"
#include "core/hal_brx_log.h"
#include "core/hal_brx_platform.h"
#include "core/hal_brx_platform_kqd.h"
#include "core/hal_brx_reset.h"
#include "core/hal_brx_sdk_handle.h"
#include "core/hal_brx_sdk_init_block.h"
#include "core/hal_brx_zof.h"
#include "sdkwrapper/hal_brx_sdk_call.h"
#include "utils/hal_brx_alloc.h"

namespace {

// ---- the table ---------------------------------------------------------------

constexpr kq_host_ifc_user_defined_attributes_t tcp_port(uint16_t port)
{
    // The same port is given as both ends of the range, so tcp_port(639) matches port 639 alone.
    // The helper is constexpr so that the table can point at constants with static lifetime.
    kq_host_ifc_user_defined_attributes_t a{};
    a.keys[0].type = KQ_HOST_IFC_USER_KEY_PACKET_TYPE;
    a.keys[0].value.packet_type = 1;
    a.keys[1].type = KQ_HOST_IFC_USER_KEY_L4_PORT_RANGE;
    a.keys[1].value.l4_port_range = {port, port, 2, 0, 0};
    a.key_count = 2;
    return a;
}

constexpr kq_host_ifc_user_defined_attributes_t icmpv6(uint8_t type, uint32_t mask = 0)
{
    // Matches one ICMPv6 type; mask goes into match_mask as it is and stays 0 unless the caller
    // gives one.
    kq_host_ifc_user_defined_attributes_t a{};
    a.keys[0].type = KQ_HOST_IFC_USER_KEY_ICMPV6_TYPE;
    a.keys[0].value.icmpv6_type = type;
    a.key_count = 1;
    a.match_mask = mask;
    return a;
}

constexpr kq_host_ifc_user_defined_attributes_t kTcp5342 = tcp_port(5342);
constexpr kq_host_ifc_user_defined_attributes_t kTcp639 = tcp_port(639);
constexpr kq_host_ifc_user_defined_attributes_t kNeighAdvert = icmpv6(136);
constexpr kq_host_ifc_user_defined_attributes_t kNeighSolicit = icmpv6(135);
// Traps 72 and 74 both match type 136, the neighbour advertisement; they differ in match_mask,
// which is set only for 74.
constexpr kq_host_ifc_user_defined_attributes_t kNeighAdvertAll = icmpv6(136, 0xFFFFFFFFu);

constexpr hal_brx_trap_info_entry row(uint32_t trap, uint32_t group, uint32_t action, uint32_t flags,
                                      uint32_t swid_type = HAL_BRX_TRAP_SWID_ANY,
                                      const kq_host_ifc_user_defined_attributes_t *user = nullptr)
{
    // The arguments follow the order that reads best in the table, not that of the struct: row(8,
    // 33, 1, 0x2) is trap 8 in group 33 with action 1 and flags 0x2. The members that bring-up
    // fills in, such as oper_action and swid_map, start at 0.
    return {swid_type, flags, group, trap, action, 0, user, 0};
}

constexpr uint32_t kEth = HAL_BRX_TRAP_SWID_ETH;

} // namespace

extern "C" {

// Rows are programmed from top to bottom, so order matters: the first row of a group that
// registers on a partition decides with its flags what kind of channel the whole group gets there.
// A trap id may stand in several rows (212 is in three). The table is writable because bring-up
// changes flags and actions and records partitions in it.
hal_brx_trap_info_entry trap_info[HAL_BRX_TRAP_INFO_COUNT] = {
    row(8, 33, 1, 0x2), row(9, 33, 1, 0x2), row(1030, 1, 1, 0x2, kEth), row(6, 0, 2, 0x8),
    row(80, 13, 2, 0x8), row(81, 13, 2, 0x8), row(48, 11, 2, 0x0), row(49, 11, 1, 0x0),
    row(50, 11, 1, 0x0), row(51, 11, 1, 0x0), row(52, 11, 1, 0x0), row(123, 27, 3, 0x0),
    row(64, 9, 0, 0x0), row(124, 27, 3, 0x0), row(99, 27, 1, 0x0), row(212, 23, 1, 0x8),
    row(212, 23, 1, 0x8), row(212, 23, 1, 0x8), row(213, 27, 1, 0x8), row(213, 27, 1, 0x8),
    row(213, 27, 1, 0x8), row(107, 22, 2, 0x0), row(106, 22, 2, 0x0), row(108, 22, 2, 0x0),
    row(109, 22, 2, 0x0), row(72, 22, 0, 0x14, 0, &kNeighAdvert), row(73, 22, 0, 0x14, 0, &kNeighSolicit),
    row(111, 27, 1, 0x8), row(110, 22, 2, 0x0), row(100, 15, 1, 0x0), row(101, 27, 2, 0x0),
    row(102, 27, 1, 0x0), row(103, 27, 1, 0x0), row(104, 27, 1, 0x0), row(210, 21, 1, 0x10),
    row(211, 21, 1, 0x10), row(448, 7, 1, 0x8), row(144, 7, 1, 0x9), row(146, 7, 1, 0x9),
    row(95, 8, 1, 0x9), row(95, 8, 1, 0x8), row(458, 7, 1, 0x0), row(83, 6, 1, 0x10),
    row(82, 6, 1, 0x10), row(85, 15, 1, 0x0), row(16, 3, 1, 0x0, kEth), row(18, 30, 1, 0x10, kEth),
    row(22, 4, 1, 0x0, kEth), row(17, 5, 1, 0x0), row(19, 2, 1, 0x0), row(24, 2, 1, 0x0),
    row(143, 19, 5, 0x8), row(143, 19, 5, 0x8), row(143, 19, 5, 0x8), row(143, 19, 5, 0x8),
    row(105, 19, 5, 0x8), row(26, 19, 5, 0x8), row(26, 19, 5, 0x8), row(26, 19, 5, 0x8),
    row(26, 19, 5, 0x8), row(25, 19, 5, 0x8), row(25, 19, 5, 0x8), row(136, 16, 2, 0x8),
    row(137, 16, 2, 0x8), row(192, 28, 1, 0xC, 0, &kTcp5342), row(193, 15, 1, 0xC, 0, &kTcp639),
    row(1089, 29, 1, 0x0), row(208, 17, 1, 0x8), row(209, 17, 1, 0x8), row(208, 17, 1, 0x8),
    row(209, 17, 1, 0x8), row(208, 17, 1, 0x8), row(209, 17, 1, 0x8), row(86, 15, 1, 0x8),
    row(87, 15, 1, 0x8), row(464, 12, 1, 0x18), row(466, 18, 2, 0x18), row(56, 24, 2, 0x18),
    row(89, 15, 1, 0x0), row(122, 15, 1, 0x0), row(88, 15, 1, 0x0), row(453, 25, 1, 0x10),
    row(92, 10, 1, 0x10), row(184, 13, 2, 0x10), row(189, 13, 0, 0x10), row(182, 9, 2, 0x10),
    row(191, 9, 2, 0x10), row(74, 22, 2, 0x14, 0, &kNeighAdvertAll), row(465, 12, 1, 0x18),
    row(467, 31, 2, 0x18), row(468, 31, 2, 0x18), row(361, 7, 0, 0x0), row(469, 12, 1, 0x18),
    row(471, 30, 1, 0x10), row(323, 0, 3, 0x0), row(404, 0, 3, 0x0),
};
HAL_BRX_RESET_TO_START(trap_info);

// Indexed by partition and trap group. An entry counts only once its created field is set;
// hal_brx_host_ifc_channel_created tests that together with the bounds.
hal_brx_trap_group_channel hal_brx_trap_group_channels[HAL_BRX_HOST_IFC_SWIDS][HAL_BRX_TRAP_GROUPS_MAX];
HAL_BRX_RESET_TO_START(hal_brx_trap_group_channels);

// A notification channel that is not open: no descriptor.
constexpr kq_user_channel_t kNoChannel{KQ_USER_CHANNEL_TYPE_FD, 0, {-1, 0, 0}};
// A negative descriptor is what tells hal_brx_register_sdk_notification_channel that the channel
// still has to be opened, so these three must start as kNoChannel and not as zeros, which would
// pass for an open descriptor 0.
kq_user_channel_t hal_brx_health_notify_channel = kNoChannel;
HAL_BRX_RESET_TO_START(hal_brx_health_notify_channel);
kq_user_channel_t hal_brx_async_route_notify_channel = kNoChannel;
HAL_BRX_RESET_TO_START(hal_brx_async_route_notify_channel);
kq_user_channel_t bulk_cntr = kNoChannel;
HAL_BRX_RESET_TO_START(bulk_cntr);

uint8_t is_mirror_agent_supported = 1;
HAL_BRX_RESET_TO_START(is_mirror_agent_supported);
uint8_t is_timestamp_attr_supported = 1;
HAL_BRX_RESET_TO_START(is_timestamp_attr_supported);
uint8_t is_invalid_smac_trap_supported = 0;
HAL_BRX_RESET_TO_START(is_invalid_smac_trap_supported);

uint8_t allow_same_sip_dip = 0;
HAL_BRX_RESET_TO_START(allow_same_sip_dip);

// Set when the host interface starts and moved on by each FDB notification that passes its length
// check.
uint64_t brx_fdb_last_event_us = 0;
HAL_BRX_RESET_TO_START(brx_fdb_last_event_us);

// Finds a row by trap id. The values are pointers into trap_info, which lives as long as the
// process, so the table does not own them.
hash_table_t *hal_brx_trap_id_ht = nullptr;

} // extern "C"

static_assert(sizeof(trap_info) / sizeof(trap_info[0]) == HAL_BRX_TRAP_INFO_COUNT);

namespace {

constexpr uint32_t kFdbNotifyInterval = 1;
constexpr uint32_t kFdbNotifyThreshold = 64;
constexpr uint32_t kFdbPollingInterval = 2;
constexpr uint32_t kPollEvents = POLL_EV_READ | POLL_EV_ERROR;
// The partition types that trap_table_program pairs with the Ethernet and the InfiniBand rows of
// the trap table.
constexpr uint32_t kSwidType2 = 2;
constexpr uint32_t kSwidType8 = 8;

// Byte offsets in the SDK initialisation block: the PCI profile's receive
// queue count of each partition and its management receive queue.
constexpr size_t kPciRdqCount = HAL_BRX_SDK_CFG_PCI_PROFILE + 322;
constexpr size_t kPciEmadRdq = HAL_BRX_SDK_CFG_PCI_PROFILE + 786;

// What start allocated and the loops hold: the receive thread, the main
// loop's shared buffer and every polled descriptor's context.  Contexts
// live as long as their channels; the library reset gives them back.
struct host_ifc_state {
    hal_brx_host_ifc_thread *thread = nullptr;
    uint8_t *main_rxbuf = nullptr;
    // One place for each possible channel of a partition and group, plus three for the health,
    // async route and bulk notification channels. ctx_new does not check the bound, so a further
    // kind of polled channel needs the array and on_main enlarged with it.
    hal_brx_host_ifc_fd_ctx *ctxs[HAL_BRX_HOST_IFC_SWIDS * HAL_BRX_TRAP_GROUPS_MAX + 3] = {};
    bool on_main[HAL_BRX_HOST_IFC_SWIDS * HAL_BRX_TRAP_GROUPS_MAX + 3] = {};
    uint32_t ctx_count = 0;
    uint32_t channels_created = 0;
};
host_ifc_state g_hif;

// Null is accepted, so a stop without a thread does nothing. The order is fixed: poll_stop asks
// the loop to return, the join waits until no handler can still be running, and only then may the
// receive buffer and the record be freed.
void thread_stop(hal_brx_host_ifc_thread *t)
{
    if (!t)
        return;
    poll_stop(&t->poll);
    pthread_join(t->thread, nullptr);
    // The loop is ended here, once the thread is joined: ended by the thread,
    // it could close the wake pipe and free the loop while poll_stop above
    // still wrote to the one and read the other.
    poll_fini(&t->poll);
    std::free(t->rxbuf);
    std::free(t);
}

} // namespace

// The receive thread is stopped and joined, its loop ended, the contexts
// taken off the main loop and freed, so a test's next bring-up starts clean.
HAL_BRX_RESET(host_ifc_channels)
{
    // The thread goes first, since its handlers use the contexts freed below. After that only
    // descriptors on the main loop need removing; the thread's own loop has already been ended
    // with it.
    thread_stop(g_hif.thread);
    for (uint32_t i = 0; i < g_hif.ctx_count; ++i) {
        if (g_hif.on_main[i])
            poll_del_fd(g_hif.ctxs[i]->fd);
        std::free(g_hif.ctxs[i]);
    }
    std::free(g_hif.main_rxbuf);
    // Clears the pointers and counters together, so a second reset finds nothing left to free and
    // the next bring-up starts at context 0.
    g_hif = host_ifc_state{};
    if (hal_brx_trap_id_ht)
        hal_hash_table_zof_free(hal_brx_trap_id_ht);
    hal_brx_trap_id_ht = nullptr;
}

namespace {

hal_brx_host_ifc_fd_ctx *ctx_new(int fd, const kq_user_channel_t &channel, uint8_t *buf, bool main_loop)
{
    // The context takes its own copy of the channel, so the channel must be fully opened before
    // this call. The buffer is borrowed: it belongs to the thread record or to g_hif and is not
    // freed with the context.
    auto *ctx = HAL_BRX_CALLOC_OF(hal_brx_host_ifc_fd_ctx, 1);
    ctx->fd = fd;
    ctx->channel = channel;
    ctx->rxbuf = buf;
    ctx->rxbuf_size = HAL_BRX_HOST_IFC_RXBUF_SIZE;
    g_hif.on_main[g_hif.ctx_count] = main_loop;
    g_hif.ctxs[g_hif.ctx_count++] = ctx;
    return ctx;
}

void ctx_forget_last()
{
    // Valid only directly after ctx_new, because it drops whatever context is last. It is used
    // when the receive thread could not be given the descriptor, so no loop holds the pointer
    // being freed.
    std::free(g_hif.ctxs[--g_hif.ctx_count]);
    g_hif.ctxs[g_hif.ctx_count] = nullptr;
}

void set_nonblocking(int fd)
{
    // The loops serve many channels, and a receive that blocked on one would stall the rest. The
    // present flags are read first so that adding O_NONBLOCK keeps them. A failure is logged and
    // the channel is used all the same.
    const int flags = fcntl(fd, F_GETFL, 0);
    if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0)
        HAL_BRX_ERR("ERR cannot make descriptor %d non-blocking: %s", fd, std::strerror(errno));
}

// The event-loop callback of every channel.
void trap_rx_cb(int fd, void *ctx)
{
    // The poll callback has no event argument, so readable is passed on in its place and the
    // handler goes straight to the receive.
    hal_brx_trap_rx(fd, POLL_EV_READ, ctx);
}

void thread_fd_add(void *arg)
{
    auto *ctx = static_cast<hal_brx_host_ifc_fd_ctx *>(arg);
    // poll_add_fd takes no loop argument, so this is sent to the receive thread with
    // poll_thunk_to_thread and runs there; called directly from bring-up it would not run on the
    // thread that is to watch the descriptor.
    poll_add_fd(ctx->fd, kPollEvents, trap_rx_cb, ctx);
}

// Opens a descriptor channel and gets its OS descriptor; the error lines
// are the caller's.
HAL_BRX_NODISCARD kq_status_t channel_open(kq_user_channel_t &ch, int &os_fd, bool &fd_failed)
{
    ch.type = KQ_USER_CHANNEL_TYPE_FD;
    // Opening takes two steps, the SDK channel and then its OS descriptor for polling. fd_failed
    // tells the caller which one failed, so that it can log the right message; os_fd is to be used
    // only on success.
    kq_status_t st = kq_api_host_ifc_open(brx_handle, &ch.fd);
    fd_failed = false;
    if (st != KQ_STATUS_SUCCESS)
        return st;
    st = static_cast<kq_status_t>(kqd_fd_get(ch.fd, &os_fd));
    fd_failed = st != KQ_STATUS_SUCCESS;
    return st;
}

HAL_BRX_NODISCARD kq_status_t trap_set(uint32_t cmd, uint32_t trap_id, uint32_t group, uint32_t action)
{
    // The trap is keyed by its id alone and no partition is passed, unlike in trap_register, which
    // ties the trap to a channel on one partition.
    const kq_host_ifc_trap_key_t key{KQ_HOST_IFC_TRAP_KEY_TRAP_ID, trap_id};
    const kq_host_ifc_trap_attr_t attr{group, action};
    const kq_status_t st = kq_api_host_ifc_trap_id_ext_set(brx_handle, static_cast<kq_access_cmd_t>(cmd), &key, &attr);
    HAL_BRX_SDK_TRACE(host_ifc_trap_id_ext_set, cmd, st);
    return st;
}

HAL_BRX_NODISCARD kq_status_t trap_register(uint32_t cmd, uint8_t swid, uint32_t trap_id, const kq_user_channel_t &ch)
{
    const kq_status_t st =
        kq_api_host_ifc_trap_id_register_set(brx_handle, static_cast<kq_access_cmd_t>(cmd), swid, trap_id, &ch);
    HAL_BRX_SDK_TRACE(host_ifc_trap_id_register_set, cmd, st);
    return st;
}

uint32_t rdq_count(const hal_brx_platform_sdk_config *cfg, uint32_t swid)
{
    // The counts are single bytes in a row, one per partition. Without a configuration the count
    // is 0.
    return cfg ? hal_brx::sdk_cfg_get<uint8_t>(cfg, kPciRdqCount + swid) : 0;
}

// The SDK trap group of (swid, group); groups 32 and 33 are the SDK's own.
void trap_group_create(uint8_t swid, uint32_t group, const hal_brx_trap_info_entry &row)
{
    const uint32_t prio = brx_trap_policer_info_tbl[group].priority;
    if (group == HAL_BRX_TRAP_GROUP5_CORVANE_MIRROR_AGENT || group == HAL_BRX_TRAP_GROUP5_CORVANE_CONTROL) {
        HAL_BRX_DBG("sdk created trap group %u trap id %u swid %u group_attr.prio : %d ", group, row.trap_id, swid,
                    static_cast<int>(prio));
        return;
    }
    kq_host_ifc_trap_group_attributes_t attr{};
    attr.priority = prio;
    // The timestamp attribute is filled in only where the platform supports it, and then only
    // group 2 asks for timestamps.
    if (is_timestamp_attr_supported)
        attr.add_timestamp = group == 2 ? 1 : 0;
    const kq_status_t st = kq_api_host_ifc_trap_group_ext_set(brx_handle, KQ_ACCESS_CMD_SET, swid, group, &attr);
    HAL_BRX_SDK_TRACE(host_ifc_trap_group_ext_set, KQ_ACCESS_CMD_SET, st);
    // An entry that is already bound counts as success, which lets bring-up run again over
    // existing groups. A real failure is logged but not returned: the channel is still made.
    if (st == KQ_STATUS_SUCCESS || st == KQ_STATUS_ENTRY_ALREADY_BOUND)
        HAL_BRX_DBG("created trap group %u trap id %u swid %u group_attr.prio : %d error: %s", group, row.trap_id,
                    swid, static_cast<int>(prio), kq_status_str(st));
    else
        HAL_BRX_ERR("ERR failed to create trap group %u trap id  %u swid %u group_attr.prio : %d error: %s ", group,
                    row.trap_id, swid, static_cast<int>(prio), kq_status_str(st));
}

// The channel of (swid, group), made for the row that first registers into
// it.  0 when its descriptor cannot be had.
HAL_BRX_NODISCARD uint8_t channel_create(uint8_t swid, uint32_t group, hal_brx_trap_info_entry &row, uint32_t idx)
{
    HAL_BRX_DBG("creating trap idx : %u actual traps created %u", idx, g_hif.channels_created);
    // A row not meant for the main loop is delivered through a kernel network device, unless
    // tuntap mode is on; then its packets come over a descriptor polled by the receive thread. The
    // flag is stored in the row, so the choice lasts beyond this call.
    if (!(row.flags & HAL_BRX_TRAP_F_MAIN_LOOP) && !hal_get_use_tuntap())
        row.flags |= HAL_BRX_TRAP_F_NETDEV;
    trap_group_create(swid, group, row);
    // Sampled packets use the sample channel in tuntap mode as well, so the flag is set here
    // regardless of the test above.
    if (row.trap_id == HAL_BRX_TRAP_SAMPLED)
        row.flags |= HAL_BRX_TRAP_F_NETDEV;
    kq_user_channel_t &ch = hal_brx_trap_group_channels[swid][group].channel;
    // Network-device and sample channels have no descriptor to open or poll: picking the type
    // completes them. The sampled trap gets the sample channel, an InfiniBand row the layer 2
    // device and the others the layer 3 device.
    if (row.flags & HAL_BRX_TRAP_F_NETDEV) {
        ch.type = row.trap_id == HAL_BRX_TRAP_SAMPLED        ? KQ_USER_CHANNEL_TYPE_PSAMPLE
                  : row.swid_type == HAL_BRX_TRAP_SWID_IB ? KQ_USER_CHANNEL_TYPE_L2_NETDEV
                                                           : KQ_USER_CHANNEL_TYPE_L3_NETDEV;
        return 1;
    }
    int fd = -1;
    bool fd_failed = false;
    const kq_status_t st = channel_open(ch, fd, fd_failed);
    if (st != KQ_STATUS_SUCCESS) {
        if (fd_failed)
            HAL_BRX_ERR("ERR failed to obtain group %u FD for polling", group);
        else
            HAL_BRX_ERR("ERR failed to open host ifc group %u trap id %u swid %u error %s", group, row.trap_id, swid,
                        kq_status_str(st));
        return 0;
    }
    set_nonblocking(fd);
    // Main-loop channels share one buffer and are added directly, as bring-up runs on that loop.
    // The others use the thread's buffer and are handed over by a thunk; when that is refused, the
    // context just made is dropped again.
    if (row.flags & HAL_BRX_TRAP_F_MAIN_LOOP) {
        poll_add_fd(fd, kPollEvents, trap_rx_cb, ctx_new(fd, ch, hal_brx_host_ifc_rxbuf_alloc(0), true));
    } else if (g_hif.thread) {
        hal_brx_host_ifc_fd_ctx *ctx = ctx_new(fd, ch, g_hif.thread->rxbuf, false);
        if (poll_thunk_to_thread(&g_hif.thread->poll, thread_fd_add, ctx) != 0)
            ctx_forget_last();
    }
    HAL_BRX_DBG("poll_add_fd %d group %u", fd, group);
    return 1;
}

// Registers one row on partition swid: 0 only when its channel cannot be
// made; SDK refusals of the trap itself are logged and leave it
// unprogrammed there.
HAL_BRX_NODISCARD uint8_t row_register(const hal_brx_platform_sdk_config *cfg, uint8_t swid, hal_brx_trap_info_entry &row, uint32_t idx)
{
    const uint32_t group = row.trap_group;
    // swid_map is a 32-bit mask, so a partition of 32 or more could not be recorded in it and the
    // shift below would be undefined.
    HAL_BRX_MODULE_FATAL_IF(swid >= 32);
    HAL_BRX_MODULE_FATAL_IF(group >= HAL_BRX_TRAP_GROUPS_MAX);
    // The group number is also the receive queue number, so it must lie below the partition's
    // queue count: with 34 queues, groups 0 to 33 pass. The one exception is the management queue,
    // which may lie outside that range. A mismatch is a configuration error and fatal.
    HAL_BRX_MODULE_FATAL_IF(!cfg || (group != hal_brx::sdk_cfg_get<uint8_t>(cfg, kPciEmadRdq) &&
                                     group >= rdq_count(cfg, swid)));
    // Registered there by an earlier bring-up of this process.
    const bool again = row.swid_map & (1u << swid);
    row.swid_map |= 1u << swid;
    hal_brx_trap_group_channel &ch = hal_brx_trap_group_channels[swid][group];
    ch.flags |= row.flags;
    // Only the first row of the group on this partition makes the channel; later rows reuse it.
    // created is set after success, so a failed attempt does not leave the channel marked as
    // usable.
    if (!ch.created) {
        if (!channel_create(swid, group, row, idx))
            return 0;
        ch.created = 1;
        ++g_hif.channels_created;
    } else {
        HAL_BRX_DBG("trap group already created group %u trap id %u swid %u group_attr.prio : %d", group, row.trap_id,
                    swid, static_cast<int>(brx_trap_policer_info_tbl[group].priority));
    }
    // This row exists to have its group and channel made. It stands for no trap, so there is
    // nothing to set or register.
    if (row.trap_id == HAL_BRX_TRAP_GROUP29_ONLY)
        return 1;
    // A user-defined trap gets its meaning from the match keys, so it is defined before its action
    // is set and before it is registered.
    if (row.flags & HAL_BRX_TRAP_F_USER_DEF) {
        const kq_status_t st =
            kq_api_host_ifc_user_defined_trap_id_set(brx_handle, KQ_ACCESS_CMD_ADD, swid, row.trap_id, row.user_def);
        HAL_BRX_SDK_TRACE(host_ifc_user_defined_trap_id_set, KQ_ACCESS_CMD_ADD, st);
        if (st != KQ_STATUS_SUCCESS)
            HAL_BRX_ERR("ERR failed to define trap %u group %u swid %u error: %s", row.trap_id, group, swid,
                        kq_status_str(st));
    }
    // oper_action follows what the chip is asked to do, while trap_action keeps the table's value,
    // which is what hal_brx_trap_action_revert goes back to.
    row.oper_action = row.trap_action;
    // The SDK sets the group and action of the port-state and module-state traps itself, so they
    // are left alone here. They are still registered to the channel below, since that is what
    // delivers their events.
    if (row.trap_id != HAL_BRX_TRAP_PORT_STATE && row.trap_id != HAL_BRX_TRAP_MODULE_STATE) {
        const kq_status_t st = trap_set(KQ_ACCESS_CMD_SET, row.trap_id, group, row.trap_action);
        if (st != KQ_STATUS_SUCCESS)
            HAL_BRX_ERR("ERR failed to set trap %u group %u swid %u error: %s", row.trap_id, group, swid,
                        kq_status_str(st));
    } else {
        HAL_BRX_DBG("sdk set trap id %u trap group id %u swid %u", row.trap_id, group, swid);
    }
    // The sampled trap leaves the chip's network-device channel once; a
    // bring-up run again finds it on the sample channel already.
    if (row.trap_id == HAL_BRX_TRAP_SAMPLED && !again) {
        // The channel type is changed to the layer 3 device just for the deregister call, because
        // the registration being removed is on that channel. It must be back on the sample type
        // before the registration below, which passes the same channel.
        ch.channel.type = KQ_USER_CHANNEL_TYPE_L3_NETDEV;
        const kq_status_t st = trap_register(KQ_ACCESS_CMD_DEREGISTER, swid, row.trap_id, ch.channel);
        if (st != KQ_STATUS_SUCCESS)
            HAL_BRX_ERR("ERR failed to register trap %u swid %u error: %s", row.trap_id, swid, kq_status_str(st));
        ch.channel.type = KQ_USER_CHANNEL_TYPE_PSAMPLE;
        ch.channel.fd.fd = 1;
    }
    const kq_status_t st = trap_register(KQ_ACCESS_CMD_REGISTER, swid, row.trap_id, ch.channel);
    if (st != KQ_STATUS_SUCCESS)
        HAL_BRX_ERR("ERR failed to register trap %u swid %u error: %s", row.trap_id, swid, kq_status_str(st));
    return 1;
}

HAL_BRX_NODISCARD uint8_t fdb_params_set(uint8_t swid)
{
    // Applies to one Ethernet partition. Either refusal returns 0, which trap_table_program passes
    // on as a failed start.
    kq_status_t st = kq_api_fdb_polling_interval_set(brx_handle, swid, kFdbPollingInterval);
    if (st != KQ_STATUS_SUCCESS) {
        HAL_BRX_ERR("ERR failed to set FDB polling interval swid %u: %s", swid, kq_status_str(st));
        return 0;
    }
    kq_fdb_notify_params_t params{};
    params.interval = kFdbNotifyInterval;
    params.threshold = kFdbNotifyThreshold;
    st = kq_api_fdb_notify_params_set(brx_handle, swid, &params);
    if (st != KQ_STATUS_SUCCESS) {
        HAL_BRX_ERR("ERR failed to set FDB notify_params swid %u: %s", swid, kq_status_str(st));
        return 0;
    }
    return 1;
}

// With the host interface switched off every trap is ignored, but the
// port and module events stay and a few traps are dropped outright.
uint32_t disabled_action(uint32_t trap_id, uint32_t action)
{
    // Apart from traps 8 and 9 the result depends on the id alone, so a second bring-up over an
    // already rewritten table gives the same actions. For example, trap 8 keeps action 1, trap 111
    // becomes a discard and trap 64 is ignored.
    switch (trap_id) {
    case 8: case 9:
        return action;
    case 111: case 304: case 305: case 306: case 307: case 321: case 329:
        return KQ_TRAP_ACTION_DISCARD;
    case 90: case 91: case 123:
        return KQ_TRAP_ACTION_SOFT_DISCARD;
    default:
        return KQ_TRAP_ACTION_IGNORE;
    }
}

HAL_BRX_NODISCARD uint8_t trap_table_program(const hal_brx_platform_sdk_config *cfg)
{
    for (uint32_t idx = 0; idx < HAL_BRX_TRAP_INFO_COUNT; ++idx) {
        hal_brx_trap_info_entry &row = trap_info[idx];
        // The table itself is rewritten, so a later revert of a trap goes back to this action and
        // does not switch the trap on again.
        if (hal_brx_disable_host_ifc)
            row.trap_action = disabled_action(row.trap_id, row.trap_action);
        // Rows enter the hash before the support checks below. A row skipped there can therefore
        // be found by its id, but its swid_map stays empty and hal_brx_trap_info_action_update
        // refuses to change it.
        if (row.trap_id != HAL_BRX_TRAP_GROUP29_ONLY)
            hash_table_add(hal_brx_trap_id_ht, &row.trap_id, sizeof row.trap_id, &row);
        // Programmed only when the operator allows equal source and destination addresses, so the
        // node's saved value must be loaded before this function runs.
        if (row.trap_id == HAL_BRX_TRAP_SAME_SIP_DIP && !allow_same_sip_dip)
            continue;
        if ((row.trap_id == HAL_BRX_TRAP_SMAC_ZERO || row.trap_id == HAL_BRX_TRAP_SMAC_ZERO_2) &&
            !is_invalid_smac_trap_supported) {
            HAL_BRX_INFO("Ignore DISCARD_SMAC0 trap");
            continue;
        }
        for (uint64_t k = 0; k < brx_swid_kvec.count; ++k) {
            const hal_brx_swid_entry &part = brx_swid_kvec.entries[k];
            // An Ethernet row needs an Ethernet partition and an InfiniBand row the other type; a
            // row for any partition registers on each of them. An Ethernet row on a partition of
            // type 8 is skipped with a debug line.
            const bool eth = part.type == kSwidType2 && row.swid_type == HAL_BRX_TRAP_SWID_ETH;
            const bool reg = row.swid_type == HAL_BRX_TRAP_SWID_ANY || eth ||
                             (part.type == kSwidType8 && row.swid_type == HAL_BRX_TRAP_SWID_IB);
            if (!reg) {
                HAL_BRX_DBG("group id: %d trap id: %d not registered ", static_cast<int>(row.trap_group),
                            static_cast<int>(row.trap_id));
                continue;
            }
            if (!row_register(cfg, part.swid, row, idx))
                return 0;
            // FDB polling and notification are set for each Ethernet row on each Ethernet
            // partition. Several rows repeat the same values, which makes no difference to the
            // outcome.
            if (eth && !fdb_params_set(part.swid))
                return 0;
            // The channel is wanted on one partition only, so the walk ends at the first that
            // matched.
            if (row.trap_id == HAL_BRX_TRAP_GROUP29_ONLY)
                break;
        }
    }
    return 1;
}

uint8_t query(hal_brx_host_ifc_query_fn fn, uint8_t absent)
{
    // Turns the platform's answer into exactly 0 or 1. A platform without the callback gets the
    // value given in absent.
    return fn ? (fn() ? 1 : 0) : absent;
}

HAL_BRX_NODISCARD uint8_t dump_dirs_create()
{
    // The parent directory comes first, because mkdir makes a single level. A directory left from
    // an earlier run gives EEXIST and is accepted; another error fails the start.
    for (const char *dir : {"/var/log/sdk_dbg", "/var/log/sdk_dbg/health_check"}) {
        if (kestd_mkdir(dir, 0755) != 0 && errno != EEXIST) {
            HAL_BRX_ERR("ERR mkdir %s failed", dir);
            return 0;
        }
    }
    return 1;
}

int config_changed(const char *path, zof_out *out, void *ctx)
{
    config_change_log(path, out, ctx);
    return 0;
}

HAL_BRX_NODISCARD int config_bool(const char *path, const char *help, uint8_t *value)
{
    // The node writes straight into value, so the code that reads the variable sees a change
    // without being called. config_changed only logs it.
    return hal_brx::zof::add_logged(path, hal_brx::zof::boolean(help, 0644, value), nullptr, config_changed);
}

} // namespace

extern "C" {

uint8_t hal_brx_host_ifc_channel_created(uint32_t swid, uint32_t group)
{
    // The bounds are tested before the array is read, so other code can call this with an
    // unchecked partition and index the array itself once the result is 1, as hal_brx_packet_tx
    // does.
    return swid < HAL_BRX_HOST_IFC_SWIDS && group < HAL_BRX_TRAP_GROUPS_MAX &&
           hal_brx_trap_group_channels[swid][group].created;
}

uint32_t hal_brx_host_ifc_channel_flags(uint32_t swid, uint32_t group)
{
    return hal_brx_host_ifc_channel_created(swid, group) ? hal_brx_trap_group_channels[swid][group].flags : 0;
}

uint8_t *hal_brx_host_ifc_rxbuf_alloc(uint32_t kind)
{
    // Kind 0 is the main loop's buffer, made on first use and shared by its channels; that works
    // because the loop runs one handler at a time, but its content lasts only until the next
    // receive. Kind 1 is a new buffer each time, owned by the caller, here the receive thread's
    // record.
    HAL_BRX_MODULE_FATAL_IF(kind > 1);
    if (kind == 1)
        return HAL_BRX_CALLOC_OF(uint8_t, HAL_BRX_HOST_IFC_RXBUF_SIZE);
    if (!g_hif.main_rxbuf)
        g_hif.main_rxbuf = HAL_BRX_CALLOC_OF(uint8_t, HAL_BRX_HOST_IFC_RXBUF_SIZE);
    return g_hif.main_rxbuf;
}

void *hal_brx_host_ifc_thread_main(void *arg)
{
    auto *t = static_cast<hal_brx_host_ifc_thread *>(arg);
    // The loop is set up on the thread that runs it, then poll_run stays in it until poll_stop is
    // called from another thread. done is stored with release order, so a reader that loads it
    // with acquire also sees what the thread wrote before.
    poll_init(&t->poll);
    poll_run(&t->poll);
    // The stopping thread ends the loop (thread_stop): it may still be in
    // poll_stop, writing to the loop's wake pipe.
    __atomic_store_n(&t->done, 1, __ATOMIC_RELEASE);
    return nullptr;
}

void hal_brx_host_ifc_thread_stop(void)
{
    // Clearing the pointer makes a second call harmless and keeps the library reset from joining
    // and freeing the same thread again.
    thread_stop(g_hif.thread);
    g_hif.thread = nullptr;
}

hal_brx_host_ifc_thread *hal_brx_host_ifc_thread_create(hal_brx_backend *, void *(*body)(void *))
{
    auto *t = HAL_BRX_CALLOC_OF(hal_brx_host_ifc_thread, 1);
    // Joinable: the shutdown (or the library reset) joins it before it ends
    // the thread's loop and frees the record, so nothing of the thread
    // outlives either.
    const int rc = pthread_create(&t->thread, nullptr, body, t);
    if (rc != 0) {
        HAL_BRX_CRIT("CRIT pthread_create failed: %s", std::strerror(rc));
        std::free(t);
        return nullptr;
    }
    // The buffer can be filled in while the thread already runs, because the body touches only the
    // poll loop and done. Handlers reach the buffer through contexts, and those are made after
    // this function has returned.
    t->rxbuf = hal_brx_host_ifc_rxbuf_alloc(1);
    t->rxbuf_size = HAL_BRX_HOST_IFC_RXBUF_SIZE;
    // The creator waits for the loop to be set up before it returns, since channel_create hands
    // descriptors to that loop right away.
    poll_init_wait(&t->poll);
    return t;
}

HAL_BRX_NODISCARD uint8_t hal_brx_register_sdk_notification_channel(hal_brx_backend *, kq_user_channel_t *channel, uint32_t trap_id)
{
    // A channel an earlier bring-up of this process opened (one that then
    // failed, or ended) stays open and on the main loop: a second one would
    // have every notification delivered twice.  Its registrations are sent
    // again, which the SDK takes as they stand, so one refused before is
    // made now.
    if (channel->fd.fd < 0) {
        *channel = kq_user_channel_t{};
        int fd = -1;
        bool fd_failed = false;
        const kq_status_t st = channel_open(*channel, fd, fd_failed);
        if (st != KQ_STATUS_SUCCESS) {
            if (fd_failed)
                HAL_BRX_ERR("ERR Failed to obtain fd for trap_id %d error:%s", static_cast<int>(trap_id),
                            kq_status_str(st));
            else
                HAL_BRX_ERR("ERR Failed to open fd for trap_id %d error:%s", static_cast<int>(trap_id),
                            kq_status_str(st));
            *channel = kNoChannel;
            return 0;
        }
        set_nonblocking(fd);
        poll_add_fd(fd, kPollEvents, trap_rx_cb, ctx_new(fd, *channel, hal_brx_host_ifc_rxbuf_alloc(0), true));
    }
    // The trap is registered on each partition with the same channel. A refusal is logged and the
    // rest are still tried, so a result of 1 means that the channel is open, not that each
    // partition accepted the trap.
    for (uint64_t k = 0; k < brx_swid_kvec.count; ++k) {
        const uint8_t swid = brx_swid_kvec.entries[k].swid;
        const kq_status_t rst = trap_register(KQ_ACCESS_CMD_REGISTER, swid, trap_id, *channel);
        if (rst != KQ_STATUS_SUCCESS)
            HAL_BRX_ERR("ERR Failed to register for trap_id %d  swid %d, %s", static_cast<int>(trap_id),
                        static_cast<int>(swid), kq_status_str(rst));
    }
    return 1;
}

HAL_BRX_NODISCARD uint8_t hal_brx_register_health_notify(hal_brx_backend *backend)
{
    const uint8_t opened =
        hal_brx_register_sdk_notification_channel(backend, &hal_brx_health_notify_channel, HAL_BRX_TRAP_HEALTH);
    // The health check is started whether or not the channel opened and is told which, so a failed
    // channel does not leave it out.
    hal_brx_health_check_start(backend, opened);
    return opened;
}

HAL_BRX_NODISCARD uint8_t hal_brx_register_async_route_notify(hal_brx_backend *backend)
{
    if (!hal_brx_register_sdk_notification_channel(backend, &hal_brx_async_route_notify_channel,
                                                   HAL_BRX_TRAP_ASYNC_ROUTE))
        return 0;
    // The attribute belongs to the descriptor, so it can be set only once the channel is open. A
    // refusal is logged and the channel stays in use without it.
    const kq_fd_attributes_t attr{1};
    const kq_status_t st = kq_lib_host_ifc_fd_attributes_set(&hal_brx_async_route_notify_channel.fd, &attr);
    if (st != KQ_STATUS_SUCCESS)
        HAL_BRX_ERR("ERR Failed to set attrib on async notify fd %s", kq_status_str(st));
    return 1;
}

HAL_BRX_NODISCARD uint8_t hal_brx_register_bulk_done_notify(hal_brx_backend *backend)
{
    return hal_brx_register_sdk_notification_channel(backend, &bulk_cntr, HAL_BRX_TRAP_BULK_DONE);
}

// The order of the steps counts: platform support, the receive thread, the saved settings and the
// trap id table are all needed by trap_table_program, and the policers come last because they act
// on the groups it creates. A failed table, dump directory or policer step fails the start; the
// notification channels and the configuration nodes do not.
HAL_BRX_NODISCARD uint8_t hal_brx_host_ifc_init(hal_brx_backend *backend)
{
    const hal_brx_host_ifc_module_ops *ops = hal_brx_host_ifc_module_ops_get(backend);
    // Asked before the table is programmed, because group creation and the zero source MAC rows
    // depend on the answers. Without a callback, timestamps and the mirror agent count as
    // supported and the invalid source MAC trap does not.
    is_timestamp_attr_supported = query(ops ? ops->timestamp_attr_supported_cb : nullptr, 1);
    is_mirror_agent_supported = query(ops ? ops->mirror_agent_supported_cb : nullptr, 1);
    is_invalid_smac_trap_supported = query(ops ? ops->invalid_smac_trap_supported_cb : nullptr, 0);

    // A thread left by an earlier bring-up is kept, since the channels it polls are still in its
    // loop.
    if (!g_hif.thread)
        g_hif.thread = hal_brx_host_ifc_thread_create(backend, hal_brx_host_ifc_thread_main);

    brx_fdb_last_event_us = kestd_now_us();
    HAL_BRX_INFO("FDB: Notify interval %d threshold %d; Polling interval %d", static_cast<int>(kFdbNotifyInterval),
                 static_cast<int>(kFdbNotifyThreshold), static_cast<int>(kFdbPollingInterval));

    hal_brx::dropped(config_bool("/config/allow_same_sip_dip", "Allow to pass IP traffic having same source and dest IP",
                                 &allow_same_sip_dip),
                     hal_brx::why::logged);
    // The node has to be registered before its saved value can be loaded into it, and the value
    // must be in place before the table walk decides about the trap.
    hal_brx::dropped(zof_config_load(HAL_BRX_KESTD_CONF, "/config/", "allow_same_sip_dip"), hal_brx::why::logged);
    hal_brx::dropped(config_bool("/config/disable_hw_health_check", "Disable Health Check monitoring to prevent SDK FATAL events",
                                 &disable_hw_health_check),
                     hal_brx::why::logged);
    hal_brx::dropped(zof_config_load(HAL_BRX_KESTD_CONF, "/config/", "disable_hw_health_check"),
                     hal_brx::why::logged);

    if (!hal_brx_trap_id_ht)
        hal_brx_trap_id_ht =
            hal_hash_table_zof_alloc("Backend Trap ID Table", 34, hal_brx_trap_info_entry_zof_print_callback,
                                     nullptr, nullptr, 1);

    if (!trap_table_program(hal_brx_platform_sdk_config_get(backend)))
        return 0;

    hal_brx::dropped(hal_brx_register_health_notify(backend), hal_brx::why::logged);
    hal_brx::dropped(hal_brx_register_async_route_notify(backend), hal_brx::why::logged);
    hal_brx::dropped(hal_brx_register_bulk_done_notify(backend), hal_brx::why::logged);

    hal_brx::dropped(config_bool("/config/disable_catch_all_policer", "Disable catch-all policer upon catch-all ACL rule removal",
                                 &disable_catch_all),
                     hal_brx::why::logged);
    if (!dump_dirs_create())
        return 0;
    hal_brx_dyn_trap_init();
    return hal_brx_trap_policer_init();
}

hal_brx_trap_info_entry *hal_brx_trap_info_find_by_trap_id(uint32_t trap_id)
{
    void *value = nullptr;
    // Null means that the id is not in the table or that the start has not yet made the hash;
    // callers have to test for it.
    if (!hal_brx_trap_id_ht || !hash_table_find(hal_brx_trap_id_ht, &trap_id, sizeof trap_id, &value))
        return nullptr;
    return static_cast<hal_brx_trap_info_entry *>(value);
}

HAL_BRX_NODISCARD uint8_t hal_brx_trap_info_action_update(hal_brx_trap_info_entry *row, uint32_t action)
{
    // An empty map means that the row was not programmed on any partition, for instance because
    // its trap is unsupported, so there is no action to change.
    if (!row->swid_map) {
        HAL_BRX_ERR("ERR trap info action update: invalid swid map empty trap %u group %u action %u", row->trap_id,
                    row->trap_group, action);
        return 0;
    }
    // Visits the set bits of the map: 0x5 stands for partitions 0 and 2. oper_action is updated
    // after each accepted call and trap_action is not touched, so the configured action stays
    // known for a revert.
    for (uint32_t n = 0; n < 32; ++n) {
        if (!(row->swid_map & (1u << n)))
            continue;
        const kq_status_t st = trap_set(KQ_ACCESS_CMD_SET, row->trap_id, row->trap_group, action);
        if (st != KQ_STATUS_SUCCESS) {
            HAL_BRX_ERR("ERR failed to set trap %u group %u swid %u action %u error: %s", row->trap_id,
                        row->trap_group, n, action, kq_status_str(st));
            return 0;
        }
        row->oper_action = action;
    }
    return 1;
}

} // extern "C"

namespace {

template <class Action>
HAL_BRX_NODISCARD uint8_t action_walk(const hal_brx_trap_action *list, uint32_t count, Action action)
{
    // Entries are handled in order up to the first unknown trap or refusal. Those before it keep
    // their new action, so a caller that gets 0 has to revert them itself if it wants the old
    // state. A null list or a count of 0 succeeds without doing anything.
    for (uint32_t i = 0; list && i < count; ++i) {
        hal_brx_trap_info_entry *row = hal_brx_trap_info_find_by_trap_id(list[i].trap_id);
        if (!row) {
            HAL_BRX_ERR("ERR trap_id %u was not installed", list[i].trap_id);
            return 0;
        }
        if (!hal_brx_trap_info_action_update(row, action(*row, list[i])))
            return 0;
    }
    return 1;
}

constexpr uint32_t kSpanCpuAction = KQ_TRAP_ACTION_MIRROR_2_CPU;

} // namespace

extern "C" {

HAL_BRX_NODISCARD uint8_t hal_brx_trap_action_update(const hal_brx_trap_action *list, uint32_t count)
{
    return action_walk(list, count, [](const hal_brx_trap_info_entry &, const hal_brx_trap_action &a) { return a.action; });
}

HAL_BRX_NODISCARD uint8_t hal_brx_trap_action_revert(const hal_brx_trap_action *list, uint32_t count)
{
    // The action in the list entry is ignored; the row's configured trap_action is used, so the
    // list given to hal_brx_trap_action_update can be passed here unchanged.
    return action_walk(list, count,
                       [](const hal_brx_trap_info_entry &row, const hal_brx_trap_action &) { return row.trap_action; });
}

HAL_BRX_NODISCARD uint8_t hal_brx_mirror_trap_register(uint32_t trap_id)
{
    const uint32_t group = HAL_BRX_SPAN_TRAP_GROUP;
    for (uint64_t k = 0; k < brx_swid_kvec.count; ++k) {
        const uint8_t swid = brx_swid_kvec.entries[k].swid;
        // The trap is first put into the span group with the mirror action and then registered to
        // the sample channel. If the registration fails, the setting is undone, so that the trap
        // does not go on mirroring to a channel that does not listen for it.
        kq_status_t st = trap_set(KQ_ACCESS_CMD_SET, trap_id, group, kSpanCpuAction);
        if (st != KQ_STATUS_SUCCESS) {
            HAL_BRX_ERR("ERR failed to set trap %u group %u swid %u error: %s", trap_id, group, swid,
                        kq_status_str(st));
            return 0;
        }
        // The modulo keeps the index inside the channel array. The type is forced to the sample
        // channel because the group's entry may not have been set up by the trap table.
        kq_user_channel_t &ch = hal_brx_trap_group_channels[swid % HAL_BRX_HOST_IFC_SWIDS][group].channel;
        ch.type = KQ_USER_CHANNEL_TYPE_PSAMPLE;
        st = trap_register(KQ_ACCESS_CMD_REGISTER, swid, trap_id, ch);
        if (st != KQ_STATUS_SUCCESS) {
            HAL_BRX_ERR("ERR failed to register trap %u swid %u error: %s", trap_id, swid, kq_status_str(st));
            st = trap_set(KQ_ACCESS_CMD_UNSET, trap_id, group, kSpanCpuAction);
            if (st != KQ_STATUS_SUCCESS)
                HAL_BRX_ERR("ERR failed to unset trap %u group %u swid %u action %u error: %s", trap_id, group, swid,
                            kSpanCpuAction, kq_status_str(st));
            return 0;
        }
    }
    return 1;
}

HAL_BRX_NODISCARD uint8_t hal_brx_mirror_trap_deregister(uint32_t trap_id)
{
    const uint32_t group = HAL_BRX_SPAN_TRAP_GROUP;
    for (uint64_t k = 0; k < brx_swid_kvec.count; ++k) {
        const uint8_t swid = brx_swid_kvec.entries[k].swid;
        kq_user_channel_t &ch = hal_brx_trap_group_channels[swid % HAL_BRX_HOST_IFC_SWIDS][group].channel;
        ch.type = KQ_USER_CHANNEL_TYPE_PSAMPLE;
        // Takes the steps of hal_brx_mirror_trap_register backwards. A refused deregistration is
        // only logged, since unsetting the trap is what ends the mirroring and has to be tried
        // anyway; a failed unset ends the walk with 0.
        kq_status_t st = trap_register(KQ_ACCESS_CMD_DEREGISTER, swid, trap_id, ch);
        if (st != KQ_STATUS_SUCCESS)
            HAL_BRX_ERR("ERR failed to deregister trap %u swid %u error: %s", trap_id, swid, kq_status_str(st));
        st = trap_set(KQ_ACCESS_CMD_UNSET, trap_id, group, kSpanCpuAction);
        if (st != KQ_STATUS_SUCCESS) {
            HAL_BRX_ERR("ERR failed to unset trap %u group %u swid %u action %u error: %s", trap_id, group, swid,
                        kSpanCpuAction, kq_status_str(st));
            return 0;
        }
    }
    return 1;
}

} // extern "C"
