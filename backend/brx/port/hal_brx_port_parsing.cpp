// Packet parsing depth, kept in the port engine: the SDK's default as
// first read, and the depth last set.
#include "hal_brx_port_parsing.h"

#include <kq_api_flex_parser.h>

#include "core/hal_brx_backend.h"
#include "core/hal_brx_log.h"
#include "hal_brx_port.h"
#include "core/hal_brx_sdk_handle.h"
#include "core/hal_brx_status.h"

extern "C" {

// Keeps one parsing depth for the whole chip, with the port engine holding both the default and
// the current value. The first update reads the SDK's default before changing anything, and the
// revert is simply an update back to that stored default. A depth is recorded only after the SDK
// accepted it, so the stored value can serve to skip a repeated request without an SDK call.
uint8_t hal_brx_port_parsing_depth_update(hal_brx_backend *backend, uint16_t depth)
{
    hal_brx_port_module_data *engine = hal_brx_port_module_data_get(backend);
    if (!engine)
        return 0;
    // Zero means the default has not been read yet. This must run before the set below, or a depth
    // set here would be taken for the default.
    if (engine->default_parsing_depth == 0) {
        kq_port_parser_attr_t attr{};
        const kq_status_t st = kq_api_port_parser_attr_get(brx_handle, &attr);
        if (st != KQ_STATUS_SUCCESS)
            HAL_BRX_ERR("ERR Failed to get parse depth rv=%s", kq_status_str(st));
        engine->default_parsing_depth = attr.parse_depth;
        engine->parsing_depth = attr.parse_depth;
    }
    kq_status_t st = KQ_STATUS_SUCCESS;
    if (depth == 0) {
        // Zero is refused through the common error exit, because it stands for "not read" in both
        // stored fields.
        st = KQ_STATUS_PARAM_ERROR;
    } else if (depth != engine->parsing_depth) {
        kq_port_parser_attr_t attr{};
        attr.mode = 1;
        attr.parse_depth = depth;
        attr.sub_mode = 0;
        HAL_BRX_INFO("New parse depth %u", static_cast<unsigned>(depth));
        st = kq_api_port_parser_attr_set(brx_handle, &attr);
    }
    if (st != KQ_STATUS_SUCCESS) {
        HAL_BRX_ERR("ERR New parse depth %u failed rv=%s", static_cast<unsigned>(depth), kq_status_str(st));
        return 0;
    }
    HAL_BRX_INFO("New parsing depth %u success: rv=%s", static_cast<unsigned>(depth), kq_status_str(st));
    engine->parsing_depth = depth;
    return 1;
}

uint8_t hal_brx_port_parsing_depth_revert(hal_brx_backend *backend)
{
    hal_brx_port_module_data *engine = hal_brx_port_module_data_get(backend);
    if (!engine)
        return 0;
    // No update has stored a default, so there is nothing to return to and this counts as success.
    if (engine->default_parsing_depth == 0)
        return 1;
    return hal_brx_port_parsing_depth_update(backend, engine->default_parsing_depth);
}

uint16_t hal_brx_port_parsing_depth_get(hal_brx_backend *backend)
{
    const hal_brx_port_module_data *engine = hal_brx_port_module_data_get(backend);
    return engine ? engine->parsing_depth : 0;
}

void hal_brx_parsing_depth_update(uint16_t depth)
{
    hal_brx_backend *backend = hal_brx_backend_get();
    if (!backend) {
        HAL_BRX_ERR("ERR backend is not initialised");
        return;
    }
    hal_brx::dropped(hal_brx_port_parsing_depth_update(backend, depth), hal_brx::why::logged);
}

} // extern "C"
