// What each chip's ACL hook registers at start: its application set, the
// key lists the framework gets from the chip's callbacks, the reserved
// non-DF token and mark, and the failures that stop the ACL module.
#include <cstdlib>
#include <cstring>

#include "backend/brx/corvane2/hal_brx_corvane2.h"
#include "backend/brx/corvane3/hal_brx_corvane3.h"
#include "backend/brx/corvane_a1/hal_brx_corvane_a1.h"
#include "backend/brx/acl_apps/hal_brx_chip_iacl.h"
#include "tests/iacl/iacl_fixture.h"

namespace iacl_test {
namespace {

using registrations = iacl_switch;

std::vector<uint32_t> keys_of(hal_brx_flx_iacl_key_list l)
{
    std::vector<uint32_t> ids(l.ids, l.ids + l.count);
    std::free(l.ids);
    return ids;
}

// A token bitmap to start the engine with: every token free but the ones given.
hal_brx_acl_bitmap tokens_free_but(std::initializer_list<uint32_t> taken, bool none_free = false)
{
    hal_brx_acl_bitmap bm{HAL_BRX_ACL_USER_TOKENS,
                          static_cast<uint8_t *>(std::calloc(HAL_BRX_ACL_USER_TOKENS / 8, 1))};
    for (uint32_t t = 1; t < HAL_BRX_ACL_USER_TOKENS && !none_free; ++t)
        bm.bytes[t / 8] |= static_cast<uint8_t>(1u << (t % 8));
    for (uint32_t t : taken)
        bm.bytes[t / 8] &= static_cast<uint8_t>(~(1u << (t % 8)));
    return bm;
}

class tokens : public registrations {
protected:
    bool token_free(uint32_t t) { return (data()->user_tokens.bytes[t / 8] >> (t % 8)) & 1; }
    size_t free_tokens()
    {
        size_t n = 0;
        for (uint32_t t = 1; t < HAL_BRX_ACL_USER_TOKENS; ++t)
            n += token_free(t);
        return n;
    }
    // Enumeration, the engine's token bitmap set, then slot 0; true when
    // slot 0 succeeded.
    bool up_with_tokens(hal_brx_acl_bitmap bm)
    {
        std::string conf;
        for (int label = 1; label <= 4; ++label) {
            conf += std::to_string(label) + "=1x\n";
            file("/sys/class/net/swp" + std::to_string(label) + "/address", "00:00:00:00:00:00\n");
        }
        file("/etc/velorin/ports.conf", conf);
        enumeration e = enumerate();
        std::free(e.ports);
        EXPECT_EQ(1, e.found);
        handle_ = e.handle;
        data()->user_tokens = bm;
        return hal_brx_backend_init(e.handle, 0) == 1;
    }
};

TEST_F(registrations, EachChipRegistersItsApplicationsWithTheirKeys)
{
    for (const char *chip : {"corvane", "corvane_a1", "corvane2", "corvane3", "corvane4", "corvane5"}) {
        SCOPED_TRACE(chip);
        board(chip);
        isolated([&] {
            ASSERT_NE(nullptr, up());
            const std::vector<app_row> rows = chip_rows(chip);
            EXPECT_EQ(static_cast<int>(rows.size()), registered());
            for (const app_row &r : rows) {
                SCOPED_TRACE(r.name);
                hal_brx_flx_iacl_entry *e = entry(r.app);
                ASSERT_NE(nullptr, e);
                EXPECT_STREQ(r.name, e->config.name);
                hal_brx_flx_iacl_key_list l = e->config.iacl_ops.iacl_key_list_get_cb(handle_);
                EXPECT_EQ(32u, l.capacity);
                EXPECT_EQ(r.keys, keys_of(l));
            }
            const bool any = !rows.empty();
            const uint32_t bit = (data()->user_tokens.bytes[2048 / 8] >> (2048 % 8)) & 1;
            EXPECT_EQ(any ? 0u : 1u, bit) << "token 2048 reserved only with the applications";
            EXPECT_EQ(any ? 2048u : 0u, data()->iacl.non_df_marker.non_df_mark);
            EXPECT_EQ(any ? 2048u : 0u, data()->iacl.non_df_marker.non_df_mark_mask);
            const bool cvn1 = std::strcmp(chip, "corvane") == 0 || std::strcmp(chip, "corvane_a1") == 0;
            EXPECT_EQ(cvn1, logged("ATCAM not supported in CVN-1/CVN-A1"));
            EXPECT_FALSE(logged_containing("ERR ACL:"));
            EXPECT_FALSE(logged_containing("ERR IACL:"));
        });
    }
}

// No token to reserve: nothing is registered and the switch does not come up.
TEST_F(tokens, NoTokenForTheNonDfMarkStopsTheAclModule)
{
    board("corvane4");
    isolated([&] {
        EXPECT_FALSE(up_with_tokens(tokens_free_but({}, true)));
        EXPECT_EQ(0, registered());
        EXPECT_TRUE(logged("ERR user tokens exhausted token-hint 2048"));
        EXPECT_TRUE(logged("ERR ACL: failed to allocate reserved token for evpn-mh"));
        EXPECT_TRUE(logged("ERR IACL: failed to register evpn-mh-non-df-marker-iacl application"));
        EXPECT_TRUE(logged("ERR ACL: failed to register iacls"));
        EXPECT_TRUE(logged("ERR Failed to initialise platform acl module"));
        EXPECT_EQ(0u, data()->iacl.non_df_marker.non_df_mark);
    });
}

// Token 2048 already held: the first free token is reserved instead, the
// mark stays 2048/2048; a second run of the hook (a bring-up after an end)
// keeps what the first registered: no new application, no further token, no
// error.
TEST_F(tokens, MarkIs2048WhateverTokenTheAllocatorGave)
{
    board("corvane2");
    isolated([&] {
        ASSERT_TRUE(up_with_tokens(tokens_free_but({2048})));
        EXPECT_EQ(7, registered());
        EXPECT_EQ(2048u, data()->iacl.non_df_marker.non_df_mark);
        EXPECT_EQ(2048u, data()->iacl.non_df_marker.non_df_mark_mask);
        EXPECT_FALSE(token_free(1)) << "the first free token went to the non-DF reservation";

        const size_t before = free_tokens();
        hal_brx_module_handler_arg arg{handle_, hal_brx_policy_engine_get(handle_), 1};
        EXPECT_EQ(1, hal_brx_corvane2_acl_module_init(&arg));
        EXPECT_EQ(7, registered());
        EXPECT_EQ(before, free_tokens());
        EXPECT_EQ(2048u, data()->iacl.non_df_marker.non_df_mark);
        EXPECT_FALSE(logged("ERR IACL: application evpn-mh-non-df|iacl-prologue|ingress-rif-all is already registered"));
    });
}

// The registry refusing the third application: the first two stay, the
// fourth is never asked for.
TEST_F(registrations, ARefusedRegistrationEndsTheChain)
{
    board("corvane");
    isolated([&] {
        ASSERT_NE(nullptr, up());
        ASSERT_EQ(0, registered());
        using namespace hal_brx::chip_iacl;
        const row rows[] = {
            {non_df_marker, hal_brx_corvane2_flx_evpn_mh_non_df_marker_iacl_key_list_get},
            {sph_marker, hal_brx_corvane2_flx_evpn_mh_sph_marker_iacl_key_list_get},
            {bum_match, nullptr},  // refused: no key-list callback
            {es_peer_match, hal_brx_corvane2_flx_evpn_mh_es_peer_match_iacl_key_list_get},
        };
        const chip c{rows, 4, "ERR IACL: acl module mdata null", "hook"};
        EXPECT_EQ(0, register_all(handle_, c));
        EXPECT_EQ(2, registered());
        EXPECT_NE(nullptr, entry(kNonDfMarker));
        EXPECT_NE(nullptr, entry(kSphMarker));
        EXPECT_EQ(nullptr, entry(kEsPeerMatch));
        EXPECT_TRUE(logged("ERR IACL: failed to register evpn-mh-bum-match-iacl application"));
        EXPECT_TRUE(logged("ERR ACL: failed to register iacls"));
    });
}

// Without an ACL module the non-DF registration fails with the text of the
// chip whose hook ran last; an application that chip does not have is
// refused; the hooks register nothing at handler types other than 1.
TEST_F(registrations, MissingAclDataAndOtherHandlerTypes)
{
    const struct {
        uint8_t (*hook)(hal_brx_module_handler_arg *);
        const char *text;
    } cases[] = {
        {hal_brx_corvane_a1_acl_module_init, "ERR ACL: module data null"},
        {hal_brx_corvane2_acl_module_init, "ERR IACL: acl module mdata null"},
        {hal_brx_corvane3_acl_module_init, "ERR ACL: module data null"},
    };
    isolated([&] {
        // A registry without the ACL module.
        modules({{"PLATFORM", HAL_BRX_MODULE_PLATFORM, nullptr, hal_brx_plat_platform_module_ops_set}});
        for (const auto &c : cases) {
            SCOPED_TRACE(c.text);
            kestd_log_clear();
            hal_brx_module_handler_arg arg{backend(), nullptr, 0};
            EXPECT_EQ(1, c.hook(&arg));
            EXPECT_EQ(0, hal_brx_flx_evpn_mh_non_df_marker_iacl_register(backend()));
            EXPECT_TRUE(logged(c.text));
            EXPECT_TRUE(logged("ERR IACL: failed to register evpn-mh-non-df-marker-iacl application"));
        }
        // corvane3, the last hook run, has no adaptive-routing application.
        kestd_log_clear();
        EXPECT_EQ(0, hal_brx_flx_ar_packet_hash_iacl_register(backend()));
        EXPECT_TRUE(logged("ERR IACL: failed to register ar-packet-hash-iacl application"));
        kestd_log_clear();
        for (uint32_t type : {0u, 2u}) {
            hal_brx_module_handler_arg arg{backend(), nullptr, type};
            EXPECT_EQ(1, hal_brx_corvane2_acl_module_init(&arg));
            EXPECT_EQ(1, hal_brx_corvane_a1_acl_module_init(&arg));
        }
        EXPECT_EQ(0u, kestd_log_count());
    });
}

} // namespace
} // namespace iacl_test
