/* Doubly linked lists of value pointers, used as first-in-first-out job
 * lists.  The list head is a plain struct the caller embeds; nodes are
 * allocated by the list.  Not locked. */
#ifndef KESTD_DLL_H
#define KESTD_DLL_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct dll_node {
    struct dll_node *next;
    struct dll_node *prev;
    void *data;
} dll_node;

/* The head is a sentinel node: an empty list points it at itself. */
typedef struct dll_list {
    dll_node head;
    uint32_t count;
} dll_list;

/* Makes the list empty (call before first use; nodes of a list that was in
 * use are not freed). */
void dll_init(dll_list *list);
/* Appends data at the tail; returns its node. */
dll_node *dll_enqueue(dll_list *list, void *data);
/* Removes the head; returns its data, NULL when the list is empty. */
void *dll_dequeue(dll_list *list);
/* Data of the head / tail without removing it; NULL when empty. */
void *dll_peek_head(const dll_list *list);
void *dll_peek_tail(const dll_list *list);
/* Inserts data after node pos (pos NULL: at the head); returns its node. */
dll_node *dll_insert_after(dll_list *list, dll_node *pos, void *data);
/* Unlinks and frees node (not its data). */
void dll_delete(dll_list *list, dll_node *node);
/* First node, the node after node; NULL at the end. */
dll_node *dll_first(const dll_list *list);
dll_node *dll_next(const dll_list *list, const dll_node *node);
/* Node holding data, NULL when none. */
dll_node *dll_find(const dll_list *list, const void *data);
uint32_t dll_count(const dll_list *list);
int dll_is_empty(const dll_list *list);
/* Frees every node (not the data); the list is empty afterwards. */
void dll_free_nodes(dll_list *list);

#ifdef __cplusplus
}
#endif

#endif /* KESTD_DLL_H */
