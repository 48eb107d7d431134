#pragma once

#include <string>
#include <string_view>

namespace tq6::sim {

class Controller;

// What the controller keeps across power cycles (the configuration of the four radios, the
// flash and the lock bits), as a line-oriented text that is easy to read and diff:
//
//   tq6-sim-state 1
//   radio 1 setup 000000000000000001
//   radio 1 name 1 416E74656E6E61203120
//   radio 1 antennas 010202030304050506060708
//   radio 1 relays 0001 0002 ...            (twelve 16-bit words, band order)
//   radio 1 segments 07D0 0E10 ...          (twelve 16-bit words, band order)
//   lock FF
//   flash 0100 <512 hex digits>             (only pages that are not blank)
//
// Anything not mentioned keeps its factory value.
std::string SaveState(const Controller& controller);

// Loads a saved state into the controller. Returns false and describes the first problem in
// `error` when the text is not a state; the controller is then left unchanged.
bool LoadState(std::string_view text, Controller& controller, std::string& error);

// File helpers: the file is replaced atomically (written beside it, then renamed).
bool SaveStateFile(const std::string& path, const Controller& controller, std::string& error);
// A missing file is not an error: the controller keeps its factory state.
bool LoadStateFile(const std::string& path, Controller& controller, std::string& error);

} // namespace tq6::sim
