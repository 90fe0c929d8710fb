// Sessions after the ports were rebuilt (the port module's re-initialisation
// hook) and the state-tree dump of slot 230.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <kq_sim_objects.h>

#include "host_ifc/hal_brx_backend_slots_span.h"
#include "host_ifc/hal_brx_mirror_sync.h"
#include "tests/mirror/mirror_fixture.h"
#include "tests/support/captured.h"

namespace slot = hal_brx::slot;

namespace mirror {
namespace {

class maintenance : public mirror_switch {};

// A source whose port left is dropped, one whose logical id changed is
// mirrored under the new id; a session whose analyzer port left goes.  The
// result stays 1.
TEST_F(maintenance, reinit_follows_the_rebuilt_ports)
{
    isolated([&] {
        ASSERT_TRUE(start());
        ASSERT_EQ(0u, span_add(swp(0), port_key(ports_[4])));
        ASSERT_EQ(0u, span_add(swp(1), port_key(ports_[4])));
        ASSERT_EQ(0u, span_add(swp(2), port_key(ports_[3]), 1));
        const uint8_t id = session_info[0]->sdk_id;
        const uint32_t old0 = lid(ports_[0]);

        kestd_port_state_set(ports_[1], HAL_PORT_STATE_IDLE);
        kestd_port_state_set(ports_[3], HAL_PORT_STATE_IDLE);
        hal_brx_port_get(b_, ports_[0])->lid = old0 + 0x100; // as a rebuilt port gets a new id
        settle();
        EXPECT_EQ(1, hal_brx_mirror_reinit(b_));
        EXPECT_EQ((std::vector<uint32_t>{old0 + 0x100}), record_sources(0));
        EXPECT_EQ((std::vector<uint32_t>{old0, old0 + 0x100}), chip_sources(id))
            << "the old id is the rebuilt port's own business";
        EXPECT_EQ(nullptr, session_info[1]) << "its analyzer port left";
        EXPECT_EQ(1u, kq_sim_object_count("span_session"));
    });
}

// A source whose port left and whose delete the chip refuses stays in the
// record as in the chip, and the re-initialisation answers 0, every time
// while the refusal lasts (it does not go round for ever); once the chip
// takes the delete, the re-initialisation sent again removes the source and
// leaves the chip as a re-initialisation never refused does.
TEST_F(maintenance, a_refused_source_delete_is_kept_until_sent_again)
{
    const std::string reference = full("/reinit-picture.txt");
    for (const int refused : {0, 1, 3}) {
        SCOPED_TRACE(std::to_string(refused) + " refusals");
        isolated([&] {
            ASSERT_TRUE(start());
            ASSERT_EQ(0u, span_add(swp(0), port_key(ports_[4])));
            ASSERT_EQ(0u, span_add(swp(1), port_key(ports_[4])));
            const uint8_t id = session_info[0]->sdk_id;
            const std::vector<uint32_t> both{lid(ports_[0]), lid(ports_[1])};
            kestd_port_state_set(ports_[1], HAL_PORT_STATE_IDLE);
            settle();
            if (refused) {
                ASSERT_EQ(0, kq_sim_fault_set("kq_api_span_mirror_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_ALWAYS, 0));
            }
            for (int i = 0; i < refused; ++i) {
                EXPECT_EQ(0, hal_brx_mirror_reinit(b_));
                EXPECT_EQ(both, record_sources(0));
                EXPECT_EQ(both, chip_sources(id));
                EXPECT_TRUE(logged_containing("ERR mirror set failed for session 0: "));
            }
            kq_sim_fault_clear(nullptr);
            EXPECT_EQ(1, hal_brx_mirror_reinit(b_));
            EXPECT_EQ((std::vector<uint32_t>{lid(ports_[0])}), record_sources(0));
            EXPECT_EQ((std::vector<uint32_t>{lid(ports_[0])}), chip_sources(id));
            std::string picture;
            for (const std::string &line : kq_sim_picture())
                picture += line + "\n";
            if (!refused) {
                std::ofstream(reference) << picture;
            } else {
                EXPECT_EQ(testsupport::read_file(reference), picture);
            }
        });
    }
}

// The dump prints every session; a source's name line only when its name
// slot holds a name.
TEST_F(maintenance, the_state_tree_dump)
{
    isolated([&] {
        ASSERT_TRUE(start());
        ASSERT_EQ(0u, span_add(swp(0), port_key(ports_[4]), 2, kEgress, 1, 64));
        const hal_ip_addr_t src = ip(10, 0, 0, 1), dst = ip(20, 0, 0, 9);
        ASSERT_EQ(0u, erspan_add(swp(1), src, dst, 9));
        testsupport::captured cap;
        FILE *out = cap.out();
        ASSERT_NE(nullptr, out);
        hal_brx::backend_slot<slot::port_mirror_dump_sess>(b_)(b_, out);
        const std::string dump = cap.text();
        char an[16];
        std::snprintf(an, sizeof an, "%#x", if_lid(port_key(ports_[4])));
        char src_lid[16];
        std::snprintf(src_lid, sizeof src_lid, "%#x", lid(ports_[0]));
        const std::string expected = std::string("\nsession-id: 2\n   port_cnt: 1\n   bond_cnt: 0\n   sdk-id: ") +
                                     std::to_string(session_info[2]->sdk_id) +
                                     "\n   type: span\n   direction: egress\n   log_source_port[0]: " + src_lid +
                                     "\n   analyzer port: " + an +
                                     "\n   err: False\n   trunc_en: True\n   truncate_size: 64"
                                     "\nsession-id: 9\n   port_cnt: 1\n   bond_cnt: 0\n   sdk-id: 255"
                                     "\n   type: erspan\n   source-ip: 10.0.0.1\n   dest-ip: 20.0.0.9"
                                     "\n   dest-mac: 00:00:00:00:00:00\n   direction: ingress"
                                     "\n   log_source_port[0]: 0\n   source_port[0]: swp2\n   analyzer port: 0"
                                     "\n   err: False\n   trunc_en: False\n   truncate_size: 0";
        EXPECT_EQ(expected, dump);
    });
}

} // namespace
} // namespace mirror
