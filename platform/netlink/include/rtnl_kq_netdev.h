/*
 * rtnl_kq_netdev.h - the kq_netdev link type on libnl-route.
 *
 * A kq_netdev link is a struct rtnl_link of kind "kq_netdev" that also carries
 * the switch port (logical port id), the unit (switch partition) and the
 * pipeline of the SDK's kernel network device.  It is released with
 * rtnl_link_put like any other link.
 *
 * Links reach the kernel only through kq_netdev_link_add.  By default it is
 * rtnl_link_add; once the recorder is started it records each link instead
 * and answers a chosen result, so no kernel link is made.
 */
#ifndef RTNL_KQ_NETDEV_H
#define RTNL_KQ_NETDEV_H

#include <stddef.h>
#include <stdint.h>

#include <netlink/route/link.h>

#ifdef __cplusplus
extern "C" {
#endif

#define KQ_NETDEV_LINK_KIND "kq_netdev"

/* A new link of kind "kq_netdev" with no port, unit or pipeline set; NULL
 * when out of memory. */
struct rtnl_link *rtnl_link_brx_kq_netdev_alloc(void);

/* 0, or -NLE_INVAL for a NULL link, -NLE_OPNOTSUPP for a link of another kind
 * (text with nl_geterror). */
int rtnl_link_brx_kq_netdev_set_port(struct rtnl_link *link, uint32_t port);
int rtnl_link_brx_kq_netdev_set_unit(struct rtnl_link *link, uint8_t unit);
int rtnl_link_brx_kq_netdev_set_pipeline(struct rtnl_link *link, uint8_t pipeline);

/* The road to the kernel: rtnl_link_add(sk, link, flags), or the recorder. */
int kq_netdev_link_add(struct nl_sock *sk, struct rtnl_link *link, int flags);

/* Recorder, for tests and the stand-in daemon program. */
#define KQ_NETDEV_NAME_LEN 16

enum kq_netdev_record_set {
    KQ_NETDEV_SET_PORT     = 1u << 0,
    KQ_NETDEV_SET_UNIT     = 1u << 1,
    KQ_NETDEV_SET_PIPELINE = 1u << 2,
};

struct kq_netdev_link_record {
    char name[KQ_NETDEV_NAME_LEN];      /* rtnl_link_set_name; "" when unset */
    char kind[KQ_NETDEV_NAME_LEN];      /* link kind; "" when none */
    uint32_t port;
    uint8_t unit;
    uint8_t pipeline;
    uint8_t set_mask;                   /* KQ_NETDEV_SET_* given before the add */
    int flags;                          /* flags passed to kq_netdev_link_add */
    int result;                         /* what the add answered */
};

/* Start recording: drops earlier records; every add is recorded and answers
 * 0 until kq_netdev_recorder_set_result says otherwise. */
void kq_netdev_recorder_start(void);
/* Back to rtnl_link_add; the records stay readable. */
void kq_netdev_recorder_stop(void);
/* The answer of later recorded adds: 0 or a negative libnl error. */
void kq_netdev_recorder_set_result(int result);
size_t kq_netdev_recorder_count(void);
/* 0 and the record of the index-th add (from 0), or -NLE_RANGE. */
int kq_netdev_recorder_get(size_t index, struct kq_netdev_link_record *out);
void kq_netdev_recorder_clear(void);

#ifdef __cplusplus
}
#endif

#endif /* RTNL_KQ_NETDEV_H */
