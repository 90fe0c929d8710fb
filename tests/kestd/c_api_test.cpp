#include <gtest/gtest.h>

#include "kestd_test.h"
#include "kestd/c_api.h"

TEST(KestdCApi, HeadersAndCallsWorkFromC)
{
    kestd_test_reset();
    EXPECT_EQ(kestd_c_api_smoke(), 0);
}
