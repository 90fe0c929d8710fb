// Device registration: a delete with a port list takes only those ports (and
// their lane mappings) off the device; without a list the whole device goes.
#include <kq_api_device.h>
#include <kq_api_port.h>

#include <algorithm>
#include <vector>

#include "sim_fixture.h"

namespace {

class DeviceTest : public SimTest {
protected:
    static constexpr uint8_t kDev = 1;
    // Two mapped network ports and the NVE port; their log ports as the
    // registration wrote them.
    std::vector<kq_port_attributes_t> add()
    {
        // The registration writes the log ports into this array, so callers must use the returned
        // copy to name ports in a later delete.
        std::vector<kq_port_attributes_t> ports(3);
        for (uint16_t i = 0; i < 2; ++i) {
            ports[i].port_mode = KQ_PORT_MODE_EXTERNAL;
            ports[i].port_mapping.local_port = static_cast<uint16_t>(i + 1);
            ports[i].port_mapping.mapping_mode = 1;
            ports[i].port_mapping.width = 1;
            // Each port gets its own lane: bit 0 for local port 1 and bit 1 for local port 2.
            ports[i].port_mapping.lane_bmap = 1u << i;
        }
        // This port is given no lane mapping, which is why the mapping checks below look at
        // indexes 0 and 1 only.
        ports[2].port_mode = KQ_PORT_MODE_NVE;
        const uint8_t mac[6] = {2, 0, 0, 0, 0, 1};
        // EXPECT and not ASSERT, because a googletest ASSERT returns without a value and cannot be
        // used in a function that returns one.
        EXPECT_EQ(KQ_STATUS_SUCCESS,
                  kq_api_port_device_set(handle_, KQ_ACCESS_CMD_ADD, kDev, mac, ports.data(), 3));
        return ports;
    }
    static std::vector<uint32_t> held()
    {
        std::vector<kq_port_attributes_t> ports(8);
        // An unregistered device answers -1. The loop then does not run, so it yields an empty
        // list just like a device without ports.
        const int n = kq_sim_port_device_get(kDev, nullptr, ports.data(), ports.size());
        std::vector<uint32_t> out;
        for (int i = 0; i < n; ++i)
            out.push_back(ports[static_cast<size_t>(i)].log_port);
        return out;
    }
    bool mapped(uint32_t log_port) const
    {
        kq_port_mapping_t m{};
        // Only the status matters: a port without a mapping makes the get fail, and the mapping
        // read is dropped.
        return kq_api_port_mapping_get(handle_, &log_port, &m, 1) == KQ_STATUS_SUCCESS;
    }
};

TEST_F(DeviceTest, DeleteTakesOnlyTheListedPorts)
{
    struct row {
        const char *name;
        std::vector<size_t> listed;  // indexes into the registration
        // Compared as an ordered list, so these indexes must follow the registration order.
        std::vector<size_t> left;
    };
    for (const row &r : {row{"the NVE port", {2}, {0, 1}}, row{"a network port", {0}, {1, 2}},
                         row{"every port", {0, 1, 2}, {}}}) {
        SCOPED_TRACE(r.name);
        // Every row needs the full registration again. The reset drops the previous row's state,
        // so the board is selected and the API opened anew before add().
        kq_sim_reset();
        ASSERT_EQ(kq_sim_board_select(KQ_SIM_DEFAULT_BOARD), 0);
        ASSERT_EQ(kq_api_open(nullptr, &handle_), KQ_STATUS_SUCCESS);
        const std::vector<kq_port_attributes_t> ports = add();
        std::vector<kq_port_attributes_t> list;
        for (size_t i : r.listed)
            list.push_back(ports[i]);
        EXPECT_EQ(KQ_STATUS_SUCCESS, kq_api_port_device_set(handle_, KQ_ACCESS_CMD_DELETE, kDev, nullptr, list.data(),
                                                            static_cast<uint32_t>(list.size())));
        std::vector<uint32_t> want;
        for (size_t i : r.left)
            want.push_back(ports[i].log_port);
        EXPECT_EQ(want, held()) << "the device stays with the ports not listed";
        for (size_t i = 0; i < 2; ++i) {
            const bool listed = std::find(r.listed.begin(), r.listed.end(), i) != r.listed.end();
            // For the row that lists port 0, port 0 must have lost its mapping while port 1 keeps
            // its own.
            EXPECT_EQ(!listed, mapped(ports[i].log_port)) << i;
        }
    }
}

TEST_F(DeviceTest, DeleteOfAPortNotOnTheDeviceRemovesNothing)
{
    std::vector<kq_port_attributes_t> ports = add();
    const std::vector<uint32_t> all = held();
    kq_port_attributes_t list[2] = {ports[0], ports[2]};
    // The first entry is a real port and the second is moved to a log port the device does not
    // have. Port 0 staying mapped shows that the list is checked before anything is removed.
    list[1].log_port += 5;
    EXPECT_EQ(KQ_STATUS_ENTRY_NOT_FOUND,
              kq_api_port_device_set(handle_, KQ_ACCESS_CMD_DELETE, kDev, nullptr, list, 2));
    EXPECT_EQ(all, held());
    EXPECT_TRUE(mapped(ports[0].log_port));
}

TEST_F(DeviceTest, DeleteWithoutAListTakesTheWholeDevice)
{
    std::vector<kq_port_attributes_t> ports = add();
    EXPECT_EQ(KQ_STATUS_SUCCESS, kq_api_port_device_set(handle_, KQ_ACCESS_CMD_DELETE, kDev, nullptr, nullptr, 0));
    // -1 means the device itself is gone, not that it is left with 0 ports.
    EXPECT_EQ(-1, kq_sim_port_device_get(kDev, nullptr, nullptr, 0));
    EXPECT_FALSE(mapped(ports[0].log_port));
    EXPECT_EQ(KQ_STATUS_ENTRY_NOT_FOUND,
              kq_api_port_device_set(handle_, KQ_ACCESS_CMD_DELETE, kDev, nullptr, nullptr, 0));
}

}  // namespace
