// Four mapped ports (hal ports 0 to 3, "swp1" to "swp4", porttab rows
// naming them) with their interface records, the daemon holding all four,
// and the folder of the sticky files under the test root.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <hal_brmac.h>
#include <hal_carrier.h>
#include <hal_portsec.h>
#include <kq_api_port_settings.h>

#include "backend/brx/interface/hal_brx_if.h"
#include "backend/brx/interface/hal_brx_if_vlan.h"
#include "backend/brx/port/hal_brx_port_conf.h"
#include "backend/brx/l2/hal_brx_port_security.h"
#include "tests/port_attr/port_attr_fixture.h"
#include "tests/support/captured.h"

namespace portsec_test {

using testsupport::log_count;
using testsupport::logged;
using testsupport::logged_containing;

// A zof output captured into a string.
using capture = testsupport::captured;

// Sets up the ports for the port-security tests and wraps the daemon's entry points in short calls
// that take a port number and the last byte of a MAC. apply hands over settings, learn, forget and
// static_list change the port's MAC table, and tick advances time. entry and table read the result
// back from the interface record that SetUp created, so the helpers that go through ifp need ports
// 0 to 3.
class PortSecWorld : public port_attr_test::PortAttrWorld {
protected:
    static constexpr const char *kDir = "/etc/velorin/portsec";

    void SetUp() override
    {
        PortAttrWorld::SetUp();
        std::string rows = "# porttab\n";
        // Ports count from 0 but names from 1: i = 0 gives the interface "xe0" and the row "swp1
        // xe0 0".
        for (uint32_t i = 0; i < kPorts; ++i) {
            std::snprintf(port(i)->sdk_intf, sizeof(port(i)->sdk_intf), "xe%u", i);
            rows += "swp" + std::to_string(i + 1) + " xe" + std::to_string(i) + " 0\n";
        }
        porttab(rows);
        interface_module_up();
        for (uint32_t i = 0; i < kPorts; ++i) {
            const hal_if_key k = key(i);
            ASSERT_NE(nullptr, hal_brx_vlan_if_add(nullptr, &k, 0, 0)) << i;
            kestd_port_mapped_set(i, 1);
        }
        ASSERT_EQ(0, kestd_mkdirs(kDir, 0755));
        // Cleared last, so that call counts and log searches in a test see nothing of the setup.
        kq_sim_calls_clear();
        kestd_log_clear();
    }
    // Replaces the whole file and reads it again, so a port left out of rows loses its name. Tests
    // use this midway to provoke failed name lookups.
    void porttab(const std::string &rows)
    {
        file(porttab_path, rows);
        ASSERT_EQ(1, hal_brx_porttab_read());
    }
    static hal_if_key key(uint32_t port, uint32_t ext_vlan = 0, uint32_t type = HAL_IF_TYPE_PORT)
    {
        hal_if_key k{};
        k.type = type;
        k.id = port;
        k.ext_vlan = ext_vlan;
        return k;
    }
    hal_brx_if_t *ifp(uint32_t port)
    {
        const hal_if_key k = key(port);
        return hal_brx_ifp_get(nullptr, &k);
    }
    // MAC aa:bb:cc:dd:ee:<n>.
    struct mac_t {
        // The struct lets the bytes be returned by value. In a call such as f(mac(1).b) they live
        // until the full expression ends, so the pointer must not be kept.
        uint8_t b[6];
    };
    static mac_t mac(uint8_t n) { return {{0xaa, 0xbb, 0xcc, 0xdd, 0xee, n}}; }
    static std::string mac_text(uint8_t n)
    {
        char buf[24];
        std::snprintf(buf, sizeof(buf), "aa:bb:cc:dd:ee:%02x", n);
        return buf;
    }
    // The learn record of MAC n on key k.
    static hal_brmac brmac(uint8_t n, const hal_if_key &k, uint8_t active = 1)
    {
        hal_brmac m{};
        std::memcpy(m.mac, mac(n).b, 6);
        m.bridge_id = 1;
        m.vlan = 10;
        m.key = k;
        m.type = HAL_BRMAC_TYPE_DYNAMIC;
        m.active = active;
        return m;
    }
    // Returns the admission's answer: 1 for an admitted MAC, also when it is already in the table,
    // and 0 when the limit refuses it.
    uint8_t learn(uint32_t port, uint8_t n, uint8_t active = 1)
    {
        const hal_brmac m = brmac(n, key(port), active);
        return hal_brx_port_security_check_mac(nullptr, &m, ifp(port));
    }
    // A sticky entry stays in the table as not installed until ageing or a flush drops it.
    void forget(uint32_t port, uint8_t n)
    {
        const hal_brmac m = brmac(n, key(port));
        hal_port_security_clear_mac(nullptr, &m);
    }
    // The port's settings, as slot 18 hands them over.
    static hal_brx_ps_settings on(uint32_t limit, uint32_t mode = HAL_BRX_PS_VIOLATION_RESTRICT, uint32_t timeout = 120,
                                  uint32_t sticky = 0)
    {
        // Zeroes what is not set below, so sticky ageing is off and its age limit 0 unless a test
        // fills them in.
        hal_brx_ps_settings s{};
        s.enabled = 1;
        s.sticky_mac = sticky;
        s.mac_limit = limit;
        s.violation_mode = mode;
        // Given in seconds while the running violation counts minutes: 180 starts
        // ps_violation_active at 3.
        s.violation_timeout = timeout;
        return s;
    }
    void apply(uint32_t port, const hal_brx_ps_settings &s)
    {
        const std::string name = "swp" + std::to_string(port + 1);
        hal_brx_port_security_settings_apply(nullptr, port, ifp(port), name.c_str(), &s);
    }
    // The entry of MAC n, or nullptr.
    hal_brx_ps_mac_entry *entry(uint32_t port, uint8_t n)
    {
        // The table can be absent, as when port security is off, hence the check before the
        // search. The pointer leads into the table's own entry, so fetch it again after anything
        // that may flush or age entries.
        void *v = nullptr;
        if (!ifp(port)->ps_mac_ht || !hash_table_find(ifp(port)->ps_mac_ht, mac(n).b, 6, &v))
            return nullptr;
        return static_cast<hal_brx_ps_mac_entry *>(v);
    }
    // The table as "<last byte>:<type>:<installed>" words in walk order.
    std::vector<std::string> table(uint32_t port)
    {
        // Types are 0 static, 1 dynamic and 2 sticky, so "02:1:1" is a dynamic, installed MAC
        // ending in 02. An absent table and an empty one both give an empty vector; check
        // ps_mac_ht to tell them apart.
        std::vector<std::string> out;
        if (!ifp(port)->ps_mac_ht)
            return out;
        hash_table_foreach(
            ifp(port)->ps_mac_ht,
            [](void *v, void *arg) {
                auto *e = static_cast<hal_brx_ps_mac_entry *>(v);
                char buf[32];
                std::snprintf(buf, sizeof(buf), "%02x:%u:%u", e->mac[5], e->type, e->installed);
                static_cast<std::vector<std::string> *>(arg)->push_back(buf);
                return HASH_TABLE_WALK_CONTINUE;
            },
            &out);
        return out;
    }
    // Writes the static list of a port as the daemon does: through a node
    // whose write hands its request to slot 217.
    int static_list(uint32_t port, const char *list)
    {
        // The write callback captures nothing, so the port and the result pass through these
        // statics.
        static uint32_t s_port;
        static int s_result;
        s_port = port;
        // Stays -1 if the callback never runs, which differs from the 0 and 1 that slot 217
        // returns.
        s_result = -1;
        zof_node_desc d{};
        d.type = ZOF_TYPE_STRING;
        d.mode = 0644;
        const char *path = "/config/test/port_security/static_macs";
        zof_add(path, &d, nullptr,
                [](const char *, zof_out *out, void *) {
                    // The slot's result is kept here because the callback itself reports 0 to the
                    // node whatever happened.
                    s_result = hal_brx_port_security_static_mac_init(nullptr, s_port, out);
                    return 0;
                },
                nullptr);
        kestd::zof_write(path, list);
        return s_result;
    }
    static std::string sticky_file(uint32_t port)
    {
        return std::string(kDir) + "/port_sec_swp" + std::to_string(port + 1) + "_sticky_mac_table";
    }
    // Copies the notes in the order they were made, so back() is the latest protodown change.
    std::vector<kestd_protodown_note> protodowns()
    {
        std::vector<kestd_protodown_note> out(kestd_protodown_note_count());
        for (size_t i = 0; i < out.size(); ++i)
            kestd_protodown_note_get(i, &out[i]);
        return out;
    }
    // One call stands for one minute: a 180 second violation ends after three. The same call ages
    // sticky entries by one where ageing is on.
    static int tick() { return hal_brx_port_security_check_violation_timer(nullptr); }

};

} // namespace portsec_test
