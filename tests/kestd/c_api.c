/* The stand-in's headers and functions must be usable from C. */
#include <string.h>

#include "dll.h"
#include "hal_core.h"
#include "hash_table.h"
#include "kestd_env.h"
#include "kestd_log.h"
#include "kestd_poll.h"
#include "kestd_test.h"
#include "zof.h"

#include "c_api.h"

/* Takes a hash table, a state-tree node, a list and the trace log through one short round trip
   each, all compiled as C. The stages run in that order, and the first mismatch returns a nonzero
   number of its own, so the result tells which check failed. Reaching the end returns 0. */
int kestd_c_api_smoke(void)
{
    hash_table_t *ht = hash_table_alloc(8);
    unsigned char key[3] = {1, 2, 3};
    int value = 42;
    void *found = NULL;
    if (!ht || !hash_table_add(ht, key, sizeof key, &value))
        return 1;
    if (!hash_table_find(ht, key, sizeof key, &found) || found != &value)
        return 2;
    hash_table_free(ht);

    uint8_t flag = 0;
    zof_node_desc desc;
    memset(&desc, 0, sizeof desc);
    desc.type = ZOF_TYPE_BOOL;
    desc.help = "C test flag";
    desc.mode = 0644;
    desc.value = &flag;
    if (zof_add("/ctrl/c_api/flag", &desc, NULL, NULL, NULL) != 1)
        return 3;
    /* The text "1" must reach flag through desc.value, so the result and the variable are both
       checked. */
    if (kestd_zof_write("/ctrl/c_api/flag", "1", NULL) != 0 || flag != 1)
        return 4;
    if (!zof_exists("/ctrl/c_api/flag"))
        return 5;

    dll_list list;
    dll_init(&list);
    dll_enqueue(&list, &value);
    if (dll_dequeue(&list) != &value || !dll_is_empty(&list))
        return 6;

    KESTD_TRACE(pd, err, "ERR from C %d", 7);
    if (kestd_log_find(KESTD_CAT_pd, KESTD_LOG_ERR, "ERR from C 7") != 1)
        return 7;
    return 0;
}
