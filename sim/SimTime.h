#pragma once

#include <chrono>

namespace tq6::sim {

// The model runs on its own clock: time since power-on, advanced explicitly by whoever drives
// it (the executable from the wall clock, tests by hand).
using SimTime = std::chrono::microseconds;

} // namespace tq6::sim
