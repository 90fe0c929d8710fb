// kq_netdev links: their attributes travel with the link to the one add road,
// and the recorder stands in for the kernel.
#include <rtnl_kq_netdev.h>

#include <netlink/errno.h>
#include <netlink/netlink.h>
#include <netlink/socket.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// Builds links with the kq_netdev allocator, sets attributes through the setters, passes them to
// kq_netdev_link_add and compares what the recorder kept with what was set. The fixture starts the
// recorder before each of its tests and stops it afterwards, so those adds can pass a null socket:
// the recorder answers them. The last test stays outside the fixture because it needs the recorder
// stopped and a real socket. Links are held in link_ptr, which drops the reference on scope exit,
// also when an ASSERT leaves a test early.
struct link_deleter {
    void operator()(rtnl_link *l) const { rtnl_link_put(l); }
};
using link_ptr = std::unique_ptr<rtnl_link, link_deleter>;

class KqNetdev : public ::testing::Test {
protected:
    void SetUp() override { kq_netdev_recorder_start(); }
    void TearDown() override { kq_netdev_recorder_stop(); }

    // Uses EXPECT because gtest's ASSERT macros need a function returning void. A missing record
    // therefore fails the test but still returns a struct, so callers assert the record count
    // first where they read several fields.
    static kq_netdev_link_record record(size_t i)
    {
        kq_netdev_link_record r{};
        EXPECT_EQ(kq_netdev_recorder_get(i, &r), 0) << i;
        return r;
    }
};

TEST_F(KqNetdev, SetValuesReachTheRecorderWithNameAndFlags)
{
    // The order the port binding uses: name, unit, port, pipeline, add with flags 0.
    link_ptr link{rtnl_link_brx_kq_netdev_alloc()};
    ASSERT_NE(link, nullptr);
    EXPECT_STREQ(rtnl_link_get_type(link.get()), "kq_netdev");
    rtnl_link_set_name(link.get(), "swp12");
    EXPECT_EQ(rtnl_link_brx_kq_netdev_set_unit(link.get(), 0), 0);
    // 0x10B00 is 68352, above the 16-bit limit of 65535: a port cut to 16 bits would come back as
    // 0x0B00 and fail the comparison below.
    EXPECT_EQ(rtnl_link_brx_kq_netdev_set_port(link.get(), 0x10B00), 0);
    EXPECT_EQ(rtnl_link_brx_kq_netdev_set_pipeline(link.get(), 1), 0);
    EXPECT_EQ(kq_netdev_link_add(nullptr, link.get(), 0), 0);

    ASSERT_EQ(kq_netdev_recorder_count(), 1u);
    auto r = record(0);
    EXPECT_STREQ(r.name, "swp12");
    EXPECT_STREQ(r.kind, "kq_netdev");
    EXPECT_EQ(r.port, 0x10B00u);
    EXPECT_EQ(r.unit, 0);
    EXPECT_EQ(r.pipeline, 1);
    // Unit was set to 0, the same value an unset unit reads as, so only its bit in the mask proves
    // that the setter ran.
    EXPECT_EQ(r.set_mask, KQ_NETDEV_SET_PORT | KQ_NETDEV_SET_UNIT | KQ_NETDEV_SET_PIPELINE);
    EXPECT_EQ(r.flags, 0);
    EXPECT_EQ(r.result, 0);
}

TEST_F(KqNetdev, EachLinkKeepsItsOwnValuesAndAddsAreRecordedInOrder)
{
    link_ptr a{rtnl_link_brx_kq_netdev_alloc()};
    link_ptr b{rtnl_link_brx_kq_netdev_alloc()};
    ASSERT_TRUE(a && b);
    rtnl_link_set_name(a.get(), "swp1");
    rtnl_link_set_name(b.get(), "swp2s3");
    ASSERT_EQ(rtnl_link_brx_kq_netdev_set_port(a.get(), 0x100), 0);
    ASSERT_EQ(rtnl_link_brx_kq_netdev_set_unit(b.get(), 3), 0);
    ASSERT_EQ(rtnl_link_brx_kq_netdev_set_port(b.get(), 0x200), 0);
    ASSERT_EQ(rtnl_link_brx_kq_netdev_set_port(a.get(), 0x101), 0);  // the last set counts

    // b goes first although a was allocated first, so index 0 must follow the order of the adds,
    // not of the allocations.
    EXPECT_EQ(kq_netdev_link_add(nullptr, b.get(), NLM_F_CREATE), 0);
    EXPECT_EQ(kq_netdev_link_add(nullptr, a.get(), 0), 0);

    ASSERT_EQ(kq_netdev_recorder_count(), 2u);
    auto rb = record(0), ra = record(1);
    EXPECT_STREQ(rb.name, "swp2s3");
    EXPECT_EQ(rb.port, 0x200u);
    EXPECT_EQ(rb.unit, 3);
    EXPECT_EQ(rb.flags, NLM_F_CREATE);
    EXPECT_EQ(rb.set_mask, KQ_NETDEV_SET_PORT | KQ_NETDEV_SET_UNIT);
    EXPECT_STREQ(ra.name, "swp1");
    EXPECT_EQ(ra.port, 0x101u);
    EXPECT_EQ(ra.unit, 0);
    EXPECT_EQ(ra.set_mask, KQ_NETDEV_SET_PORT);

    kq_netdev_link_record out{};
    // Two records fill indexes 0 and 1, so 2 is the first index out of range.
    EXPECT_EQ(kq_netdev_recorder_get(2, &out), -NLE_RANGE);
}

TEST_F(KqNetdev, NewLinkStartsWithNothingSet)
{
    // Released links leave their table slot behind; a new link at a reused
    // address must not inherit those values.
    for (int i = 0; i < 64; ++i) {
        // Declared inside the loop so that each pass releases its link before the next allocation,
        // which gives the allocator the chance to hand out the same address again.
        link_ptr old{rtnl_link_brx_kq_netdev_alloc()};
        ASSERT_EQ(rtnl_link_brx_kq_netdev_set_port(old.get(), 7), 0);
        ASSERT_EQ(rtnl_link_brx_kq_netdev_set_pipeline(old.get(), 1), 0);
    }
    link_ptr fresh{rtnl_link_brx_kq_netdev_alloc()};
    ASSERT_EQ(kq_netdev_link_add(nullptr, fresh.get(), 0), 0);
    auto r = record(0);
    EXPECT_EQ(r.set_mask, 0);
    EXPECT_EQ(r.port, 0u);
    EXPECT_EQ(r.pipeline, 0);
    // The name was never set and must read as an empty string; EXPECT_STREQ would fail on a null
    // pointer.
    EXPECT_STREQ(r.name, "");
}

struct setter_case {
    char const *name;
    int (*set)(rtnl_link *);
};

// The lambdas capture nothing, so they convert to plain function pointers, and fixing the value at
// 1 gives the three setters one signature.
const setter_case kSetters[] = {
    {"port", [](rtnl_link *l) { return rtnl_link_brx_kq_netdev_set_port(l, 1); }},
    {"unit", [](rtnl_link *l) { return rtnl_link_brx_kq_netdev_set_unit(l, 1); }},
    {"pipeline", [](rtnl_link *l) { return rtnl_link_brx_kq_netdev_set_pipeline(l, 1); }},
};

TEST_F(KqNetdev, SettersRefuseOtherLinksWithLibnlErrors)
{
    link_ptr plain{rtnl_link_alloc()};
    link_ptr vlan{rtnl_link_alloc()};
    ASSERT_EQ(rtnl_link_set_type(vlan.get(), "vlan"), 0);
    for (auto const &s : kSetters) {
        SCOPED_TRACE(s.name);
        EXPECT_EQ(s.set(nullptr), -NLE_INVAL);
        // A link with no type at all gets the same error as one of another kind; only a null link
        // answers -NLE_INVAL.
        EXPECT_EQ(s.set(plain.get()), -NLE_OPNOTSUPP);
        EXPECT_EQ(s.set(vlan.get()), -NLE_OPNOTSUPP);
    }
    EXPECT_STREQ(nl_geterror(-NLE_OPNOTSUPP), "Operation not supported");

    // A link that became another kind drops out of the type.
    link_ptr changed{rtnl_link_brx_kq_netdev_alloc()};
    // The type changes after the allocation, so the setter has to check the link's kind at the
    // time of the call.
    ASSERT_EQ(rtnl_link_set_type(changed.get(), "dummy"), 0);
    EXPECT_EQ(rtnl_link_brx_kq_netdev_set_port(changed.get(), 5), -NLE_OPNOTSUPP);
}

TEST_F(KqNetdev, RecorderAnswersTheChosenResultAndStillRecords)
{
    link_ptr link{rtnl_link_brx_kq_netdev_alloc()};
    rtnl_link_set_name(link.get(), "swp4");
    kq_netdev_recorder_set_result(-NLE_OBJ_NOTFOUND);
    EXPECT_EQ(kq_netdev_link_add(nullptr, link.get(), 0), -NLE_OBJ_NOTFOUND);
    kq_netdev_recorder_set_result(0);
    EXPECT_EQ(kq_netdev_link_add(nullptr, link.get(), 0), 0);

    ASSERT_EQ(kq_netdev_recorder_count(), 2u);
    // The first record keeps the error its own add returned, although the chosen result was set
    // back to 0 before the second add.
    EXPECT_EQ(record(0).result, -NLE_OBJ_NOTFOUND);
    EXPECT_EQ(record(1).result, 0);

    kq_netdev_recorder_clear();
    EXPECT_EQ(kq_netdev_recorder_count(), 0u);

    // A restart also forgets the chosen result.
    kq_netdev_recorder_set_result(-NLE_NODEV);
    kq_netdev_recorder_start();
    EXPECT_EQ(kq_netdev_link_add(nullptr, link.get(), 0), 0);
}

TEST(KqNetdevRoad, StoppedRecorderHandsTheLinkToLibnl)
{
    // An unconnected socket: libnl refuses to send, so nothing reaches the
    // kernel, and the answer shows the add went to libnl, not the recorder.
    kq_netdev_recorder_start();
    // Stopping after a start checks that the stop itself gives adds back to libnl, which a
    // recorder that never ran would not show.
    kq_netdev_recorder_stop();
    std::unique_ptr<nl_sock, void (*)(nl_sock *)> sk{nl_socket_alloc(), nl_socket_free};
    ASSERT_NE(sk, nullptr);
    link_ptr link{rtnl_link_brx_kq_netdev_alloc()};
    rtnl_link_set_name(link.get(), "swp9");
    EXPECT_EQ(kq_netdev_link_add(sk.get(), link.get(), 0), -NLE_BAD_SOCK);
    EXPECT_EQ(kq_netdev_recorder_count(), 0u);
}

}  // namespace
