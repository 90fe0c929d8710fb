// Fault injection: a call answers an injected status once, always or on its
// nth call, and the driver's errno calls answer -1 with the errno.
#include "sim_fixture.h"

#include <cerrno>

namespace {

class FaultTest : public SimTest {
protected:
    // A call that needs only the handle and can be repeated, which makes it a handy target for
    // counting firings.
    kq_status_t issu() { return kq_api_issu_start_set(handle_); }
};

TEST_F(FaultTest, OnceAlwaysNth)
{
    struct Case {
        kq_sim_fault_mode_t mode;
        // Only read for the nth mode; the other two modes pass 0.
        uint32_t nth;
        std::vector<kq_status_t> answers;  // of five calls in a row
    };
    const auto ok = KQ_STATUS_SUCCESS, bad = KQ_STATUS_NO_RESOURCES;
    // Nth 3 fires on the third call alone. Calls 4 and 5 succeed, so it is not every third call.
    const Case cases[] = {
        {KQ_SIM_FAULT_ONCE, 0, {bad, ok, ok, ok, ok}},
        {KQ_SIM_FAULT_ALWAYS, 0, {bad, bad, bad, bad, bad}},
        {KQ_SIM_FAULT_NTH, 3, {ok, ok, bad, ok, ok}},
    };
    for (const Case &c : cases) {
        // Calls are counted from the arming. The two cases before the nth one already made 12
        // calls, and its fault still fires on the third call after this line.
        ASSERT_EQ(kq_sim_fault_set("kq_api_issu_start_set", bad, c.mode, c.nth), 0);
        for (size_t i = 0; i < c.answers.size(); ++i)
            EXPECT_EQ(issu(), c.answers[i]) << "mode " << c.mode << " call " << i + 1;
        // A null name clears every fault. Without it the always fault would also fail the call
        // that follows.
        kq_sim_fault_clear(nullptr);
        EXPECT_EQ(issu(), ok);
    }
}

TEST_F(FaultTest, FaultedCallIsLoggedAndChangesNothing)
{
    ASSERT_EQ(kq_sim_fault_set("kq_api_router_uc_route_set", KQ_STATUS_NO_RESOURCES, KQ_SIM_FAULT_ONCE, 0), 0);
    kq_ip_prefix_t p{};
    p.version = KQ_IP_VERSION_IPV4;
    kq_uc_route_data_t d{};
    d.action = KQ_ROUTER_ACTION_DROP;
    EXPECT_EQ(kq_api_router_uc_route_set(handle_, KQ_ACCESS_CMD_ADD, 0, &p, &d), KQ_STATUS_NO_RESOURCES);
    kq_sim_call_t c = last_call();
    EXPECT_STREQ(c.func, "kq_api_router_uc_route_set");
    EXPECT_EQ(c.status, KQ_STATUS_NO_RESOURCES);
    kq_uc_route_get_entry_t e;
    uint32_t count = 1;
    // The refused add left no route behind, so the lookup finds nothing.
    EXPECT_EQ(kq_api_router_uc_route_get(handle_, KQ_ACCESS_CMD_GET, 0, &p, nullptr, &e, &count),
              KQ_STATUS_ENTRY_NOT_FOUND);
    // The same arguments now succeed, which shows that the earlier status came from the fault and
    // not from the route itself.
    EXPECT_EQ(kq_api_router_uc_route_set(handle_, KQ_ACCESS_CMD_ADD, 0, &p, &d), KQ_STATUS_SUCCESS);
}

TEST_F(FaultTest, ReplacingAndClearingOneTarget)
{
    ASSERT_EQ(kq_sim_fault_set("kq_api_issu_start_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_ALWAYS, 0), 0);
    ASSERT_EQ(kq_sim_fault_set("kq_api_issu_end_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_ALWAYS, 0), 0);
    // A target holds one fault, and this one replaces the always fault set first. After the single
    // TIMEOUT the next call succeeds: the older fault does not come back.
    ASSERT_EQ(kq_sim_fault_set("kq_api_issu_start_set", KQ_STATUS_TIMEOUT, KQ_SIM_FAULT_ONCE, 0), 0);
    EXPECT_EQ(issu(), KQ_STATUS_TIMEOUT);
    EXPECT_EQ(issu(), KQ_STATUS_SUCCESS);
    // Clears by name. The always fault on this target would otherwise still fail the call below.
    kq_sim_fault_clear("kq_api_issu_end_set");
    EXPECT_EQ(kq_api_issu_end_set(handle_), KQ_STATUS_SUCCESS);
}

TEST_F(FaultTest, RefusedFaultSpecs)
{
    EXPECT_EQ(kq_sim_fault_set(nullptr, 1, KQ_SIM_FAULT_ONCE, 0), -1);
    EXPECT_EQ(kq_sim_fault_set("", 1, KQ_SIM_FAULT_ONCE, 0), -1);
    // Calls are numbered from 1, so an nth fault for call 0 could never fire.
    EXPECT_EQ(kq_sim_fault_set("kq_api_open", 1, KQ_SIM_FAULT_NTH, 0), -1);
    // An errno of 0 would report a failure without a reason, so it is refused.
    EXPECT_EQ(kq_sim_fault_errno_set("kqd_ioctl", 0, KQ_SIM_FAULT_ONCE, 0), -1);
    EXPECT_EQ(kq_sim_faults_unfired(), 0u) << "nothing refused is armed";
}

// A fault on a name that is no call of the stand-ins would never fire and
// the test arming it would pass for the wrong reason: the name is refused.
TEST_F(FaultTest, UnknownTargetsAreRefused)
{
    // Names must match exactly: a cut name, a trailing space and upper case are all refused. The
    // simulator's own control calls are no targets either. A command number must be known and
    // written without a leading zero, so kqd_ioctl:023 fails where kqd_ioctl:23 is accepted.
    for (const char *target : {"kq_api_issu_start", "kq_api_issu_start_set ", "KQ_API_OPEN", "kq_sim_reset",
                               "kq_status_str", "kqd_ioctl:99", "kqd_ioctl:", "kqd_ioctl:023", "kqd_access_reg_xyz"}) {
        EXPECT_EQ(kq_sim_fault_set(target, KQ_STATUS_ERROR, KQ_SIM_FAULT_ALWAYS, 0), -1) << target;
        EXPECT_EQ(kq_sim_fault_errno_set(target, EIO, KQ_SIM_FAULT_ALWAYS, 0), -1) << target;
    }
    EXPECT_EQ(kq_sim_faults_unfired(), 0u);
    // The driver call can be armed as a whole or for one command number.
    for (const char *target : {"kq_api_open", "kq_api_port_log_verbosity_level_set", "kq_lib_host_ifc_recv",
                               "kq_mgmt_phy_module_info_get", "kqd_access_reg_sw_rate_limiter_set", "kqd_ioctl",
                               "kqd_ioctl:29", "kqd_get_dev_list"})
        EXPECT_EQ(kq_sim_fault_set(target, KQ_STATUS_ERROR, KQ_SIM_FAULT_ONCE, 0), 0) << target;
}

// Whether every armed fault fired: once and nth faults count when they fire,
// always faults at their first firing; cleared faults are forgotten.
TEST_F(FaultTest, UnfiredFaultsAreNamed)
{
    ASSERT_EQ(kq_sim_fault_set("kq_api_issu_start_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_NTH, 2), 0);
    ASSERT_EQ(kq_sim_fault_set("kq_api_issu_end_set", KQ_STATUS_ERROR, KQ_SIM_FAULT_ALWAYS, 0), 0);
    ASSERT_EQ(kq_sim_fault_set("kq_api_close", KQ_STATUS_ERROR, KQ_SIM_FAULT_ONCE, 0), 0);
    ASSERT_EQ(kq_sim_fault_set("kq_api_dbg_generate_dump", KQ_STATUS_ERROR, KQ_SIM_FAULT_ONCE, 0), 0);
    ASSERT_EQ(kq_sim_faults_unfired(), 4u);
    // The unfired names come in alphabetical order, not in the order of arming: the close fault
    // was armed third but is listed first, and the start fault, armed first, is listed last.
    EXPECT_STREQ(kq_sim_fault_unfired(0), "kq_api_close");
    EXPECT_STREQ(kq_sim_fault_unfired(3), "kq_api_issu_start_set");
    // Four names have the indexes 0 to 3; an index past the end gives null, which a caller can use
    // to stop.
    EXPECT_EQ(kq_sim_fault_unfired(4), nullptr);

    EXPECT_EQ(issu(), KQ_STATUS_SUCCESS) << "first of nth 2";
    EXPECT_EQ(kq_api_issu_end_set(handle_), KQ_STATUS_ERROR);
    kq_sim_fault_clear("kq_api_dbg_generate_dump");
    // Of the four, the end fault has fired and the dump fault was cleared. The start fault is
    // still counted, because its first call only brought it closer to firing.
    ASSERT_EQ(kq_sim_faults_unfired(), 2u);
    EXPECT_STREQ(kq_sim_fault_unfired(0), "kq_api_close");
    EXPECT_STREQ(kq_sim_fault_unfired(1), "kq_api_issu_start_set");

    EXPECT_EQ(issu(), KQ_STATUS_ERROR);
    EXPECT_EQ(issu(), KQ_STATUS_SUCCESS) << "a spent nth fault fires no more";
    // The faulted close leaves the handle open, which the later calls on it depend on, including
    // the close that succeeds.
    EXPECT_EQ(kq_api_close(&handle_), KQ_STATUS_ERROR);
    EXPECT_EQ(kq_sim_faults_unfired(), 0u);
    EXPECT_EQ(kq_api_issu_end_set(handle_), KQ_STATUS_ERROR) << "an always fault keeps firing";
    EXPECT_EQ(kq_api_close(&handle_), KQ_STATUS_SUCCESS) << "a spent once fault fires no more";

    ASSERT_EQ(kq_sim_fault_set("kq_api_close", KQ_STATUS_ERROR, KQ_SIM_FAULT_ONCE, 0), 0);
    EXPECT_EQ(kq_sim_faults_unfired(), 1u) << "arming a target again makes it unfired again";
    kq_sim_reset();
    EXPECT_EQ(kq_sim_faults_unfired(), 0u);
}

TEST_F(FaultTest, DriverErrnoOnOneCommand)
{
    kqd_handle_t dh = 0;
    ASSERT_EQ(kqd_open_device("/dev/kqdev1", &dh), 0);
    // The number after the colon limits the fault to one command of the driver call. Here it is
    // the add-path command, the one that fails below.
    ASSERT_EQ(kq_sim_fault_errno_set("kqd_ioctl:23", ENODEV, KQ_SIM_FAULT_ONCE, 0), 0);
    kqd_path_select_t sel{};
    sel.dev_id = 1;
    sel.path_kind = KQD_PATH_KIND_PCI;
    kqd_ioctl_cmd_t emad{KQD_CMD_SET_EMAD_PATH, 0, reinterpret_cast<uintptr_t>(&sel)};
    // A call with another command does not use up the once fault either, so it is still armed for
    // the add.
    EXPECT_EQ(kqd_ioctl(dh, &emad), 0) << "another command is not faulted";
    kqd_dev_path_t path{};
    path.dev_id = 1;
    path.path_kind = KQD_PATH_KIND_PCI_PROBE;
    path.pci_location = 0x420248;
    kqd_ioctl_cmd_t add{KQD_CMD_ADD_DEV_PATH, 0, reinterpret_cast<uintptr_t>(&path)};
    errno = 0;
    EXPECT_EQ(kqd_ioctl(dh, &add), -1);
    EXPECT_EQ(errno, ENODEV);
    // The log keeps the return value and the errno apart, so a test can check both after the fact.
    kq_sim_call_t c = last_call();
    EXPECT_EQ(c.status, -1);
    EXPECT_EQ(c.err, ENODEV);
    // The same record succeeds once the fault is spent, so the ENODEV did not come from the path.
    EXPECT_EQ(kqd_ioctl(dh, &add), 0);
}

TEST_F(FaultTest, DriverStatusAndDeviceListFaults)
{
    // Register calls return their status directly, so the plain status fault is used here and not
    // the errno one.
    ASSERT_EQ(kq_sim_fault_set("kqd_access_reg_mgir", KQD_STATUS_FW_BUSY, KQ_SIM_FAULT_ONCE, 0), 0);
    kqd_reg_mgir_t mgir{};
    kqd_reg_meta_t meta{KQD_REG_ACCESS_GET, 255, 0, {}};
    EXPECT_EQ(kqd_access_reg_mgir(&mgir, &meta, 1, nullptr, nullptr), KQD_STATUS_FW_BUSY);
    EXPECT_EQ(mgir.device_id, 0) << "a faulted read answers nothing";

    char buf[KQD_DEV_LIST_MAX][KQD_DEV_NAME_LEN];
    char *names[KQD_DEV_LIST_MAX];
    for (int i = 0; i < KQD_DEV_LIST_MAX; ++i)
        names[i] = buf[i];
    uint32_t count = KQD_DEV_LIST_MAX;
    ASSERT_EQ(kq_sim_fault_errno_set("kqd_get_dev_list", EIO, KQ_SIM_FAULT_ONCE, 0), 0);
    EXPECT_EQ(kqd_get_dev_list(names, &count), -1);
    EXPECT_EQ(errno, EIO);
    // The list call has two ways to fail: -1 with an errno, armed above, and a positive number,
    // which needs the plain status fault.
    ASSERT_EQ(kq_sim_fault_set("kqd_get_dev_list", 2, KQ_SIM_FAULT_ONCE, 0), 0);
    EXPECT_EQ(kqd_get_dev_list(names, &count), 2) << "a refused list answers a positive number";
    EXPECT_EQ(kqd_get_dev_list(names, &count), 0);
    EXPECT_EQ(count, 1u);
}

TEST_F(FaultTest, ResetForgetsFaults)
{
    ASSERT_EQ(kq_sim_fault_set("kq_api_open", KQ_STATUS_ERROR, KQ_SIM_FAULT_ALWAYS, 0), 0);
    // An always fault never runs out by itself, so the open below can only succeed if the reset
    // removed it.
    kq_sim_reset();
    kq_api_handle_t h = 0;
    EXPECT_EQ(kq_api_open(nullptr, &h), KQ_STATUS_SUCCESS);
    EXPECT_NE(h, 0u);
}

}  // namespace
