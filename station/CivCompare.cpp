/*
 * When the file's setup has civ set to kCivAutoDetect and the controller's does not, the compared
 * copy takes the controller's civ, which is also returned in found.
 */
#include "CivCompare.h"

#include "RadioSetupCodec.h"

namespace tq6 {

CivComparison CompareCivAsAutoDetect(const RadioBackup& file, const RadioBackup& controller) {
    CivComparison c{file, std::nullopt};
    if (file.setup.civ == kCivAutoDetect && controller.setup.civ != kCivAutoDetect) {
        c.file.setup.civ = controller.setup.civ;
        c.found = controller.setup.civ;
    }
    return c;
}

} // namespace tq6
