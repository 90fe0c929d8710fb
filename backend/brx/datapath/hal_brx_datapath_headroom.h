// PFC headroom of the DATAPATH module: the xon and xoff thresholds and the
// reserved bytes a flow-controlled port needs, computed from its speed, its
// operational MTU, the cable length and the chip's cell size; and the two
// default reservations of lossy traffic that share the same constants.
#pragma once

#include <cstdint>

#include "hal_brx_datapath.h"

extern "C" {

// Datapath slot 50: fills xon, xoff and reserved bytes of the port's
// flow-control record (hal_datapath_port_fc) unless its overwrite flag is
// set, TX is off, the port is down, the MTU cannot be read or the cable
// length is not positive; then validates the record.  0 the values are all
// zero or positive, 3 one is negative (an error line only for user values),
// 4 no datapath data (the record untouched).
uint32_t _hal_brx_dynamic_fc_attr_calculate(hal_brx_backend *backend, int32_t hal_port, void *fc_record);

// Headroom bytes of a lossy priority group of the port (management: the
// management group).
int32_t _lossy_pg_hr_get(hal_brx_backend *backend, int32_t hal_port, uint8_t management);
// Descriptors reserved per lossy egress pool on the port, by its width.
uint32_t _lossy_ePort_pool_res_packets_get(hal_brx_backend *backend, int32_t hal_port);

} // extern "C"
