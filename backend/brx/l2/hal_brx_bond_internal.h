// Shared by the bond module's own source files.
#pragma once

#include <cstdint>

// Bit 0 of a port's oper state: the port is up.
inline bool hal_brx_port_oper_is_up(uint32_t state)
{
    return (state & 1u) != 0;
}

namespace hal_brx {

// One bond member operation: the first and every 16th after it asks the
// daemon's health checker to refresh.
void bond_health_step();

} // namespace hal_brx
