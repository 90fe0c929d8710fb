// The SDK model's object tables: one per object kind, keyed by the SDK's key
// of that kind, constant-time lookups, and iteration in insertion order
// within a scope (a router, an IP version, a bridge: whatever one get-first /
// get-next walk covers).
//
// A new object kind is a table plus thin calls:
//   ObjectTable<Key, Value, KeyHash> table;
//   set:  table.add(scope, key, value) / edit / set / erase
//   get:  table_read(table, cmd, scope, key, pass, fill, list == nullptr, count)
// and, for kinds the SDK numbers itself, an IdPool that never hands out 0.
#ifndef KQSDK_OBJECT_TABLE_H
#define KQSDK_OBJECT_TABLE_H

#include <kq_api.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kqsdk {

template <class K, class V, class Hash = std::hash<K>, class Eq = std::equal_to<K>>
class ObjectTable {
public:
    using Key = K;
    using Value = V;
    struct Entry;
    using Node = std::pair<const K, Entry>;
    struct Entry {
        V value{};
        uint64_t scope = 0;
        Node *prev = nullptr;
        Node *next = nullptr;
    };

    ObjectTable() = default;
    ObjectTable(const ObjectTable &) = delete;
    ObjectTable &operator=(const ObjectTable &) = delete;
    ~ObjectTable() { clear(); }

    Node *node(const K &k)
    {
        if (slots_.empty())
            return nullptr;
        const size_t h = Hash{}(k);
        for (size_t i = home(h);; i = (i + 1) & mask()) {
            const Slot &s = slots_[i];
            if (!s.node)
                return nullptr;
            if (s.hash == h && Eq{}(s.node->first, k))
                return s.node;
        }
    }
    V *find(const K &k)
    {
        Node *n = node(k);
        return n ? &n->second.value : nullptr;
    }

    // ENTRY_ALREADY_EXISTS when the key is present.
    kq_status_t add(uint64_t scope, const K &k, const V &v)
    {
        if (node(k))
            return KQ_STATUS_ENTRY_ALREADY_EXISTS;
        if ((size_ + 1) * 2 > slots_.size())
            grow();
        Node *n = new (take_storage()) Node(std::piecewise_construct, std::forward_as_tuple(k), std::forward_as_tuple());
        n->second.value = v;
        n->second.scope = scope;
        place(Slot{n, Hash{}(k)});
        ++size_;
        link(*n);
        return KQ_STATUS_SUCCESS;
    }
    // ENTRY_NOT_FOUND when the key is missing.
    kq_status_t edit(const K &k, const V &v)
    {
        V *p = find(k);
        if (!p)
            return KQ_STATUS_ENTRY_NOT_FOUND;
        *p = v;
        return KQ_STATUS_SUCCESS;
    }
    // Add or replace.
    void set(uint64_t scope, const K &k, const V &v)
    {
        if (add(scope, k, v) != KQ_STATUS_SUCCESS)
            edit(k, v);
    }
    // ENTRY_NOT_FOUND when the key is missing.
    kq_status_t erase(const K &k)
    {
        if (slots_.empty())
            return KQ_STATUS_ENTRY_NOT_FOUND;
        const size_t h = Hash{}(k);
        size_t i = home(h);
        for (;; i = (i + 1) & mask()) {
            if (!slots_[i].node)
                return KQ_STATUS_ENTRY_NOT_FOUND;
            if (slots_[i].hash == h && Eq{}(slots_[i].node->first, k))
                break;
        }
        Node *n = slots_[i].node;
        unlink(*n);
        n->~Node();
        free_.push_back(n);
        --size_;
        // Backward-shift deletion keeps every probe sequence unbroken.
        slots_[i] = Slot{};
        for (size_t j = (i + 1) & mask(); slots_[j].node; j = (j + 1) & mask()) {
            const size_t want = home(slots_[j].hash);
            const bool stays = i <= j ? (want > i && want <= j) : (want > i || want <= j);
            if (!stays) {
                slots_[i] = slots_[j];
                slots_[j] = Slot{};
                i = j;
            }
        }
        return KQ_STATUS_SUCCESS;
    }
    void erase_scope(uint64_t scope)
    {
        for (Node *n = first(scope); n;) {
            Node *next = n->second.next;
            erase(n->first);
            n = next;
        }
    }
    void clear()
    {
        for (Slot &s : slots_)
            if (s.node)
                s.node->~Node();
        slots_.clear();
        chunks_.clear();
        free_.clear();
        handed_ = 0;
        size_ = 0;
        scopes_.clear();
    }

    size_t size() const { return size_; }
    size_t size(uint64_t scope) const
    {
        auto it = scopes_.find(scope);
        return it == scopes_.end() ? 0 : it->second.count;
    }
    Node *first(uint64_t scope)
    {
        auto it = scopes_.find(scope);
        return it == scopes_.end() ? nullptr : it->second.head;
    }
    static Node *next(Node *n) { return n->second.next; }
    // Every object, in no particular order (for what sorts its own view).
    template <class Fn>
    void each(Fn &&fn) const
    {
        for (const Slot &s : slots_)
            if (s.node)
                fn(s.node->first, s.node->second.value);
    }

private:
    // Open addressing with linear probing over node pointers; the nodes sit in
    // fixed chunks and never move, so the scope lists can point at them.
    struct Slot {
        Node *node = nullptr;
        size_t hash = 0;
    };
    struct List {
        Node *head = nullptr;
        Node *tail = nullptr;
        size_t count = 0;
    };
    struct alignas(Node) Storage {
        unsigned char bytes[sizeof(Node)];
    };
    static constexpr size_t kChunk = 4096;

    size_t mask() const { return slots_.size() - 1; }
    size_t home(size_t h) const
    {
        uint64_t x = h;  // spread the key hash: identity hashes of small ids cluster
        x ^= x >> 33;
        x *= 0xff51afd7ed558ccdull;
        x ^= x >> 33;
        return static_cast<size_t>(x) & mask();
    }
    void place(Slot s)
    {
        size_t i = home(s.hash);
        while (slots_[i].node)
            i = (i + 1) & mask();
        slots_[i] = s;
    }
    void grow()
    {
        std::vector<Slot> old = std::move(slots_);
        slots_.assign(old.empty() ? 64 : old.size() * 2, Slot{});
        for (const Slot &s : old)
            if (s.node)
                place(s);
    }
    void *take_storage()
    {
        if (!free_.empty()) {
            Node *n = free_.back();
            free_.pop_back();
            return n;
        }
        if (handed_ % kChunk == 0)
            chunks_.push_back(std::make_unique_for_overwrite<Storage[]>(kChunk));
        return &chunks_.back()[handed_++ % kChunk];
    }
    void link(Node &n)
    {
        List &l = scopes_[n.second.scope];
        n.second.prev = l.tail;
        n.second.next = nullptr;
        (l.tail ? l.tail->second.next : l.head) = &n;
        l.tail = &n;
        ++l.count;
    }
    void unlink(Node &n)
    {
        auto it = scopes_.find(n.second.scope);
        List &l = it->second;
        (n.second.prev ? n.second.prev->second.next : l.head) = n.second.next;
        (n.second.next ? n.second.next->second.prev : l.tail) = n.second.prev;
        if (--l.count == 0)
            scopes_.erase(it);
    }

    std::vector<Slot> slots_;
    std::vector<std::unique_ptr<Storage[]>> chunks_;
    std::vector<Node *> free_;
    size_t handed_ = 0;
    size_t size_ = 0;
    std::unordered_map<uint64_t, List> scopes_;
};

// The read shape every get / iterate call of the SDK shares:
// - count NULL: PARAM_NULL; list NULL and *count 0: *count = the number of
//   objects of the scope that pass (count-first rule);
// - GET (17): the object of key, *count 1, or ENTRY_NOT_FOUND;
// - GET_FIRST (27) / GET_NEXT (18, after key): up to *count (1..
//   KQ_API_PAGE_MAX) objects that pass, in insertion order; *count = the
//   number returned; none: ENTRY_NOT_FOUND with *count 0.
// pass(const Node &) filters; fill(const Node &, index) writes one result.
template <class Table, class Pass, class Fill>
kq_status_t table_read(Table &t, kq_access_cmd_t cmd, uint64_t scope, const typename Table::Key *key, Pass pass,
                       Fill fill, bool list_null, uint32_t *count)
{
    using Node = typename Table::Node;
    if (!count)
        return KQ_STATUS_PARAM_NULL;
    if (list_null && *count == 0) {
        uint32_t n = 0;
        for (Node *e = t.first(scope); e; e = Table::next(e))
            n += pass(*e) ? 1 : 0;
        *count = n;
        return KQ_STATUS_SUCCESS;
    }
    if (list_null)
        return KQ_STATUS_PARAM_NULL;
    const uint32_t max = *count;
    *count = 0;
    Node *start = nullptr;
    switch (cmd) {
    case KQ_ACCESS_CMD_GET: {
        if (!key)
            return KQ_STATUS_PARAM_NULL;
        Node *e = t.node(*key);
        if (!e || e->second.scope != scope || !pass(*e))
            return KQ_STATUS_ENTRY_NOT_FOUND;
        fill(*e, 0u);
        *count = 1;
        return KQ_STATUS_SUCCESS;
    }
    case KQ_ACCESS_CMD_GET_FIRST:
        start = t.first(scope);
        break;
    case KQ_ACCESS_CMD_GET_NEXT: {
        if (!key)
            return KQ_STATUS_PARAM_NULL;
        Node *e = t.node(*key);
        if (!e || e->second.scope != scope)
            return KQ_STATUS_ENTRY_NOT_FOUND;
        start = Table::next(e);
        break;
    }
    default:
        return KQ_STATUS_CMD_UNSUPPORTED;
    }
    if (max == 0)
        return KQ_STATUS_PARAM_ERROR;
    if (max > KQ_API_PAGE_MAX)
        return KQ_STATUS_PARAM_RANGE;
    uint32_t n = 0;
    for (Node *e = start; e && n < max; e = Table::next(e))
        if (pass(*e))
            fill(*e, n++);
    *count = n;
    return n ? KQ_STATUS_SUCCESS : KQ_STATUS_ENTRY_NOT_FOUND;
}

// Reading a variable-length list (ports of a VLAN, members of a container):
// a NULL list with *count 0 answers the length; otherwise up to *count
// entries are copied and *count lowered to the number copied.
template <class T>
kq_status_t list_read(const std::vector<T> &src, T *dst, uint32_t *count)
{
    if (!count)
        return KQ_STATUS_PARAM_NULL;
    if (!dst) {
        if (*count != 0)
            return KQ_STATUS_PARAM_NULL;
        *count = static_cast<uint32_t>(src.size());
        return KQ_STATUS_SUCCESS;
    }
    const uint32_t n = std::min<uint32_t>(*count, static_cast<uint32_t>(src.size()));
    std::copy(src.begin(), src.begin() + n, dst);
    *count = n;
    return KQ_STATUS_SUCCESS;
}

// Ids the SDK hands out for objects it numbers itself (router interfaces,
// ECMP containers, tunnels, bridges): first..last, never 0, released ids
// reused last-in first-out.
class IdPool {
public:
    IdPool(uint32_t first, uint32_t last) : first_(first ? first : 1), last_(last), next_(first_) {}
    bool alloc(uint32_t &id)
    {
        if (!free_.empty()) {
            id = free_.back();
            free_.pop_back();
            return true;
        }
        if (next_ > last_)
            return false;
        id = next_++;
        return true;
    }
    void release(uint32_t id)
    {
        if (id >= first_ && id < next_)
            free_.push_back(id);
    }
    void reset()
    {
        next_ = first_;
        free_.clear();
    }

private:
    uint32_t first_, last_, next_;
    std::vector<uint32_t> free_;
};

}  // namespace kqsdk

#endif  // KQSDK_OBJECT_TABLE_H
