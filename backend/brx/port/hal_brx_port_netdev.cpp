/*
 * Ports entering and leaving the port engine, their kernel network devices
 * (bound to the port's partition and logical port over netlink), their lane
 * mapping in the SDK, and the port listing.
 */
#include "hal_brx_backend_slots_port.h"
#include "core/hal_brx_device.h"
#include "hal_brx_port.h"
#include "hal_brx_port_netdev.h"
#include "hal_brx_port_conf.h"
#include "hal_brx_port_int.h"
#include "core/hal_brx_log.h"
#include "hal_brx_port_sdk.h"
#include "interface/hal_brx_if.h"
#include "interface/hal_brx_if_vlan.h"

#include <cstring>

#include <hal_core.h>
#include <hash_table.h>
#include <kq_api_port.h>
#include <kq_net.h>
#include <netlink/errno.h>
#include <netlink/netlink.h>
#include <netlink/route/link.h>
#include <netlink/socket.h>
#include <rtnl_kq_netdev.h>
#include <zof.h>

namespace {

// Ties port records to the port engine's table, to their kernel network devices and to the SDK's
// lane mapping. Adding a port files it under its index, resolves its Linux name from the port
// table, then sends its swid and logical id over netlink to the device of that name. Deleting a
// port undoes the table entry and the count but does not touch the kernel device. Lane mapping is
// set and cleared by separate calls that build their SDK block from the record. The listing prints
// the ports first and then the vports of the interfaces.
kq_port_mapping_t mapping_block(const hal_brx_port_info_entry *port)
{
    kq_port_mapping_t m{};
    // Copies a whole kq_port_mapping_t starting at local_port, so the record's fields from there
    // on must keep the order, sizes and padding of that SDK type. Inserting or moving a field in
    // the record would silently change what the SDK receives.
    std::memcpy(&m, &port->local_port, sizeof(m));
    return m;
}

/* Owns the socket and the link object of one netdev update. */
struct netdev_update {
    nl_sock *sk = nullptr;
    rtnl_link *link = nullptr;
    // Runs on every return path of the update and releases only what was obtained, since both
    // pointers start null. An instance must not be copied, or the same socket and link would be
    // released twice.
    ~netdev_update()
    {
        if (link) {
            rtnl_link_put(link);
        }
        if (sk) {
            nl_close(sk);
            nl_socket_free(sk);
        }
    }
};

// One line per vport of an interface: those of its external-VLAN table,
// then its default vport.
void print_vport(zof_out *f, const char *kind, const char *key, const hal_brx_if_vport_entry *vport)
{
    zof_printf(f, "%s - %s int_vid %u ext_vid %u vport_lid 0x%08x\n", kind, key, vport->int_vid, vport->vlan,
               vport->vport_lid);
}

int print_vports(hal_brx_if_t *ifp, void *ctx)
{
    auto *f = static_cast<zof_out *>(ctx);
    char key[80];
    hal_brx_if_key_to_str(&ifp->hal_if.key, key, sizeof key);
    if (ifp->ext_vlan_vport_ht && hash_table_count(ifp->ext_vlan_vport_ht) > 0) {
        // The table walk hands its callback a single context pointer, and the lambda must stay
        // without captures to serve as a plain function pointer, so the stream and the key travel
        // together in this struct.
        struct walk {
            zof_out *f;
            const char *key;
        } w{f, key};
        hash_table_foreach(
            ifp->ext_vlan_vport_ht,
            [](void *value, void *arg) {
                auto *wk = static_cast<walk *>(arg);
                print_vport(wk->f, "Ext_vport", wk->key, static_cast<const hal_brx_if_vport_entry *>(value));
                return HASH_TABLE_WALK_CONTINUE;
            },
            &w);
    }
    if (ifp->default_vport)
        print_vport(f, "Int_vport", key, ifp->default_vport);
    // Asks the outer walk to go on, so one interface without vports does not end the listing.
    return HASH_TABLE_WALK_CONTINUE;
}

}  // namespace

extern "C" {

// Returns 0 without writing name_out when the port is unknown, the port table is empty or no row
// matches; only the missing row is logged.
uint8_t hal_brx_port_name_get(hal_brx_backend *backend, uint32_t hal_port, char *name_out)
{
    hal_brx_port_info_entry *port = hal_brx_port_get(backend, hal_port);
    if (!port || num_porttab == 0) {
        return 0;
    }
    // The owning device's unit wins over the record's own: with device unit 2 and port unit 0, the
    // row is searched under unit 2. The record's unit counts only when no device is attached.
    const uint32_t unit = port->device ? port->device->unit : port->unit;
    const hal_brx_porttab_entry *row = hal_brx_porttab_find_by_sdk_intf(port->sdk_intf, unit);
    if (!row) {
        HAL_BRX_ERR("ERR no porttab entry for %s unit %u", port->sdk_intf, unit);
        return 0;
    }
    hal_brx::port_name_copy(name_out, row->linux_intf);
    return 1;
}

void hal_brx_port_engine_port_add(hal_brx_backend *backend, hal_brx_port_info_entry *port,
                                  uint32_t index)
{
    HAL_BRX_DBG_ON(HAL_BRX_LOG_PORT, "port [%s] : IN: index %d  swp %d sdk_intf %s", port->linux_intf, (int)index,
             port->label_port, port->sdk_intf);
    // Only ports of mode 0 enter the table; for any other mode the call does nothing but log.
    if (port->mode == 0) {
        hal_brx_port_module_data *data = hal_brx_port_module_data_get(backend);
        if (!data) {
            return;
        }
        // The index must be below total_ports, so with 64 ports the last one accepted is 63. The
        // check comes before any change, leaving count and record untouched on refusal.
        if (index >= data->total_ports || !data->ports) {
            HAL_BRX_ERR("ERR unallocated port 0x%x num_switch_ports %u", index, data->num_switch_ports);
            return;
        }
        // Counts calls, not distinct slots, so each add needs one matching delete for the number
        // to stay right.
        data->num_switch_ports++;
        port->hal_port = index;
        // The slot is filled before the name lookup because hal_brx_port_name_get is given only
        // the index and has to find the port again from it.
        data->ports[index] = port;
        // The name is written straight into the record, where hal_brx_port_netdev_set reads it to
        // pick the kernel device. If the lookup fails, the port stays in the table and only the
        // kernel update is skipped.
        if (hal_brx_port_name_get(backend, index, port->linux_intf)) {
            hal_brx_port_netdev_set(backend, port);
        } else {
            HAL_BRX_ERR("ERR hal_brx_port_name_get() failed: index %d sdk_intf %s", (int)index,
                     port->sdk_intf);
        }
    }
    HAL_BRX_DBG_ON(HAL_BRX_LOG_PORT, "port [%s] : OUT: index %d  sdk_intf %s ", port->linux_intf, (int)index,
             port->sdk_intf);
}

void hal_brx_port_engine_port_delete(hal_brx_backend *backend, hal_brx_port_info_entry *port,
                                     uint32_t index)
{
    if (port->mode != 0) {
        return;
    }
    hal_brx_port_module_data *data = hal_brx_port_module_data_get(backend);
    if (!data) {
        return;
    }
    // Keeps a delete without a matching add from taking the count below zero; the slot is still
    // cleared afterwards.
    if (data->num_switch_ports == 0) {
        HAL_BRX_ERR("ERR num_switch_ports is already 0!");
    } else {
        data->num_switch_ports--;
    }
    // 0 is also a valid index, so this field alone cannot tell a removed port from the one in slot
    // 0.
    port->hal_port = 0;
    if (index < data->total_ports && data->ports) {
        // Only the table's pointer is cleared; the record is not freed here.
        data->ports[index] = nullptr;
    }
}

// Returns 0 or a negative libnl error code, which the caller can turn into text with nl_geterror.
int brx_kq_netdev_update_logical_port(const char *name, uint8_t swid, uint32_t lid)
{
    netdev_update u;
    u.sk = nl_socket_alloc();
    if (!u.sk) {
        HAL_BRX_ERR("ERR Unable to allocate netlink socket");
        return -NLE_NOMEM;
    }
    int err = nl_connect(u.sk, NETLINK_ROUTE);
    if (err < 0) {
        HAL_BRX_ERR("ERR Unable to connect socket - %s", nl_geterror(err));
        /* nothing to close */
        nl_socket_free(u.sk);
        // Cleared because the socket was just freed by hand; otherwise the destructor would close
        // and free it a second time.
        u.sk = nullptr;
        return err;
    }
    u.link = rtnl_link_brx_kq_netdev_alloc();
    if (!u.link) {
        HAL_BRX_ERR("ERR Unable to allocate brx_kq_netdev link");
        return -NLE_NOMEM;
    }
    // The name selects which existing device is changed, so it has to be the port's current kernel
    // name.
    rtnl_link_set_name(u.link, name);
    if ((err = rtnl_link_brx_kq_netdev_set_unit(u.link, swid)) < 0) {
        HAL_BRX_ERR("ERR Unable to set brx_kq_netdev swid - %s", nl_geterror(err));
        return err;
    }
    if ((err = rtnl_link_brx_kq_netdev_set_port(u.link, lid)) < 0) {
        HAL_BRX_ERR("ERR Unable to set brx_kq_netdev port - %s", nl_geterror(err));
        return err;
    }
    if ((err = rtnl_link_brx_kq_netdev_set_pipeline(u.link, 1)) < 0) {
        HAL_BRX_ERR("ERR Unable to set brx_kq_netdev pipeline on %s - %s", name, nl_geterror(err));
        return err;
    }
    /* a change of the existing link of that name: no create flag */
    if ((err = kq_netdev_link_add(u.sk, u.link, 0)) < 0) {
        HAL_BRX_ERR("ERR Unable to update brx_kq_netdev link - %s", nl_geterror(err));
        return err;
    }
    return 0;
}

void hal_brx_port_netdev_set(hal_brx_backend *, hal_brx_port_info_entry *port)
{
    HAL_BRX_DBG_ON(HAL_BRX_LOG_PORT, "port [%s] : Update logical port lid %d", port->linux_intf, (int)port->lid);
    char name[HAL_BRX_PORT_NAME_LEN] = {};
    // Copies one byte less than the zeroed buffer holds, so the name stays terminated even if the
    // record's field is full.
    std::memcpy(name, port->linux_intf, HAL_BRX_PORT_NAME_LEN - 1);
    int rc = brx_kq_netdev_update_logical_port(name, port->swid, port->lid);
    if (rc != 0) {
        HAL_BRX_ERR("ERR unable to update logical port for for %s: %s", name, nl_geterror(rc));
    }
}

void hal_brx_port_netdev_unset_all(hal_brx_backend *)
{
    HAL_BRX_DBG_ON(HAL_BRX_LOG_PLATFORM, "deleting all netdevs");
    kq_status_t st = kq_net_interface_set(KQ_ACCESS_CMD_DELETE_ALL, nullptr);
    if (st != KQ_STATUS_SUCCESS) {
        HAL_BRX_ERR("ERR failed: %s", kq_status_str(st));
    }
}

uint8_t hal_brx_port_mapping_set(uint8_t, hal_brx_port_info_entry *port)
{
    HAL_BRX_DBG_ON(HAL_BRX_LOG_PLATFORM, "port 0x%x lport %u mode %u map_mode %u module %u width %u lane_bmap[0x%x]",
             port->lid, port->local_port, port->mode, port->mapping_mode, port->module,
             port->width, port->lane_bmap);
    // A port flagged for an in-service upgrade reports success without a call to the SDK, so 1
    // does not prove that the mapping was programmed just now.
    if (port->issu) {
        HAL_BRX_DBG_ON(HAL_BRX_LOG_PLATFORM, "ISSU: Warmboot: Returning without running kq_api_port_mapping_set");
        return 1;
    }
    const kq_port_mapping_t m = mapping_block(port);
    kq_status_t st = kq_api_port_mapping_set(brx_handle, &port->lid, &m, 1);
    if (st != KQ_STATUS_SUCCESS) {
        HAL_BRX_ERR("ERR Failed to set port 0x%x %s mapping: %s", port->lid, port->linux_intf,
                 kq_status_str(st));
        return 0;
    }
    return 1;
}

uint8_t hal_brx_port_mapping_unset(uint8_t, hal_brx_port_info_entry *port)
{
    // Starts from the record's block so that fields such as local_port still go to the SDK, then
    // zeroes mode, width and lanes in the copy only. A record with width 4 and lanes 0xf sends 0
    // for both but keeps its values, so a later hal_brx_port_mapping_set can send them again.
    kq_port_mapping_t m = mapping_block(port);
    m.mapping_mode = 0;
    m.width = 0;
    m.lane_bmap = 0;
    kq_status_t st = kq_api_port_mapping_set(brx_handle, &port->lid, &m, 1);
    if (st != KQ_STATUS_SUCCESS) {
        HAL_BRX_ERR("ERR Failed to set port 0x%x mapping: %s", port->lid, kq_status_str(st));
        return 0;
    }
    return 1;
}

int _hal_brx_port_show_all(hal_brx_backend *backend, void *out)
{
    auto *f = static_cast<zof_out *>(out);
    const uint32_t total = hal_brx_port_max_get(backend);
    for (uint32_t p = 0; p < total; p++) {
        // Idle ports are passed over silently, while a port in use without a record is logged and
        // skipped so that the rest still gets listed.
        if (hal_port_idle(p)) {
            continue;
        }
        hal_brx_port_info_entry *port = hal_brx_port_get(backend, p);
        if (!port) {
            HAL_BRX_ERR("ERR Unable to get the port_info for hal_port %d", (int)p);
            continue;
        }
        zof_printf(f, "hal:%u->(logicalPort: 0x%x  linux_intf: %s  sdk_intf: %s)\n",
                   port->hal_port, port->lid, port->linux_intf, port->sdk_intf);
    }
    zof_printf(f, "\n Vports \n");
    hal_brx_ifp_foreach(backend, nullptr, print_vports, f);
    return 0;
}

int _hal_brx_ports_delete(hal_brx_backend *)
{
    HAL_BRX_DBG_ON(HAL_BRX_LOG_PLATFORM, "ports delete initiated");
    return 0;
}

}  // extern "C"

HAL_BRX_BACKEND_OPS_SLOT(hal_brx_port_name_get);
