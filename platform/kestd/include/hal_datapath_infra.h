/* The daemon's services for the datapath layer shared by every backend:
 * the list parser of configuration values, the infra class that keeps a
 * host-held copy of a registered block across restarts, the texts of the
 * datapath result codes and the write callback of platform config nodes. */
#ifndef KESTD_HAL_DATAPATH_INFRA_H
#define KESTD_HAL_DATAPATH_INFRA_H

#include <stddef.h>
#include <stdint.h>

#include "zof.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- lists ---------------------------------------------------------------- */

/* A list of texts and a list of integers; items are malloc'd and belong to
 * the caller (hal_str_list_free_no_return, or free() of an integer list's
 * items).  An empty list has items NULL and count 0. */
typedef struct hal_str_list {
    char **items;
    int32_t count;
} hal_str_list;

typedef struct hal_int_list {
    int32_t *items;
    int32_t count;
} hal_int_list;

#define HAL_LIST_KIND_INT 0
#define HAL_LIST_KIND_STR 1

/* Parses text into list (a hal_int_list for kind 0, a hal_str_list for kind
 * 1): items are separated by commas and/or blanks, optionally enclosed in
 * one pair of brackets ("[bulk, control]", "0 1 2", "3,4").  Answers the item
 * count (0 for an empty text), or -1 when the text is NULL, the brackets do
 * not pair, an item is empty between two commas, an integer item is no
 * decimal 32-bit number, or there are more than max items; on -1 the list is
 * left empty and nothing is allocated. */
int hal_list_get(const char *text, int kind, void *list, int max);

/* Frees the texts and the array of a string list and empties it. */
void hal_str_list_free_no_return(hal_str_list *list);

/* ---- infra class ----------------------------------------------------------- */

/* A block registered with the daemon: the daemon keeps a copy of it of the
 * same layout (in the real daemon the copy survives a restart of the daemon;
 * here it lives as long as the object).  The backend compares its live block
 * against the copy and commits values into it. */
typedef struct hal_infra_class {
    void *block;  /* the registered live block */
    size_t size;
    void *kept;   /* the daemon's copy, NULL before registration */
} hal_infra_class;

/* Registers block (size bytes) with obj and keeps a copy of its current
 * bytes; a second registration replaces the first (the old copy is freed).
 * 0 on success, -1 for a NULL object or block or a zero size. */
int hal_infra_class_init(hal_infra_class *obj, void *block, size_t size);
/* The kept copy (NULL before registration). */
void *hal_infra_class_get(hal_infra_class *obj);
/* Frees the kept copy; the object is unregistered. */
void hal_infra_class_fini(hal_infra_class *obj);

/* ---- datapath result codes --------------------------------------------- */

/* Texts of the datapath result codes 0 success, 1 failure, 2 not supported,
 * 3 unknown port or invalid configuration, 4 datapath data missing; index
 * with a code below hal_asic_error_msg_count only. */
extern const char *const hal_asic_error_msg[];
extern const uint32_t hal_asic_error_msg_count;

/* ---- platform config nodes ----------------------------------------------- */

/* Write callback of the state-tree nodes a backend registers for its
 * platform settings (context: the backend's node record): the change is
 * logged as for any configuration node.  0. */
int hal_datapath_config_node_write_cb(const char *path, zof_out *out, void *ctx);

#ifdef __cplusplus
}
#endif

#endif /* KESTD_HAL_DATAPATH_INFRA_H */
