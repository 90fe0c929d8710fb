// IP multicast FDB groups in the simulated chip: what an add is refused for,
// the container a group keeps in use, the key compared without its padding,
// and the activity bit.
#include <arpa/inet.h>

#include <gtest/gtest.h>

#include <kq_api_fdb_mc_ip.h>
#include <kq_api_l2.h>
#include <kq_api_mc.h>
#include <kq_sim_objects.h>

#include "sim_fixture.h"

namespace {

// Exercises the add, delete, get and activity calls for IP multicast groups against a freshly set
// up simulated chip. SetUp makes one bridge and one container tied to it. Tests build keys on that
// bridge with key() and send them through add(), which supplies a fixed action.
// destroy_container() then doubles as a probe, because its status shows whether a group still
// refers to the container.
class FdbMcIp : public SimTest {
protected:
    void SetUp() override
    {
        SimTest::SetUp();
        // The bridge has to come first, since its id goes into the container's fid and later into
        // each key.
        ASSERT_EQ(KQ_STATUS_SUCCESS, kq_api_bridge_set(handle_, KQ_ACCESS_CMD_CREATE, &bridge_));
        kq_mc_container_attributes_t attrs{};
        attrs.type = KQ_MC_CONTAINER_TYPE_BRIDGE_MC;
        attrs.fid = bridge_;
        ASSERT_EQ(KQ_STATUS_SUCCESS,
                  kq_api_mc_container_set(handle_, KQ_ACCESS_CMD_CREATE, &container_, nullptr, 0, &attrs));
    }
    kq_fdb_mc_ip_key_t key(const char *group) const
    {
        // Zeroing leaves the reserved word and the source address and mask at 0, so two calls with
        // the same group text yield equal keys.
        kq_fdb_mc_ip_key_t k{};
        k.bridge_id = bridge_;
        k.source_addr.version = KQ_IP_VERSION_IPV4;
        k.dest_addr.version = KQ_IP_VERSION_IPV4;
        inet_pton(AF_INET, group, &k.dest_addr.prefix.ipv4.addr);
        // All ones reads the same in either byte order, so no htonl is needed.
        k.dest_addr.prefix.ipv4.mask.s_addr = 0xffffffffu;
        return k;
    }
    kq_status_t add(const kq_fdb_mc_ip_key_t &k, uint32_t container)
    {
        // The 3 is the priority that a later get returns as trap_prio.
        const kq_fdb_mc_action_t a{0, container, 3};
        return kq_api_fdb_mc_ip_addr_group_set(handle_, KQ_ACCESS_CMD_ADD, &k, &a);
    }
    kq_status_t destroy_container()
    {
        return kq_api_mc_container_set(handle_, KQ_ACCESS_CMD_DESTROY, &container_, nullptr, 0, nullptr);
    }

    kq_bridge_id_t bridge_ = 0;
    kq_mc_container_id_t container_ = 0;
};

TEST_F(FdbMcIp, AddIsRefusedForWhatItNamesOrAsASecondCopy)
{
    kq_fdb_mc_ip_key_t no_bridge = key("239.1.1.1");
    no_bridge.bridge_id = static_cast<kq_bridge_id_t>(bridge_ + 100);
    kq_fdb_mc_ip_key_t no_family = key("239.1.1.1");
    // Only the source loses its family while the destination stays IPv4, so the refusal must come
    // from checking the source address too.
    no_family.source_addr.version = 7;
    const struct {
        const char *what;
        kq_fdb_mc_ip_key_t key;
        uint32_t container;
        kq_status_t want;
    } cases[] = {
        {"a bridge that does not exist", no_bridge, container_, KQ_STATUS_ENTRY_NOT_FOUND},
        {"an address of no family", no_family, container_, KQ_STATUS_PARAM_ERROR},
        {"a container that does not exist", key("239.1.1.1"), container_ + 100, KQ_STATUS_PARAM_ERROR},
    };
    // EXPECT lets the remaining cases run after one fails, and the text names the failing one.
    for (const auto &c : cases)
        EXPECT_EQ(c.want, add(c.key, c.container)) << c.what;
    EXPECT_EQ(0u, kq_sim_object_count("fdb_mc_ip_group"));

    ASSERT_EQ(KQ_STATUS_SUCCESS, add(key("239.1.1.1"), container_));
    EXPECT_EQ(KQ_STATUS_ENTRY_ALREADY_EXISTS, add(key("239.1.1.1"), container_));
    // A group without a container (a trap, say) names nothing.
    EXPECT_EQ(KQ_STATUS_SUCCESS, add(key("239.1.1.2"), 0));
    EXPECT_EQ(2u, kq_sim_object_count("fdb_mc_ip_group"));
}

// Bytes an IPv4 prefix leaves unused and the reserved word are no part of
// the key; the container is in use until its last group goes.
TEST_F(FdbMcIp, KeyWithoutPaddingAndContainerInUse)
{
    const kq_fdb_mc_ip_key_t k = key("239.1.1.1");
    ASSERT_EQ(KQ_STATUS_SUCCESS, add(k, container_));
    kq_fdb_mc_ip_key_t noisy = k;
    noisy.reserved = 0xbeef;
    // The prefix shares storage between families, and the last byte of the IPv6 mask lies beyond
    // the IPv4 address and mask.
    noisy.dest_addr.prefix.ipv6.mask.s6_addr[15] = 0x5a;
    kq_fdb_mc_action_t got{};
    ASSERT_EQ(KQ_STATUS_SUCCESS, kq_api_fdb_mc_ip_addr_group_get(handle_, &noisy, &got));
    EXPECT_EQ(container_, got.container_id);
    EXPECT_EQ(3u, got.trap_prio);

    EXPECT_EQ(KQ_STATUS_RESOURCE_IN_USE, destroy_container());
    EXPECT_EQ(KQ_STATUS_SUCCESS, kq_api_fdb_mc_ip_addr_group_set(handle_, KQ_ACCESS_CMD_DELETE, &noisy, nullptr));
    // The delete went through the noisy key, so a miss with the clean one proves that both named a
    // single entry.
    EXPECT_EQ(KQ_STATUS_ENTRY_NOT_FOUND, kq_api_fdb_mc_ip_addr_group_get(handle_, &k, &got));
    EXPECT_EQ(KQ_STATUS_ENTRY_NOT_FOUND, kq_api_fdb_mc_ip_addr_group_set(handle_, KQ_ACCESS_CMD_DELETE, &k, nullptr));
    EXPECT_EQ(KQ_STATUS_SUCCESS, destroy_container());
}

TEST_F(FdbMcIp, ActivityIsSetByTrafficAndClearedByReadClear)
{
    const kq_fdb_mc_ip_key_t k = key("239.1.1.1");
    // 9 is neither activity value, so the 0 expected after the first successful read must have
    // been written by the call.
    uint32_t active = 9;
    EXPECT_EQ(KQ_STATUS_ENTRY_NOT_FOUND, kq_api_fdb_mc_ip_addr_group_activity_get(handle_, KQ_ACCESS_CMD_READ, &k, &active));
    EXPECT_EQ(-1, kq_sim_fdb_mc_ip_group_activity_set(&k));
    ASSERT_EQ(KQ_STATUS_SUCCESS, add(k, container_));
    ASSERT_EQ(KQ_STATUS_SUCCESS, kq_api_fdb_mc_ip_addr_group_activity_get(handle_, KQ_ACCESS_CMD_READ, &k, &active));
    EXPECT_EQ(0u, active);
    ASSERT_EQ(0, kq_sim_fdb_mc_ip_group_activity_set(&k));
    ASSERT_EQ(KQ_STATUS_SUCCESS, kq_api_fdb_mc_ip_addr_group_activity_get(handle_, KQ_ACCESS_CMD_READ, &k, &active));
    EXPECT_EQ(1u, active);
    // READ_CLEAR reports the bit as it was and then clears it: 1 here, 0 on the next read. It also
    // shows that the plain READ before it left the bit set.
    ASSERT_EQ(KQ_STATUS_SUCCESS,
              kq_api_fdb_mc_ip_addr_group_activity_get(handle_, KQ_ACCESS_CMD_READ_CLEAR, &k, &active));
    EXPECT_EQ(1u, active);
    ASSERT_EQ(KQ_STATUS_SUCCESS, kq_api_fdb_mc_ip_addr_group_activity_get(handle_, KQ_ACCESS_CMD_READ, &k, &active));
    EXPECT_EQ(0u, active);
    EXPECT_EQ(KQ_STATUS_CMD_UNSUPPORTED, kq_api_fdb_mc_ip_addr_group_activity_get(handle_, KQ_ACCESS_CMD_GET, &k, &active));
}

} // namespace
