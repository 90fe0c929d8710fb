// Packet parsing depth through the port engine: the SDK's default read
// once, updates, refusals and the revert.
#include <kq_api_flex_parser.h>

#include "backend/brx/port/hal_brx_port_parsing.h"
#include "counters_fixture.h"

namespace counters_test {
namespace {

// Watches the parsing depth from three sides: the value the port engine reports, the depths sent
// to the SDK, and the depth the simulated chip ended with. The engine learns the default on its
// first update and keeps it for a later revert.
class ParsingDepth : public CountersWorld {
protected:
    // Lists the depths in call order, refused calls included, so an empty list proves that the SDK
    // was not asked to set anything.
    static std::vector<unsigned long long> depths_set()
    {
        return testsupport::call_arg_nums_of("kq_api_port_parser_attr_set", "depth");
    }
    static uint16_t chip_depth()
    {
        kq_sim_flex_parser_state_t s{};
        kq_sim_flex_parser_state_get(&s);
        return s.parse_depth;
    }
};

// Before the first update the engine reports 0, as it has not yet read a depth. Two updates then
// cost one read, because the default is kept after the first.
TEST_F(ParsingDepth, the_first_update_reads_the_default_once)
{
    EXPECT_EQ(0, hal_brx_port_parsing_depth_get(nullptr));
    EXPECT_EQ(1, hal_brx_port_parsing_depth_update(nullptr, 128));
    EXPECT_EQ(1, hal_brx_port_parsing_depth_update(nullptr, 112));
    EXPECT_EQ(1u, count("kq_api_port_parser_attr_get"));
    EXPECT_EQ((std::vector<unsigned long long>{128, 112}), depths_set());
    EXPECT_EQ(112, hal_brx_port_parsing_depth_get(nullptr));
    EXPECT_EQ(112, chip_depth());
    EXPECT_TRUE(logged("New parse depth 128", KESTD_LOG_INFO));
    EXPECT_TRUE(logged(std::string("New parsing depth 112 success: rv=") + kq_status_str(0), KESTD_LOG_INFO));
}

// Each row starts from the default depth and checks the result, the SDK calls, the depth
// afterwards and the log line together.
TEST_F(ParsingDepth, updates_as_a_table)
{
    const std::string ok = kq_status_str(0);
    struct Case {
        const char *what;
        uint16_t depth;
        const char *fault;
        uint8_t result;
        std::vector<unsigned long long> sets;
        uint16_t after;
        std::string line;
    };
    // An unchanged depth succeeds without a set call, and depth 0 is turned down before the SDK is
    // reached. When the SDK itself refuses, the list holds 128 because the call was made, but the
    // reported depth stays at the default.
    const Case cases[] = {
        {"the current depth again: no set", KQ_PORT_PARSE_DEPTH_DEFAULT, nullptr, 1, {}, KQ_PORT_PARSE_DEPTH_DEFAULT,
         "New parsing depth 96 success: rv=" + ok},
        {"depth 0 is refused", 0, nullptr, 0, {}, KQ_PORT_PARSE_DEPTH_DEFAULT,
         std::string("ERR New parse depth 0 failed rv=") + kq_status_str(13)},
        {"the SDK refuses", 128, "kq_api_port_parser_attr_set", 0, {128}, KQ_PORT_PARSE_DEPTH_DEFAULT,
         std::string("ERR New parse depth 128 failed rv=") + kq_status_str(KQ_STATUS_NO_RESOURCES)},
        {"a new depth", 128, nullptr, 1, {128}, 128, "New parsing depth 128 success: rv=" + ok},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Puts back the depth left by the row before. It must come ahead of the two clears, or its
        // own set call and log lines would count towards this row.
        ASSERT_EQ(1, hal_brx_port_parsing_depth_revert(nullptr));
        kq_sim_calls_clear();
        kestd_log_clear();
        if (c.fault)
            fail(c.fault, KQ_STATUS_NO_RESOURCES);
        EXPECT_EQ(c.result, hal_brx_port_parsing_depth_update(nullptr, c.depth));
        EXPECT_EQ(c.sets, depths_set());
        EXPECT_EQ(c.after, hal_brx_port_parsing_depth_get(nullptr));
        EXPECT_TRUE(logged(c.line)) << c.line;
    }
}

// Without an earlier update there is no default to return to, so revert reports success and does
// nothing. After one it sends the stored default and does not read the SDK again.
TEST_F(ParsingDepth, revert_before_any_update_calls_nothing_and_after_one_sets_the_default)
{
    EXPECT_EQ(1, hal_brx_port_parsing_depth_revert(nullptr));
    EXPECT_EQ(0u, kq_sim_call_count());
    ASSERT_EQ(1, hal_brx_port_parsing_depth_update(nullptr, 128));
    kq_sim_calls_clear();
    EXPECT_EQ(1, hal_brx_port_parsing_depth_revert(nullptr));
    EXPECT_EQ((std::vector<unsigned long long>{KQ_PORT_PARSE_DEPTH_DEFAULT}), depths_set());
    EXPECT_EQ(0u, count("kq_api_port_parser_attr_get"));
    EXPECT_EQ(KQ_PORT_PARSE_DEPTH_DEFAULT, hal_brx_port_parsing_depth_get(nullptr));
}

// Failing to read the default does not stop the update itself. It only means that a revert has no
// target, until a later update manages to read one.
TEST_F(ParsingDepth, a_failed_first_read_is_read_again_next_time)
{
    fail("kq_api_port_parser_attr_get", KQ_STATUS_ERROR);
    EXPECT_EQ(1, hal_brx_port_parsing_depth_update(nullptr, 128));
    EXPECT_TRUE(logged(std::string("ERR Failed to get parse depth rv=") + kq_status_str(KQ_STATUS_ERROR)));
    // nothing known to return to
    kq_sim_calls_clear();
    EXPECT_EQ(1, hal_brx_port_parsing_depth_revert(nullptr));
    EXPECT_EQ(0u, kq_sim_call_count());
    // the default is what the SDK answers then: the depth set before
    EXPECT_EQ(1, hal_brx_port_parsing_depth_update(nullptr, 112));
    EXPECT_EQ(1u, count("kq_api_port_parser_attr_get"));
    EXPECT_EQ(1, hal_brx_port_parsing_depth_revert(nullptr));
    // The second update read 128 from the chip before setting 112, so 128 became the default to
    // return to, not the SDK's original value.
    EXPECT_EQ(128, chip_depth());
}

TEST_F(ParsingDepth, without_a_port_engine_or_a_backend)
{
    hal_brx_module_unset(port_);
    EXPECT_EQ(0, hal_brx_port_parsing_depth_update(nullptr, 128));
    EXPECT_EQ(0, hal_brx_port_parsing_depth_revert(nullptr));
    EXPECT_EQ(0, hal_brx_port_parsing_depth_get(nullptr));
    // One line for each of the three calls above.
    EXPECT_EQ(3u, log_count("ERR Unable to get the port_engine from backend"));
    ASSERT_TRUE(hal_brx_module_set(port_));
    EXPECT_EQ(0u, kq_sim_call_count());

    // This entry point takes no handle and looks for the backend itself, so it stops one step
    // earlier and logs a different error.
    hal_brx_parsing_depth_update(128);
    EXPECT_TRUE(logged("ERR backend is not initialised"));
    EXPECT_EQ(0u, kq_sim_call_count());
}

} // namespace
} // namespace counters_test
