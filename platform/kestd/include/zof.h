/* The state and configuration tree: named nodes under /config/, /run/ and
 * /ctrl/ that operators read and write.
 *
 * Paths are absolute, '/'-separated, without empty components (e.g.
 * "/config/hal/brx/async/enable").  A node is added with a descriptor that
 * says what it holds; a node may have children and a value at once.
 *
 * A read of a node produces text: its read callback prints it (show nodes),
 * or, without a read callback, the service prints the node's value and a
 * newline.  A write parses the text by the node's type, stores it into the
 * node's variable, then runs the write callback, which may print a reply.
 * Config loads apply values as writes too, so write callbacks run. */
#ifndef KESTD_ZOF_H
#define KESTD_ZOF_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The output handle of a read or write request.  It is a stdio stream, so
 * printers may use fprintf on it as well as zof_printf. */
typedef FILE zof_out;

/* Node types.  The variable behind value has the width given here. */
enum zof_node_type {
    ZOF_TYPE_SHOW = 0,   /* printed by its read callback; no value */
    ZOF_TYPE_STRING = 1, /* text kept by the service; value unused */
    ZOF_TYPE_BOOL = 2,   /* uint8_t, 0 or 1; accepts 0/1/true/false/yes/no/on/off */
    ZOF_TYPE_U16 = 3,    /* uint16_t */
    ZOF_TYPE_U32 = 4,    /* uint32_t */
    ZOF_TYPE_INT = 5,    /* int32_t */
    ZOF_TYPE_ACTION = 6, /* no value; a write runs the write callback */
    ZOF_TYPE_ENUM = 7,   /* int32_t, one of enum_values; read shows the name */
    ZOF_TYPE_U64 = 8,    /* uint64_t */
};

/* Mode bits as in Unix: 0644 read-write, 0444 read-only, 0222 write-only.
 * Operator requests honour them; configuration loads write any node. */

/* One value of an enumeration node; a table ends with a NULL name. */
typedef struct zof_enum_value {
    int32_t value;
    const char *name;
} zof_enum_value;

/* Node descriptor; fill it after clearing it to zero. */
typedef struct zof_node_desc {
    uint32_t type;    /* enum zof_node_type */
    const char *help; /* help text */
    uint32_t mode;    /* permission bits */
    uint32_t flag;    /* kept with the node; no effect in this service */
    void *value;      /* the caller's variable (typed nodes), or NULL */
    int64_t dflt;     /* default; used only for nodes without a variable and
                         for ZOF_TYPE_STRING nodes through dflt_str */
    int64_t min;      /* numeric range, applied when max > min */
    int64_t max;
    const char *dflt_str;                /* default text of a string node */
    const zof_enum_value *enum_values;   /* ZOF_TYPE_ENUM */
} zof_node_desc;

/* Read and write callbacks: (node path, output handle, context given at
 * zof_add); 0 when done.  A write callback's non-zero result is the result of
 * the write request. */
typedef int (*zof_cb)(const char *path, zof_out *out, void *ctx);

/* Adds a node.  Answers 1 when the node was added, and 1 for a path that
 * already exists (the node then takes the new descriptor, callbacks and
 * context and keeps its value).  0 for a bad path or descriptor.  The
 * default of a descriptor is never written into its variable: the variable
 * keeps its start value until the node is written. */
uint8_t zof_add(const char *path, const zof_node_desc *desc, zof_cb read_cb, zof_cb write_cb,
                void *ctx);
/* Removes the node at path and every node below it; 1 when something was
 * removed. */
uint8_t zof_del(const char *path);
/* 1 when a node exists at path. */
uint8_t zof_exists(const char *path);

/* Value text of the request behind an output handle: in a write request the
 * text written; in a read request NULL.  The text stays valid until the
 * callback returns. */
const char *zof_get(zof_out *out);

/* Appends printf-formatted text to the output; returns the bytes written. */
int zof_printf(zof_out *out, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
/* Appends len bytes of text to the output; returns len, or -1. */
int zof_put(zof_out *out, const char *text, size_t len);

/* printf-style path builder ("/run/nat_info%s", or a configuration key such
 * as "hash_config/%s"): returns a malloc'd text the caller frees, NULL when
 * formatting fails or the result is empty. */
char *zof_make_path(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

/* Configuration files: one "key = value" per line; blank lines and lines
 * whose first non-blank character is '#' are skipped; key and value are
 * trimmed; keys are '/'-separated ("hal/brx/async/enable").  The file name is
 * resolved under the root directory. */

/* Applies the keys of file that equal key, or lie below it (key followed by
 * '/', or key itself ending in '/'), as writes to root + file key, e.g.
 * zof_config_load("/etc/velorin/kestd.conf", "/config/", "hal/brx") writes
 * "hal/brx/async/enable = 0" to "/config/hal/brx/async/enable".  Keys
 * without a node are skipped; in the files kept for one part of the tree
 * alone, "/etc/velorin/kestd.d/trap.conf" loaded for "trap" and
 * "/etc/velorin/control-plane/policers.conf" loaded for "copp", such a key
 * (or one outside that part) is logged as "WARN <file>:<line>: unknown key
 * <key> (value \"<value>\"), ignored".  A malformed line or a value the node refuses
 * is logged as "WARN <file>:<line>: ..." and the rest still loads.  Returns
 * the number of values applied, -1 when the file cannot be read, with errno
 * saying why: that of the open (ENOENT for a missing file), EISDIR for a
 * directory, ENODEV for another file that is not regular (a FIFO, a device),
 * EFBIG for a file past 1 MiB or 65536 lines, EMSGSIZE for a line past 4096
 * bytes.  Such a refusal is logged as "ERR <file>..." once while it stands,
 * not at every load of the same file. */
int zof_config_load(const char *file, const char *root, const char *key);
/* Looks a key up in a configuration file: 0 and a malloc'd copy of the value
 * in *value (the caller frees it), or -1 with *value NULL when the file or
 * the key is missing.  The file's malformed lines are logged as a load logs
 * them, once for each text of the file. */
int zof_config_get(const char *file, const char *key, char **value);

/* ---- operator access (tests, the stand-in daemon) ----------------------- */

/* Reads a node as an operator would: a malloc'd text (the caller frees it),
 * or NULL when there is no node or it is not readable. */
char *kestd_zof_read(const char *path);
/* Writes value to a node as an operator would.  Returns 0 on success, the
 * write callback's non-zero result, or ZOF_ERR_*.  With reply given, a
 * malloc'd copy of what the write callback printed is stored there (the
 * caller frees it). */
#define ZOF_ERR_NOENT (-1) /* no node at path */
#define ZOF_ERR_PERM (-2)  /* mode forbids the request */
#define ZOF_ERR_INVAL (-3) /* value refused by the node's type or range */
int kestd_zof_write(const char *path, const char *value, char **reply);
/* Calls cb for every node at or below prefix, in path order. */
void kestd_zof_walk(const char *prefix, void (*cb)(const char *path, void *arg), void *arg);
/* Help text, type and permission bits of a node; NULL / -1 when there is
 * none. */
const char *kestd_zof_help(const char *path);
int kestd_zof_type(const char *path);
int kestd_zof_mode(const char *path);

#ifdef __cplusplus
}
#endif

#endif /* KESTD_ZOF_H */
