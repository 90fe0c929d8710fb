// The daemon's MAC side: its MAC counters, the CPU interface key, MAC texts,
// the learn and age callback it registers with the backend and (none of) its
// layer-2 next-hop groups.
#include "hal_brmac.h"

#include <cstdio>

#include "kestd_internal.h"

uint32_t hal_mac_count = 0;
uint32_t max_mac_count = 0xffffffffu;
uint32_t router_mac_count = 0;
uint8_t warn_msg_thrown = 0;

namespace {

struct Callbacks {
    size_t count = 0;
    hal_brmac last{};
};

Callbacks &callbacks()
{
    static auto *c = new Callbacks;
    return *c;
}


} // namespace

void kestd_internal::brmac_reset()
{
    hal_mac_count = 0;
    max_mac_count = 0xffffffffu;
    router_mac_count = 0;
    warn_msg_thrown = 0;
    callbacks() = Callbacks{};
}

extern "C" {

char *hal_mac_to_string(const uint8_t *mac, char *buf)
{
    std::snprintf(buf, 18, "%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
    return buf;
}

char *hal_brmac_key_to_string(const hal_brmac_key *key, char *buf)
{
    char m[18];
    std::snprintf(buf, 256, "%s bridge %u vlan %u", hal_mac_to_string(key->mac, m), key->bridge_id, key->vlan);
    return buf;
}

char *hal_brmac_to_string(const hal_brmac *mac, char *buf)
{
    char m[18];
    char k[256];
    std::snprintf(buf, 256, "%s bridge %u vlan %u if %s type %u flags 0x%x", hal_mac_to_string(mac->mac, m),
                  mac->bridge_id, mac->vlan, hal_if_key_to_str(&mac->key, k), mac->type, mac->flags);
    return buf;
}

void kestd_brmac_cb(void *, void *brmac, uint32_t, uint32_t)
{
    Callbacks &c = callbacks();
    ++c.count;
    if (brmac)
        c.last = *static_cast<const hal_brmac *>(brmac);
}

size_t kestd_brmac_cb_count(void) { return callbacks().count; }

hal_brmac kestd_brmac_cb_last(void) { return callbacks().last; }

} // extern "C"
