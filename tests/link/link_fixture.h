// The four-port world of the port feature tests ("swp1" to "swp4") with what
// the link and adaptive-routing code also reads: the LAYER-3 module record
// whose data says whether the chip has adaptive routing (corvane2 to
// corvane5) and the AR packet-hash ACL (corvane4, corvane5), the invalid
// RIF id, the routed-port VLAN, and SDK API trace lines captured in order
// with the log lines.
#pragma once

#include <string>
#include <vector>

#include <hal_core.h>
#include <hal_link_settings.h>

#include "backend/brx/l3/hal_brx_l3.h"
#include "tests/port_attr/port_attr_fixture.h"

namespace link_test {

using testsupport::call_arg_num;
using testsupport::calls_of;
using testsupport::log_count;
using testsupport::logged;
using testsupport::logged_containing;

class LinkWorld : public port_attr_test::PortAttrWorld {
protected:
    void SetUp() override
    {
        PortAttrWorld::SetUp();
        l3_module_up();
        chip(true, false);
        // each port in its own front-panel module of slot 0, as the lane
        // cache of a fixed board tells
        for (uint32_t i = 0; i < kPorts; ++i) {
            hal_brx_port_info_entry *p = port(i);
            p->module = static_cast<uint8_t>(i);
            hal_brx_port_lane_cache_entry &row = port_lane_cache[p->local_port - 1];
            row.valid = 1;
            row.slot = 0;
            row.module = p->module;
        }
        lttng_logging = 1;
        kestd_tracelog_sdk_set_api_enable(1);
    }

    void TearDown() override
    {
        lttng_logging = 0;
        kestd_tracelog_sdk_set_api_enable(0);
        ar_config = {};
        PortAttrWorld::TearDown();
    }

    // What the chip hook of the board would have said.
    void chip(bool ar_capable, bool ar_cvnx)
    {
        hal_brx_l3_module_data *d = hal_brx_l3_module_data_get(nullptr);
        d->ar_capable = ar_capable;
        d->ar_cvnx = ar_cvnx;
    }

    // Index of the first captured line from `from` on that starts with
    // prefix; -1 when none.
    static long line_index(const std::string &prefix, long from = 0)
    {
        for (size_t i = static_cast<size_t>(from); i < kestd_log_count(); ++i) {
            kestd_log_line l{};
            if (kestd_log_get(i, &l) == 0 && std::string(l.text).rfind(prefix, 0) == 0)
                return static_cast<long>(i);
        }
        return -1;
    }

};

} // namespace link_test
