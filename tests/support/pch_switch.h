// Precompiled once for the test programs of the library: the GoogleTest
// headers and the simulated-switch fixture with the headers it brings.
#pragma once

#include "tests/support/pch_gtest.h"
#include "tests/support/sim_switch.h"
