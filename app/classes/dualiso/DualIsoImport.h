#pragma once
// The dual-ISO import's work between its progress sheet and the ordinary loading: split one dual-ISO
// raw photograph into two exposures, copy the raw file's metadata into both, and describe them for
// the loading. Called by the application controller's dual-ISO entry on the main thread.
#include "app/classes/dualiso/MagicLanternDualISO.h"
#include "platform/foundation/Value.h"

#include <string>

namespace tonkara {

struct DualIsoImportResult {
    // The outputs' descriptions, copied from the raw photograph's: the first with "FilePath" the
    // first output (keeping the raw's "Iso" and "EV"), the second with "FilePath" the second output,
    // "Iso" 1600 and "EV" recomputed from its "Exposure", "Aperture" and 1600. Empty when the split
    // failed: there is nothing to load then.
    platform::Value::Array descriptions;
    bool split = false; // both output files were written
};

class DualIsoImport {
public:
    // The ISO speed given to the brighter exposure.
    static constexpr float brighterIso = 1600.0f;

    // Splits the file of `description`'s "FilePath" into `firstPath` (the darker exposure) and
    // `secondPath` (the folder is made when missing), then copies the raw file's metadata into each
    // output with the rotation tag reset, the first output first. A failed copy of metadata is
    // logged by the metadata tool and does not undo the split. `decoderProgram` as for the split.
    static DualIsoImportResult splitDualIsoImages(const platform::Value& description, const std::string& firstPath,
                                                  const std::string& secondPath,
                                                  const std::string& decoderProgram = MagicLanternDualISO::decoderPath());

    // The two descriptions alone (no files touched).
    static platform::Value::Array exposureDescriptions(const platform::Value& description, const std::string& firstPath,
                                                       const std::string& secondPath);
};

} // namespace tonkara
