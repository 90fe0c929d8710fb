// The random daemon's side of a switch brought up through the library: what
// the daemon itself keeps (routes, next-hop groups, which bridge each port
// is in) and the sending of one operation through the library's slots.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "daemon_model.h"

extern "C" {
struct hal_brx_backend;
struct hal_if_key;
struct hal_next_hop;
struct hal_tunnel;
}

namespace rd {

// Why a line of the chip's picture may rightly stay after everything made
// was removed and slot 2 ran (a process-wide setting the first user makes and
// no removal takes back), or nullptr.
const char *kept_at_end(const std::string &picture_line);

// Why a node write leaves the switch, once ended, as one brought up with
// that node written at its start value and ended (nullptr: it does not): a
// setting the switch keeps for the process and gives its next bring-up.
// Only the end is compared so; every step is held to the fault-free run.
const char *kept_after_write(const op &o);

class world {
public:
    explicit world(hal_brx_backend *h);
    ~world();
    // The switch has the eight ports in service the model speaks of.
    bool ready() const;
    // The daemon's first records after the bring-up: every port's (its MAC,
    // MTU 1500, up, routed), as the teardown's port records leave them.
    void port_records();
    // Sends o as the daemon does; the slot's answer (1 for a slot that
    // answers nothing).
    uint32_t send(const op &o);
    // The switch has what the operation needs (NAT on the chips with it);
    // an operation it lacks is passed over as one the model does not allow.
    bool supports(const op &o) const;
    // The slot answers nothing: a refused call inside it is answered by
    // the daemon's next send of the same record.
    static bool answers_nothing(const op &o);

    // The daemon whose objects a bring-up again sends again.
    void daemon_is(const model *m) { model_ = m; }
    // The daemon's next send of each record whose slot answers nothing and
    // that a refusal hit inside a bring-up again.
    void send_owed();

private:
    struct route_obj;
    std::unique_ptr<route_obj> make_route(const op &o) const;
    static void table_put(route_obj *x);
    static void table_drop(route_obj *x);
    hal_if_key if_key(uint32_t i) const;
    std::string port_name(uint32_t i) const;
    hal_if_key l3_key(uint32_t rif) const;
    hal_next_hop next_hop(const path &p, bool v6) const;
    std::unique_ptr<route_obj> make_neighbour(const op &o) const;
    uint32_t sub_send(const hal_if_key &key, uint32_t p, bool add, uint32_t flags, uint32_t bridge);
    uint32_t bond_membership(uint32_t b, uint32_t flags, uint32_t fwd, uint32_t backup_group, uint32_t *peers);
    struct acl_box;
    std::unique_ptr<acl_box> make_acl(const op &o) const;
    void acl_free(acl_box &c) const;
    void underlay(hal_tunnel &t, uint32_t route, hal_next_hop *nh) const;
    hal_tunnel remote(uint32_t v, uint32_t r, uint32_t replicating, uint32_t route, hal_next_hop *nh) const;
    hal_tunnel gre(uint32_t g, const model::gre_tunnel &x, hal_next_hop *nh) const;
    uint32_t stats_send(uint32_t n, bool changed);
    void tunnel_traffic() const;
    bool stats_show(bool cleared = false) const;
    uint32_t bulk_poll(uint32_t way);

    // A bring-up again: slot 2, slot 0 with host argument 1, then every
    // object the model holds sent again; a step that answers failure is where
    // the daemon's retry (the same operation sent again) goes on from.
    uint32_t again(const op &o);
    uint32_t route_ack(const op &o);
    static std::string sub_name(uint32_t k);
    void names_update() const;
    uint64_t acked_ = 0;                               // the newest cookie the chip acknowledged
    std::deque<void *> jobs_;                          // resync jobs queued, oldest first
    // One object sent again: what the daemon keeps of its own (a bond's id,
    // a route, a neighbour, a next-hop group) goes as it is kept.
    uint32_t resend(const op &o);
    const model *model_ = nullptr;
    size_t again_next_ = 0;                            // the step a retry goes on from
    std::vector<op> owed_;

    hal_brx_backend *h_;
    std::vector<uint32_t> ports_;                      // model port -> host port
    std::map<uint32_t, uint32_t> bridged_;             // model interface -> bridge
    std::map<uint32_t, uint32_t> mac_port_;            // MAC -> model interface
    std::map<uint32_t, uint32_t> bond_ids_;            // model bond -> the library's bond id
    std::map<uint32_t, uint32_t> enslaved_;            // model port -> model bond
    std::map<uint32_t, std::unique_ptr<route_obj>> routes_;
    std::map<std::tuple<uint32_t, uint32_t, uint32_t>, std::unique_ptr<route_obj>> neighbours_;
    std::vector<std::string> node_start_;              // each node's value at start
    std::map<uint32_t, uint32_t> vni_oper_;            // VNI -> its state as last taken
    std::set<uint32_t> arp_suppressed_;                // VNIs whose ARP suppression was taken
    std::unique_ptr<acl_box> acl_;                     // the daemon's current ACL container
    struct flow;
    std::map<uint32_t, std::unique_ptr<flow>> flows_;  // reflexive flows installed
    std::vector<std::string> stats_start_;             // each statistics node's value at start
    std::set<uint32_t> bouncing_;                      // GRE tunnels whose bounce sent its unset
    bool manual_clock_ = false;                        // the test clock runs (from the first counter poll)
    bool bulk_late_ = false;                           // a counter read whose completion comes late
};

} // namespace rd
