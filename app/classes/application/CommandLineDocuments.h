#pragma once
// Which of the program's command-line arguments name documents (photographs or a project), as a
// file manager's "Open with" passes them. Qt has taken its own options out before.
#include <string>
#include <vector>

namespace tonkara {

// Every argument after "--" is a document, whatever its name. Before it, an argument that does not
// begin with "-" is a document, and so is one that does but names an existing file or folder; any
// other option is dropped, with a log line naming it. Paths are made absolute and normal (the
// controller keeps them); `args` leaves out the program's own name.
std::vector<std::string> commandLineDocuments(const std::vector<std::string>& args);

} // namespace tonkara
