// What hal_brx_port_speed_conv.cpp offers the rest of the library.
#pragma once

#include <stdint.h>
#include <kq_api_port.h>

extern "C" {

uint32_t hal_brx_port_rate_convert_bitmap(uint32_t bitmap, uint32_t *is_ext_port_speed,
                                          kq_port_rate_bitmask_t *rate);
uint8_t hal_brx_port_speed_convert_bitmap_to_capability(uint32_t bitmap,
                                                        kq_port_speed_capability_t *cap);
int32_t hal_brx_port_speed_get(const struct hal_brx_port_info_entry *port);
// 1 when the bitmap is in the extended form (bit 31 set, and not the legacy
// auto of all ones): its bit 31 is then no legacy 50G protocol.
uint8_t hal_brx_port_speed_ext_form(uint32_t bitmap);

} // extern "C"
