/*
 * kq_api_span.h - port mirroring: SPAN sessions (local or encapsulated over
 * IPv4), the analyzer port each session sends its copies to, and the mirror
 * ports whose traffic in one direction feeds a session.
 *
 * A session id is handed out by create, lowest free first, 0 to
 * KQ_SPAN_SESSION_ID_MAX.  A session still fed by a mirror port refuses to
 * be destroyed (RESOURCE_IN_USE).  A port mirrors one direction into at most
 * one session: a second add of the same port and direction answers
 * ENTRY_ALREADY_EXISTS (22).  A port cannot be both a session's analyzer and
 * a mirror port (RESOURCE_IN_USE).
 */
#ifndef KQ_API_SPAN_H
#define KQ_API_SPAN_H

#include <stdint.h>

#include <kq_api.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uint8_t kq_span_session_id_t;
#define KQ_SPAN_SESSION_ID_MAX 15u

/* Span types. */
#define KQ_SPAN_TYPE_LOCAL_ETH 2u       /* copies leave through a local port */
#define KQ_SPAN_TYPE_REMOTE_ETH_L3 5u   /* copies encapsulated in IPv4 */
/* QoS modes. */
#define KQ_SPAN_QOS_CONFIGURED 0u
#define KQ_SPAN_QOS_MAINTAIN 1u
/* Mirror directions (passed unchanged from the caller). */
#define KQ_SPAN_DIRECTION_INGRESS 1u
#define KQ_SPAN_DIRECTION_EGRESS 2u

/* The session's parameters: 88 bytes in the SDK's layout; zero what is not
 * used. */
typedef struct kq_span_session_params {
    uint32_t span_type;          /* 0: KQ_SPAN_TYPE_* */
    uint32_t qos_mode;           /* 4: KQ_SPAN_QOS_* */
    uint8_t switch_prio;         /* 8 */
    uint8_t tp;                  /* 9: 1 when the copies carry the VLAN tag */
    uint16_t vid;                /* 10 */
    uint8_t vlan_ethertype_id;   /* 12 */
    uint8_t pcp;                 /* 13 */
    uint8_t dei;                 /* 14 */
    uint8_t dscp;                /* 15 */
    uint8_t ecn;                 /* 16 */
    uint8_t ttl;                 /* 17 */
    uint8_t mac_dest[6];         /* 18 */
    uint8_t mac_src[6];          /* 24 */
    uint8_t reserved0[2];
    kq_ip_addr_t dest_ip;        /* 32 */
    kq_ip_addr_t src_ip;         /* 52 */
    uint32_t truncate;           /* 72: 1 truncates the copies */
    uint16_t truncate_size;      /* 76 */
    uint8_t reserved1[2];
    uint32_t encap_version;      /* 80: header version of encapsulated copies */
    uint32_t reserved2;
} kq_span_session_params_t;

/* The analyzer port's parameters (one word). */
typedef struct kq_span_analyzer_port_params {
    uint32_t cng_mng;            /* 1: the analyzer may drop under congestion */
} kq_span_analyzer_port_params_t;

/* cmd 12 (create): a new session with params, its id written to
 *   *session_id; NO_RESOURCES when every id is taken.
 * cmd 2 (edit): new params for session *session_id.
 * cmd 13 (destroy): ENTRY_NOT_FOUND for an unknown session, RESOURCE_IN_USE
 *   while mirror ports feed it; its analyzer goes with it.
 * params may be NULL for destroy only. */
KQ_NODISCARD kq_status_t kq_api_span_session_set(kq_api_handle_t handle, kq_access_cmd_t cmd,
                                    const kq_span_session_params_t *params, kq_span_session_id_t *session_id);
/* The parameters the session was created or edited with. */
KQ_NODISCARD kq_status_t kq_api_span_session_get(kq_api_handle_t handle, kq_span_session_id_t session_id,
                                    kq_span_session_params_t *params);
/* Administrative state (1 enabled, 0 disabled; sessions start disabled). */
KQ_NODISCARD kq_status_t kq_api_span_session_state_set(kq_api_handle_t handle, kq_span_session_id_t session_id, uint8_t enabled);
KQ_NODISCARD kq_status_t kq_api_span_session_state_get(kq_api_handle_t handle, kq_span_session_id_t session_id, uint8_t *enabled);
/* cmd 1 (add): log_port becomes the session's analyzer (replacing any other).
 * cmd 3 (delete): ENTRY_NOT_FOUND unless log_port is the session's analyzer. */
KQ_NODISCARD kq_status_t kq_api_span_analyzer_set(kq_api_handle_t handle, kq_access_cmd_t cmd, uint32_t log_port,
                                     const kq_span_analyzer_port_params_t *params, kq_span_session_id_t session_id);
/* The session's analyzer: ENTRY_NOT_FOUND when it has none. */
KQ_NODISCARD kq_status_t kq_api_span_analyzer_get(kq_api_handle_t handle, kq_span_session_id_t session_id, uint32_t *log_port,
                                     kq_span_analyzer_port_params_t *params);
/* cmd 1 (add): the port's traffic in direction feeds the session (mirror
 *   state enabled); cmd 3 (delete): it no longer does (ENTRY_NOT_FOUND when
 *   it does not feed that session). */
KQ_NODISCARD kq_status_t kq_api_span_mirror_set(kq_api_handle_t handle, kq_access_cmd_t cmd, uint32_t log_port,
                                   uint32_t direction, kq_span_session_id_t session_id);
/* The session a port and direction feed; ENTRY_NOT_FOUND when none. */
KQ_NODISCARD kq_status_t kq_api_span_mirror_get(kq_api_handle_t handle, uint32_t log_port, uint32_t direction,
                                   kq_span_session_id_t *session_id);
/* Mirror state of a port and direction (1 enabled, 0 disabled);
 * ENTRY_NOT_FOUND when the port feeds no session in that direction. */
KQ_NODISCARD kq_status_t kq_api_span_mirror_state_set(kq_api_handle_t handle, uint32_t log_port, uint32_t direction,
                                         uint8_t enabled);

/* SPAN initialisation parameters. */
typedef struct kq_span_init_params {
    uint32_t version;            /* header version of encapsulated copies */
} kq_span_init_params_t;

/* Initialises SPAN: ALREADY_INITIALIZED (31) when it was done before. */
KQ_NODISCARD kq_status_t kq_api_span_init_set(kq_api_handle_t handle, const kq_span_init_params_t *params);
/* The trap id the session's copies to the CPU sampler arrive with. */
KQ_NODISCARD kq_status_t kq_api_span_session_trap_id_get(kq_api_handle_t handle, kq_span_session_id_t session_id,
                                            uint32_t *trap_id);

/* ---- simulator control (tests) ---------------------------------------- */

/* 1 when SPAN was initialised, and the version it was given. */
int kq_sim_span_initialised(uint32_t *version);
/* Sessions and mirrors are counted, walked and read through
 * kq_sim_objects.h: "span_session" (id; record kq_sim_span_session_t) and
 * "span_mirror" ((lid << 32) | direction; record kq_sim_span_mirror_t). */
typedef struct kq_sim_span_session {
    uint32_t analyzer; /* 0: none */
    uint8_t enabled;
    kq_span_session_params_t params;
} kq_sim_span_session_t;
typedef struct kq_sim_span_mirror {
    kq_span_session_id_t session;
    uint8_t enabled;
} kq_sim_span_mirror_t;

/* The ports feeding a session (in the order they were added), at most max
 * into lids; the number written, or -1 for an unknown session. */
int kq_sim_span_mirror_ports(kq_span_session_id_t session_id, uint32_t *lids, int max);

#ifdef __cplusplus
}
static_assert(sizeof(kq_span_session_params_t) == 88, "SPAN session parameters layout");
static_assert(offsetof(kq_span_session_params_t, dest_ip) == 32 &&
                  offsetof(kq_span_session_params_t, truncate) == 72 &&
                  offsetof(kq_span_session_params_t, encap_version) == 80,
              "SPAN session parameters offsets");
#endif

#endif /* KQ_API_SPAN_H */
