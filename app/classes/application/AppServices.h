#pragma once
// The small services every controller uses: the modal alert for every message, the work folder
// and its fixed layout. Localised texts come from platform::localizedStringForKey (the key itself
// when the table has no text) and stored preferences only through platform::userDefaultsValueForKey
// / setUserDefaultsValueForKey.
#include "platform/foundation/Localization.h"
#include "platform/foundation/UserDefaults.h"

#include <string>

namespace tonkara {

// Shows an application-modal alert and waits: 1 for the default button, 0 for the alternate,
// -1 for the other, whatever their texts. The texts are shown as given (callers localise them);
// a message is plain text, never a format.
int runAlertPanel(const std::string& title, const std::string& message, const std::string& defaultButton,
                  const std::string& alternateButton = {}, const std::string& otherButton = {});
// The same with every text looked up in the "Localizable" table first.
int runLocalizedAlertPanel(const std::string& titleKey, const std::string& messageKey, const std::string& defaultKey,
                           const std::string& alternateKey = {}, const std::string& otherKey = {});

// The application's private temporary folder (empty when it cannot be made safely).
std::string applicationTemporaryFolder();
// The work folder: the temporary folder plus "tonkara-hdr" (not created here); empty when the
// temporary folder is refused.
std::string tmpDirectory();

// The entries of the work folder (paths inside tmpDirectory()).
namespace WorkFolder {
std::string bracketed();               // the untitled project
std::string stack();                   // the merged image's tile folder
std::string alignmentReport(int n);    // "%03d.txt", n counted from 1
std::string exportFile();              // "tonkaraexport"
std::string batch();                   // "tmp_tnkara"
std::string dualIsoExposure(const std::string& baseName, int which); // "%@_1.tif", "%@_2.tif"
}

// True when `path` is `folder` itself or lies inside it (textual, after removing trailing slashes).
bool pathIsInside(const std::string& path, const std::string& folder);

} // namespace tonkara
