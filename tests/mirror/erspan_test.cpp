// ERSPAN sessions: remembered while the collector cannot be reached,
// programmed by the re-sync (slot 233) once it can, rebuilt when the next
// hop's MAC changes; sources added by logical port; the source limit.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <kq_sim_objects.h>

#include "backend/brx/host_ifc/hal_brx_backend_slots_span.h"
#include "backend/brx/core/hal_brx_platform_sdk.h"
#include "tests/mirror/mirror_fixture.h"

namespace slot = hal_brx::slot;

namespace mirror {
namespace {

const uint8_t kLocalMac[6] = {0x02, 0, 0, 0, 0, 0x77};
const uint8_t kNhMac1[6] = {0x0a, 0, 0, 0, 0, 0x01};
const uint8_t kNhMac2[6] = {0x0a, 0, 0, 0, 0, 0x02};

class erspan : public mirror_switch {
public:
    const hal_ip_addr_t src_ = ip(10, 0, 0, 1), dst_ = ip(20, 0, 0, 9);

    // 20.0.0.0/24 through the egress port, its neighbour at mac (VLAN in the
    // path, none in the key), and the egress port's own MAC.
    void route_via(uint32_t hp, const uint8_t *mac)
    {
        hal_nh_path path{};
        path.ifkey = port_key(hp);
        path.vlan = 30;
        std::memcpy(path.mac, mac, 6);
        kestd_acl_route_add(0x14000000, 24, &path);
        kestd_interface_mac_set(KESTD_PORT_IFINDEX_BASE + static_cast<int>(hp), kLocalMac);
    }
    uint8_t sync() { return hal_brx::backend_slot<slot::sync_erspan_mirror_sessions>(b_)(b_); }
    static size_t span_set_calls() { return span_calls().size(); }
    static kq_span_session_params_t params_of(uint8_t id)
    {
        kq_span_session_params_t p{};
        EXPECT_EQ(KQ_STATUS_SUCCESS, kq_api_span_session_get(brx_handle, id, &p));
        return p;
    }
};

// Remembered with its names and no SDK call while the collector is out of
// reach (a re-sync then changes nothing); programmed with every remembered
// name by the re-sync once the route and neighbour are there; rebuilt with
// the same sources and truncation when the neighbour's MAC changes.
TEST_F(erspan, a_remembered_session_is_programmed_and_rebuilt_by_the_resync)
{
    isolated([&] {
        ASSERT_TRUE(start());
        ASSERT_EQ(0u, erspan_add(swp(0), src_, dst_, 4, kIngress, 1, 256));
        ASSERT_EQ(0u, erspan_add(swp(1), src_, dst_, 4, kIngress, 1, 256));
        ASSERT_EQ(0u, erspan_add(swp(1), src_, dst_, 4, kIngress, 1, 256)) << "a name already remembered";
        EXPECT_TRUE(logged_containing("dest ip:20.0.0.9 not resolved"));
        ASSERT_NE(nullptr, session_info[4]);
        EXPECT_EQ(HAL_BRX_MIRROR_SDK_ID_NONE, session_info[4]->sdk_id);
        EXPECT_EQ(2, session_info[4]->port_cnt);
        EXPECT_STREQ("swp2", session_info[4]->names[1]);
        EXPECT_EQ(1u, num_active_erspan_sess);
        EXPECT_EQ(1u, sync());
        EXPECT_EQ(0u, span_set_calls());
        EXPECT_EQ(2, session_info[4]->port_cnt) << "recounted from the names";

        route_via(ports_[3], kNhMac1);
        settle();
        EXPECT_EQ(1u, sync());
        const hal_brx_mirror_session *rec = session_info[4];
        ASSERT_NE(nullptr, rec);
        ASSERT_NE(HAL_BRX_MIRROR_SDK_ID_NONE, rec->sdk_id);
        const uint8_t id = rec->sdk_id;
        kq_span_session_params_t p = params_of(id);
        EXPECT_EQ(KQ_SPAN_TYPE_REMOTE_ETH_L3, p.span_type);
        EXPECT_EQ(KQ_SPAN_QOS_MAINTAIN, p.qos_mode);
        EXPECT_EQ(255, p.ttl);
        EXPECT_EQ(30, p.vid);
        EXPECT_EQ(4u, p.encap_version);
        EXPECT_EQ(1u, p.truncate);
        EXPECT_EQ(256, p.truncate_size);
        EXPECT_EQ(0, std::memcmp(p.mac_dest, kNhMac1, 6));
        EXPECT_EQ(0, std::memcmp(p.mac_src, kLocalMac, 6));
        EXPECT_EQ(KQ_IP_VERSION_IPV4, p.dest_ip.version);
        EXPECT_EQ(0x14000009u, p.dest_ip.addr.ipv4.s_addr);
        EXPECT_EQ(0x0A000001u, p.src_ip.addr.ipv4.s_addr);
        const std::vector<uint32_t> sources{lid(ports_[0]), lid(ports_[1])};
        EXPECT_EQ(sources, chip_sources(id));
        EXPECT_EQ(sources, record_sources(4));
        EXPECT_EQ(lid(ports_[3]), analyzer_of(id));
        EXPECT_EQ(1, enabled(id));
        uint32_t asked = 0;
        EXPECT_EQ(KESTD_PORT_IFINDEX_BASE + static_cast<int>(ports_[3]), kestd_arp_request_get(0, &asked));
        EXPECT_EQ(0x14000009u, asked);

        settle();
        EXPECT_EQ(1u, sync());
        EXPECT_EQ(0u, span_set_calls()) << "nothing changed";

        // A second source only adds the port: analyzer and state stay.
        ASSERT_EQ(0u, erspan_add(swp(2), src_, dst_, 4, kIngress, 1, 256));
        EXPECT_EQ((std::vector<std::string>{lid_text("mirror_set", 1, lid(ports_[2]))}), span_calls());

        route_via(ports_[3], kNhMac2);
        settle();
        EXPECT_EQ(1u, sync());
        EXPECT_TRUE(logged_containing("Deleting erspan sess:4 as nh-mac changedfor dst_ip 20.0.0.9 port_cnt 3"));
        rec = session_info[4];
        ASSERT_NE(nullptr, rec);
        p = params_of(rec->sdk_id);
        EXPECT_EQ(0, std::memcmp(p.mac_dest, kNhMac2, 6));
        EXPECT_EQ(256, p.truncate_size);
        EXPECT_EQ((std::vector<uint32_t>{lid(ports_[0]), lid(ports_[1]), lid(ports_[2])}), chip_sources(rec->sdk_id));
        EXPECT_EQ(1u, kq_sim_object_count("span_session"));
        EXPECT_EQ(1u, num_active_erspan_sess);

        ASSERT_EQ(0u, del(4, kErspan));
        EXPECT_EQ(0u, kq_sim_object_count("span_session"));
        EXPECT_EQ(0u, kq_sim_object_count("span_mirror"));
        EXPECT_EQ(0u, num_active_erspan_sess);
    });
}

// A rebuild the chip refuses part of the way (the new session, a source, the
// analyzer or the enabling) answers 0 and keeps the session in its slot with
// every source name: remembered, or programmed and marked in error.  The
// re-sync sent again builds it whole, leaving the chip as a re-sync never
// refused does; a refused second source is taken back by its own add within
// the same re-sync.
TEST_F(erspan, a_refused_rebuild_is_kept_for_the_next_resync)
{
    struct refusal {
        const char *call;
        uint32_t nth;    // counted from the re-sync: the old session's undo comes first
        uint8_t answer;  // of the re-sync the refusal hits
    };
    const refusal table[] = {
        {nullptr, 0, 1},
        {"kq_api_span_session_set", 2, 0},        // the new session
        {"kq_api_span_mirror_set", 4, 0},         // its first source, after the three deletes
        {"kq_api_span_mirror_set", 5, 1},         // its second source
        {"kq_api_span_analyzer_set", 2, 0},       // its analyzer
        {"kq_api_span_session_state_set", 2, 0},  // its enabling
    };
    const std::string reference = full("/resync-picture.txt");
    for (const refusal &r : table) {
        SCOPED_TRACE(r.call ? std::string(r.call) + " " + std::to_string(r.nth) : "no refusal");
        isolated([&] {
            ASSERT_TRUE(start());
            route_via(ports_[3], kNhMac1);
            for (size_t i = 0; i < 3; ++i)
                ASSERT_EQ(0u, erspan_add(swp(i), src_, dst_, 4, kIngress, 1, 128));
            route_via(ports_[3], kNhMac2);
            settle();
            if (r.call) {
                ASSERT_EQ(0, kq_sim_fault_set(r.call, KQ_STATUS_ERROR, KQ_SIM_FAULT_NTH, r.nth));
            }
            EXPECT_EQ(r.answer, sync());
            EXPECT_EQ(0u, kq_sim_faults_unfired());
            kq_sim_fault_clear(nullptr);
            const hal_brx_mirror_session *rec = session_info[4];
            ASSERT_NE(nullptr, rec) << "the session stays in its slot";
            for (size_t i = 0; i < 3; ++i)
                EXPECT_EQ(swp(i), rec->names[i]);
            EXPECT_EQ(1u, num_active_erspan_sess);
            if (r.answer == 0) {
                EXPECT_EQ(1u, sync()) << "sent again";
            }
            rec = session_info[4];
            ASSERT_NE(nullptr, rec);
            ASSERT_NE(HAL_BRX_MIRROR_SDK_ID_NONE, rec->sdk_id);
            EXPECT_EQ(0, rec->err);
            // In any order: a source refused once is added after the others.
            auto sorted = [](std::vector<uint32_t> v) {
                std::sort(v.begin(), v.end());
                return v;
            };
            const std::vector<uint32_t> sources = sorted({lid(ports_[0]), lid(ports_[1]), lid(ports_[2])});
            EXPECT_EQ(sources, sorted(chip_sources(rec->sdk_id)));
            EXPECT_EQ(sources, sorted(record_sources(4)));
            EXPECT_EQ(lid(ports_[3]), analyzer_of(rec->sdk_id));
            EXPECT_EQ(1, enabled(rec->sdk_id));
            const kq_span_session_params_t p = params_of(rec->sdk_id);
            EXPECT_EQ(0, std::memcmp(p.mac_dest, kNhMac2, 6));
            EXPECT_EQ(128, p.truncate_size);
            std::string picture;
            for (const std::string &line : kq_sim_picture())
                picture += line + "\n";
            if (!r.call) {
                std::ofstream(reference) << picture;
            } else {
                EXPECT_EQ(testsupport::read_file(reference), picture);
            }
            settle();
            EXPECT_EQ(1u, sync());
            EXPECT_EQ(0u, span_set_calls()) << "nothing left to build";
            ASSERT_EQ(0u, del(4, kErspan));
            EXPECT_EQ(0u, kq_sim_object_count("span_session"));
            EXPECT_EQ(0u, kq_sim_object_count("span_mirror"));
        });
    }
}

// An add into a remembered session once the collector is reachable programs
// every remembered name with it, not only its own.
TEST_F(erspan, an_add_into_a_remembered_session_takes_its_names_along)
{
    isolated([&] {
        ASSERT_TRUE(start());
        ASSERT_EQ(0u, erspan_add(swp(0), src_, dst_, 1, kEgress));
        ASSERT_EQ(0u, erspan_add(swp(1), src_, dst_, 1, kEgress));
        route_via(ports_[3], kNhMac1);
        ASSERT_EQ(0u, erspan_add(swp(2), src_, dst_, 1, kEgress));
        const hal_brx_mirror_session *rec = session_info[1];
        ASSERT_NE(nullptr, rec);
        ASSERT_NE(HAL_BRX_MIRROR_SDK_ID_NONE, rec->sdk_id);
        const std::vector<uint32_t> all{lid(ports_[0]), lid(ports_[1]), lid(ports_[2])};
        EXPECT_EQ(all, chip_sources(rec->sdk_id));
        EXPECT_EQ(all, record_sources(1));
        settle();
        EXPECT_EQ(1u, sync());
        EXPECT_EQ(0u, span_set_calls());
    });
}

// A neighbour not resolved yet (all-zero MAC) keeps the session remembered
// and asks the daemon to resolve it; deleting a remembered session makes no
// SDK call; a re-sync with no ERSPAN session does nothing.
TEST_F(erspan, an_unresolved_neighbour_is_asked_for_and_remembered)
{
    isolated([&] {
        ASSERT_TRUE(start());
        EXPECT_EQ(1u, sync());
        const uint8_t zero[6] = {};
        route_via(ports_[3], zero);
        settle();
        ASSERT_EQ(0u, erspan_add(swp(0), src_, dst_, 0));
        EXPECT_TRUE(logged_containing("dest ip:20.0.0.9 resolved for session 0"));
        EXPECT_EQ(1u, kestd_arp_request_count());
        ASSERT_NE(nullptr, session_info[0]);
        EXPECT_EQ(HAL_BRX_MIRROR_SDK_ID_NONE, session_info[0]->sdk_id);
        EXPECT_EQ(0u, span_set_calls());
        ASSERT_EQ(0u, del(0, kErspan));
        EXPECT_EQ(nullptr, session_info[0]);
        EXPECT_EQ(0u, num_active_erspan_sess);
        EXPECT_TRUE(testsupport::calls().empty());
    });
}

// Sources given by logical port: the chip's 22 counts as success; the
// source list stops at 200 and the 201st is refused before the chip gets it.
TEST_F(erspan, logical_port_sources_and_the_source_limit)
{
    isolated([&] {
        ASSERT_TRUE(start());
        route_via(ports_[3], kNhMac1);
        ASSERT_EQ(0u, erspan_add(swp(0), src_, dst_, 7));
        const uint8_t id = session_info[7]->sdk_id;
        ASSERT_EQ(KQ_STATUS_SUCCESS, kq_api_span_mirror_set(brx_handle, KQ_ACCESS_CMD_ADD, 0x7000, kIngress, id));
        kestd_log_clear();
        EXPECT_EQ(static_cast<uint32_t>(KQ_STATUS_ENTRY_ALREADY_EXISTS),
                  hal_brx_add_erspan(b_, "", 0x7000, kIngress, &src_, &dst_, 7, 0, 0));
        EXPECT_FALSE(logged_containing("ERR "));
        EXPECT_EQ(2, session_info[7]->port_cnt) << "the port the chip had for this session is recorded";
        for (uint32_t i = 0; session_info[7]->port_cnt < HAL_BRX_MIRROR_SOURCES_MAX; ++i)
            ASSERT_EQ(0u, hal_brx_add_erspan(b_, "", 0x8000 + i, kIngress, &src_, &dst_, 7, 0, 0)) << i;
        EXPECT_EQ(kFailed, hal_brx_add_erspan(b_, "", 0x9000, kIngress, &src_, &dst_, 7, 0, 0));
        EXPECT_TRUE(logged("ERR Unable to add more ports in the source list for the session:7 port_cnt:200 "));
        EXPECT_EQ(200u, chip_sources(id).size());
        ASSERT_NE(nullptr, session_info[7]) << "the session that existed stays";
        ASSERT_EQ(0u, del(7, kErspan));
        EXPECT_EQ(0u, kq_sim_object_count("span_mirror"));
        EXPECT_EQ(0u, kq_sim_object_count("span_session"));
    });
}

// The chip's minimum truncate size, every chip of the family; a chip type
// without limits answers 0.
TEST(mirror_truncate, minimum_truncate_size_by_chip)
{
    struct row {
        uint32_t chip_type;
        uint32_t min;
    };
    for (const row &r : {row{6, 32}, row{8, 32}, row{9, 48}, row{11, 48}, row{13, 64}, row{15, 64}, row{99, 0}}) {
        SCOPED_TRACE(r.chip_type);
        kestd_log_clear();
        dev_hw_info.chip_type = r.chip_type;
        EXPECT_EQ(r.min, hal_brx_get_mirror_truncate_size_min(nullptr));
        EXPECT_EQ(r.min == 0, logged_containing("ERR Failed to get chip-limits "));
    }
    dev_hw_info = {};
}

// The daemon's question through slot 318 on the first-generation boards.
class first_generation_truncate : public mirror_switch {};

TEST_F(first_generation_truncate, slot_answers_the_chip_minimum)
{
    for (const char *name : {"corvane", "corvane_a1"}) {
        SCOPED_TRACE(name);
        isolated([&] {
            board(name);
            ASSERT_TRUE(start());
            kestd_log_clear();
            EXPECT_EQ(32u, hal_brx::backend_slot<slot::get_mirror_truncate_size_min>(b_)(b_));
            EXPECT_FALSE(logged_containing("ERR "));
        });
    }
}

} // namespace
} // namespace mirror
