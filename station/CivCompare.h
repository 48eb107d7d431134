#pragma once

#include "Backup.h"

#include <cstdint>
#include <optional>

namespace tq6 {

// A file whose CI-V address is FF asks the controller to find the radio's address itself; once
// it has, the controller reports the address it found instead of FF. Compared with such a
// file, that address counts as the file's "auto-detect", so a comparison settles and a restore
// does not rewrite a setup that differs only so.
struct CivComparison {
    RadioBackup file;                  // the file's radio, as it compares with the controller
    std::optional<std::uint8_t> found; // the address the controller found, when taken so
};
CivComparison CompareCivAsAutoDetect(const RadioBackup& file, const RadioBackup& controller);

} // namespace tq6
