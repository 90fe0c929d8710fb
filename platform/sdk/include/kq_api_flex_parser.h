/*
 * kq_api_flex_parser.h - the packet parser: the port parser attributes
 * (parse depth), and the flex parser that teaches the parser an extra
 * header (FPP), extracts its fields (FEXP) into general-purpose registers
 * and branches to it from a known header (transition).
 *
 * Records cross the SDK boundary with a fixed layout (checked below).
 */
#ifndef KQ_API_FLEX_PARSER_H
#define KQ_API_FLEX_PARSER_H

#include <stdint.h>

#include <kq_api.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- port parser attributes --------------------------------------------- */

/* 16 bytes.  The depth the parser looks into a packet, in bytes. */
typedef struct kq_port_parser_attr {
    uint32_t mode;          /* written 1 */
    uint16_t parse_depth;
    uint16_t reserved0;
    uint32_t sub_mode;      /* written 0 */
    uint32_t reserved1;
} kq_port_parser_attr_t;

/* The model's depth starts at KQ_PORT_PARSE_DEPTH_DEFAULT; a depth of 0 or
 * above 256 answers PARAM_RANGE. */
#define KQ_PORT_PARSE_DEPTH_DEFAULT 96
KQ_NODISCARD kq_status_t kq_api_port_parser_attr_get(kq_api_handle_t handle, kq_port_parser_attr_t *attr);
KQ_NODISCARD kq_status_t kq_api_port_parser_attr_set(kq_api_handle_t handle, const kq_port_parser_attr_t *attr);

/* ---- flex parser ---------------------------------------------------------- */

typedef struct kq_flex_parser_init_params {
    uint32_t reserved;
} kq_flex_parser_init_params_t;

/* 72 bytes: the FPP (flex parser program) record. */
typedef struct kq_flex_parser_fpp {
    uint32_t fpp_type;         /* byte 0 */
    uint8_t b4, b5;            /* bytes 4, 5 */
    uint8_t reserved0[2];
    uint32_t w8;               /* byte 8 */
    uint8_t b12, b13, b14;     /* bytes 12 to 14 */
    uint8_t reserved1[5];
    uint8_t hdr_len;           /* byte 20: header length field */
    uint8_t b21;
    uint8_t reserved2[2];
    uint32_t hdr_len_mode;     /* byte 24 */
    uint32_t fexp_id;          /* byte 28: the FEXP the program extracts with */
    uint8_t reserved3[40];
} kq_flex_parser_fpp_t;

/* 8 bytes: a register key; kind 0 is a general-purpose register. */
typedef struct kq_register_key {
    uint32_t kind;
    uint8_t gp_reg;
    uint8_t reserved[3];
} kq_register_key_t;

/* 12 bytes: one extraction point of a register. */
typedef struct kq_flex_parser_ext_point {
    uint32_t kind;      /* 50 or 51 */
    uint32_t offset;    /* header byte offset */
    uint32_t fexp_id;
} kq_flex_parser_ext_point_t;

/* Transition: from a known header to an FPP when the value matches. */
typedef struct kq_flex_parser_header {
    uint32_t kind;
    uint32_t header;
} kq_flex_parser_header_t;
typedef struct kq_flex_parser_transition {
    uint32_t kind;
    uint32_t to_kind;
    uint32_t fpp_id;
    uint32_t reserved;
    uint32_t value;
} kq_flex_parser_transition_t;

#define KQ_FLEX_PARSER_GP_REGS 10

/* Initialises the flex parser (ALREADY_INITIALIZED a second time) and
 * de-initialises it (NOT_INITIALIZED when it is not; BUSY while a flex
 * object still exists). */
KQ_NODISCARD kq_status_t kq_api_flex_parser_init_set(kq_api_handle_t handle, const kq_flex_parser_init_params_t *params);
KQ_NODISCARD kq_status_t kq_api_flex_parser_deinit_set(kq_api_handle_t handle);
/* cmd 12 create (the id written, never 0; NOT_INITIALIZED before the
 * init), 13 destroy (21 unknown, RESOURCE_IN_USE while an FPP or an
 * extraction point names it). */
KQ_NODISCARD kq_status_t kq_api_flex_parser_fexp_set(kq_api_handle_t handle, kq_access_cmd_t cmd, uint32_t *fexp_id);
/* cmd 12 create (id written; fpp_type must be 1), 15 set (21 for an
 * unknown FPP or FEXP), 13 destroy (21 unknown, RESOURCE_IN_USE while a
 * transition leads to it). */
KQ_NODISCARD kq_status_t kq_api_flex_parser_fpp_set(kq_api_handle_t handle, kq_access_cmd_t cmd, uint32_t *fpp_id,
                                       kq_flex_parser_fpp_t *fpp);
/* cmd 12 create / 13 destroy one register (count must be 1): 22 taken, 21
 * unknown, RESOURCE_IN_USE while it has extraction points, PARAM_RANGE for
 * a register id above 9 or a kind other than 0. */
KQ_NODISCARD kq_status_t kq_api_register_set(kq_api_handle_t handle, kq_access_cmd_t cmd, const kq_register_key_t *key,
                                uint32_t *count);
/* cmd 15 set / 16 unset the extraction points of a register (21 for an
 * unknown register or FEXP, or an unset without points). */
KQ_NODISCARD kq_status_t kq_api_flex_parser_reg_ext_point_set(kq_api_handle_t handle, kq_access_cmd_t cmd, kq_register_key_t key,
                                                 const kq_flex_parser_ext_point_t *points, uint32_t *count);
/* cmd 15 set / 16 unset a transition (21 for an unknown FPP, or an unset of
 * a transition never set). */
KQ_NODISCARD kq_status_t kq_api_flex_parser_transition_set(kq_api_handle_t handle, kq_access_cmd_t cmd,
                                              kq_flex_parser_header_t from, kq_flex_parser_transition_t to);

/* ---- simulator control (tests) ---------------------------------------- */

typedef struct kq_sim_flex_parser_state {
    uint8_t initialised;
    uint32_t fexps, fpps, registers, ext_points, transitions;
    uint16_t parse_depth;
} kq_sim_flex_parser_state_t;
void kq_sim_flex_parser_state_get(kq_sim_flex_parser_state_t *state);

#ifdef __cplusplus
}
static_assert(sizeof(kq_port_parser_attr_t) == 16 && offsetof(kq_port_parser_attr_t, parse_depth) == 4 &&
                  offsetof(kq_port_parser_attr_t, sub_mode) == 8,
              "port parser attributes layout");
static_assert(sizeof(kq_flex_parser_fpp_t) == 72 && offsetof(kq_flex_parser_fpp_t, b12) == 12 &&
                  offsetof(kq_flex_parser_fpp_t, hdr_len) == 20 && offsetof(kq_flex_parser_fpp_t, hdr_len_mode) == 24 &&
                  offsetof(kq_flex_parser_fpp_t, fexp_id) == 28,
              "FPP record layout");
static_assert(sizeof(kq_register_key_t) == 8 && sizeof(kq_flex_parser_ext_point_t) == 12 &&
                  sizeof(kq_flex_parser_header_t) == 8 && sizeof(kq_flex_parser_transition_t) == 20,
              "flex parser records");
#endif

#endif /* KQ_API_FLEX_PARSER_H */
