// Shared by the bond module's own source files.
#pragma once

namespace hal_brx {

// One bond member operation: the first and every 16th after it asks the
// daemon's health checker to refresh.
void bond_health_step();

} // namespace hal_brx
