/* Hash tables with raw-byte keys.
 *
 * A table maps keys (byte strings, compared byte for byte together with
 * their length) to value pointers.  The table copies the key bytes and never
 * owns the values.  Lookups, adds and deletes are constant-time on average:
 * the bucket array doubles as the table grows, so the bucket count given at
 * creation is only a starting size, and halves again (never below that size)
 * once the table has drained to an eighth of it, handing the memory back.
 * Keys up to 48 bytes are kept in the entry itself.  Walks visit entries in
 * the order they were added.  A table is not locked: use it from one thread
 * at a time. */
#ifndef KESTD_HASH_TABLE_H
#define KESTD_HASH_TABLE_H

#include <stddef.h>
#include <stdint.h>

#include "zof.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct hash_table hash_table_t;

/* Walk callback: (value, argument).  Returns HASH_TABLE_WALK_CONTINUE (0) to
 * go on, HASH_TABLE_WALK_REMOVE (1) to have the visited entry removed (the
 * callback has freed or handed on its value) and go on, HASH_TABLE_WALK_STOP
 * (2) to stop.  The callback may add or delete entries of the same table;
 * entries added during a walk are not visited by it. */
#define HASH_TABLE_WALK_CONTINUE 0
#define HASH_TABLE_WALK_REMOVE 1
#define HASH_TABLE_WALK_STOP 2
typedef int (*hash_table_walk_cb)(void *value, void *arg);
/* Walk callback that also sees the key. */
typedef int (*hash_table_walk_key_cb)(const void *key, size_t keylen, void *value, void *arg);

/* Print callback of a table registered in the state tree: called once per
 * entry with (key, the table, value, output, running byte total or NULL).
 * With a total, the callback adds the size of what it prints. */
typedef void (*hash_table_print_cb)(const void *key, void *table, void *value, zof_out *out,
                                    uint64_t *total);

/* A plain table; buckets is the starting size (0 picks a small one). */
hash_table_t *hash_table_alloc(uint32_t buckets);
/* Frees the table, not the values. */
void hash_table_free(hash_table_t *ht);
/* Makes an empty table keep a pointer to each key given to add or replace
 * instead of a copy: for values whose key is a field of their own, so the key
 * is stored once.  The key must stay where it is, unchanged, until its entry
 * is deleted (or replaced under the same key).  1 when set, 0 for a NULL or
 * non-empty table or one already keeping keys by reference. */
int hash_table_keys_by_reference(hash_table_t *ht);

/* Adds value under key; 1 when added, 0 when the key is already present or
 * the arguments are bad (NULL table or key, length 0). */
int hash_table_add(hash_table_t *ht, const void *key, size_t keylen, void *value);
/* Looks key up; 1 and the value in *value (when value is not NULL) when
 * found, else 0. */
int hash_table_find(hash_table_t *ht, const void *key, size_t keylen, void **value);
/* Replaces the value of an existing key, or adds it; 1 on success. */
int hash_table_replace(hash_table_t *ht, const void *key, size_t keylen, void *value);
/* Removes key; 1 and the removed value in *value (when not NULL) when it was
 * present, else 0. */
int hash_table_delete(hash_table_t *ht, const void *key, size_t keylen, void **value);
/* Number of entries (0 for a NULL table). */
int hash_table_count(hash_table_t *ht);
/* Walks every entry in insertion order; see the walk protocol above. */
void hash_table_foreach(hash_table_t *ht, hash_table_walk_cb cb, void *arg);
void hash_table_foreach_key(hash_table_t *ht, hash_table_walk_key_cb cb, void *arg);
/* Removes every entry (values are not freed). */
void hash_table_clear(hash_table_t *ht);

/* A table registered in the state tree as a show node
 * "/run/hal/tables/<name>" (characters other than letters, digits, '-', '_'
 * and '.' become '_'; a second live table of the same name gets "_2", ...),
 * whose read prints every entry through print_cb and ends with
 * "<name>: <count> entries, <total> bytes\n".  hash_fn and cmp_fn must be
 * NULL (keys are raw bytes); flag is kept with the table.  NULL on bad
 * arguments. */
hash_table_t *hal_hash_table_zof_alloc(const char *name, uint32_t buckets,
                                       hash_table_print_cb print_cb, void *hash_fn,
                                       void *cmp_fn, uint32_t flag);
/* Removes the table's node and frees the table (not the values). */
void hal_hash_table_zof_free(hash_table_t *ht);
/* The state-tree path of a registered table, NULL for a plain one. */
const char *hal_hash_table_zof_path(hash_table_t *ht);

#ifdef __cplusplus
}
#endif

#endif /* KESTD_HASH_TABLE_H */
