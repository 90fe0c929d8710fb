// Doubly linked lists around a sentinel head.
#include "dll.h"

#include <cstdlib>

#include "hal_core.h"

namespace {

// Links a new node behind pos. With the sentinel in the ring, an empty list needs no special case:
// pos and pos->next are then both the head. The list must have been through dll_init, because
// pos->next is dereferenced.
dll_node *link_after(dll_list *list, dll_node *pos, void *data)
{
    auto *n = static_cast<dll_node *>(KESTD_CALLOC(1, sizeof(dll_node)));
    n->data = data;
    n->prev = pos;
    n->next = pos->next;
    // The old successor is reached through pos->next, so it must be updated before pos->next is
    // changed.
    pos->next->prev = n;
    pos->next = n;
    ++list->count;
    return n;
}

// A zero-filled list that never saw dll_init also counts as empty, which lets the read functions
// accept it.
bool empty(const dll_list *list)
{
    return !list || list->head.next == &list->head || !list->head.next;
}

} // namespace

extern "C" {

void dll_init(dll_list *list)
{
    if (!list)
        return;
    list->head.next = list->head.prev = &list->head;
    list->head.data = nullptr;
    list->count = 0;
}

dll_node *dll_enqueue(dll_list *list, void *data)
{
    return list ? link_after(list, list->head.prev, data) : nullptr;
}

dll_node *dll_insert_after(dll_list *list, dll_node *pos, void *data)
{
    return list ? link_after(list, pos ? pos : &list->head, data) : nullptr;
}

// Unlinks and frees the node but not its data. The node must belong to this list, or the count
// goes wrong; the sentinel is refused.
void dll_delete(dll_list *list, dll_node *node)
{
    if (!list || !node || node == &list->head)
        return;
    node->prev->next = node->next;
    node->next->prev = node->prev;
    --list->count;
    free(node);
}

// Null means an empty list or a stored null pointer; dll_is_empty tells them apart.
void *dll_dequeue(dll_list *list)
{
    if (empty(list))
        return nullptr;
    dll_node *n = list->head.next;
    void *data = n->data;
    dll_delete(list, n);
    return data;
}

void *dll_peek_head(const dll_list *list)
{
    return empty(list) ? nullptr : list->head.next->data;
}

void *dll_peek_tail(const dll_list *list)
{
    return empty(list) ? nullptr : list->head.prev->data;
}

dll_node *dll_first(const dll_list *list)
{
    return empty(list) ? nullptr : list->head.next;
}

dll_node *dll_next(const dll_list *list, const dll_node *node)
{
    if (!list || !node || node->next == &list->head)
        return nullptr;
    return node->next;
}

dll_node *dll_find(const dll_list *list, const void *data)
{
    for (dll_node *n = dll_first(list); n; n = dll_next(list, n))
        if (n->data == data)
            return n;
    return nullptr;
}

uint32_t dll_count(const dll_list *list)
{
    return list ? list->count : 0;
}

int dll_is_empty(const dll_list *list)
{
    return empty(list) ? 1 : 0;
}

void dll_free_nodes(dll_list *list)
{
    // The first node is fetched again on each pass, so no freed node is followed. The data
    // pointers are not freed.
    while (!empty(list))
        dll_delete(list, list->head.next);
}

} // extern "C"
