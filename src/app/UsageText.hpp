#pragma once

#include <string>

namespace qb::app {

// What "quillabrenta --help" prints: the run modes, the environment it reads and the files it
// writes. The manual page (data/quillabrenta.1.scd) says the same at more length.
std::string usageText();
// What "quillabrenta --version" prints.
std::string versionText();

} // namespace qb::app
