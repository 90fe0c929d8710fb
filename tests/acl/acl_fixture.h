// A simulated switch brought up whole, with the ACL engine's data at hand and
// helpers that make SDK ACLs for the owner lists to name.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include <hal_acl.h>
#include <kq_api_acl.h>
#include <kq_sim_acl.h>
#include <kq_sim_objects.h>

#include "backend/brx/acl/hal_brx_acl.h"
#include "backend/brx/acl/hal_brx_acl_bind.h"
#include "backend/brx/core/hal_brx_backend.h"
#include "backend/brx/port/hal_brx_port.h"
#include "backend/brx/core/hal_brx_sdk_handle.h"
#include "tests/support/call_log.h"
#include "tests/support/sim_switch.h"

namespace acl {

using namespace testsupport;

class acl_switch : public sim_switch {
protected:
    // The first front-panel modules (eight unless asked) in service, unsplit.
    hal_brx_backend *up(int modules = 8)
    {
        std::string conf;
        for (int label = 1; label <= modules; ++label) {
            conf += std::to_string(label) + "=1x\n";
            file("/sys/class/net/swp" + std::to_string(label) + "/address", "00:00:00:00:00:00\n");
        }
        file("/etc/velorin/ports.conf", conf);
        handle_ = bring_up();
        EXPECT_NE(handle_, nullptr);
        return handle_;
    }
    hal_brx_acl_module_data *data() { return hal_brx_acl_module_data_get(handle_); }
    uint32_t group(uint32_t dir) { return data()->binding[dir].group_id; }
    uint8_t flags(uint32_t dir) { return data()->binding[dir].flags; }

    // An SDK ACL of a direction over a one-rule region, as the flex engine
    // would make it.
    uint32_t make_acl(uint32_t dir = 0)
    {
        const uint32_t keys[] = {1};
        uint32_t key = 0, region = 0, acl_id = 0;
        EXPECT_EQ(kq_api_acl_flex_key_set(brx_handle, KQ_ACCESS_CMD_CREATE, keys, 1, &key), 0);
        EXPECT_EQ(kq_api_acl_region_set(brx_handle, KQ_ACCESS_CMD_CREATE, key, 0, 1, &region), 0);
        const kq_acl_region_group_t rg{0, region};
        EXPECT_EQ(kq_api_acl_set(brx_handle, KQ_ACCESS_CMD_CREATE, 0, dir, &rg, &acl_id), 0);
        return acl_id;
    }
    // An owner's list, freed with the test.
    struct id_list : hal_brx_acl_id_list {
        id_list(std::initializer_list<uint32_t> ids) : hal_brx_acl_id_list{}
        {
            for (uint32_t id : ids)
                hal_brx_acl_id_list_push(this, id);
        }
        ~id_list() { hal_brx_acl_id_list_free(this); }
        id_list(const id_list &) = delete;
        id_list &operator=(const id_list &) = delete;
    };
    // The daemon port number of the i-th port record.
    uint32_t hp(size_t i) { return ports().at(i)->hal_port; }
    // The port records, in port order.
    std::vector<hal_brx_port_info_entry *> ports()
    {
        std::vector<hal_brx_port_info_entry *> out;
        for (uint32_t hp = 0; hp < hal_brx_port_count_get(handle_); ++hp)
            if (hal_brx_port_info_entry *port = hal_brx_port_get(handle_, hp))
                out.push_back(port);
        return out;
    }
    // The ACL ids the SDK group of a direction holds.
    std::vector<uint32_t> group_ids(uint32_t dir)
    {
        const auto g = kq_sim_object_record<kq_sim_acl_group_t>("acl_group", group(dir));
        return std::vector<uint32_t>(g.acls, g.acls + g.count);
    }
    // Ports the group of a direction must reach: every port made active.
    std::vector<uint32_t> activate_ports(uint32_t count)
    {
        std::vector<uint32_t> lids;
        for (uint32_t hp = 0; hp < hal_brx_port_count_get(handle_) && lids.size() < count; ++hp) {
            hal_brx_port_info_entry *port = hal_brx_port_get(handle_, hp);
            if (!port)
                continue;
            kestd_port_state_set(port->hal_port, HAL_PORT_STATE_ACTIVE);
            lids.push_back(port->lid);
        }
        return lids;
    }
    // Every port left idle, so only the ports a test activates are bound.
    void idle_all_ports()
    {
        for (uint32_t hp = 0; hp < hal_brx_port_count_get(handle_); ++hp)
            if (hal_brx_port_info_entry *port = hal_brx_port_get(handle_, hp))
                kestd_port_state_set(port->hal_port, HAL_PORT_STATE_IDLE);
    }
    // SDK calls of one function from a call-log index on.
    static std::vector<kq_sim_call_t> calls_since(size_t from, const char *func)
    {
        std::vector<kq_sim_call_t> out;
        for (const kq_sim_call_t &c : calls(from))
            if (std::strcmp(c.func, func) == 0)
                out.push_back(c);
        return out;
    }

    hal_brx_backend *handle_ = nullptr;
};

} // namespace acl
