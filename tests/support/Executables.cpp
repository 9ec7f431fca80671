#include "TestSupport.hpp"

namespace qb::test {

// Apart from the rest of the support library: only the tests that link this wait for the
// executables to be built.
std::string executablePath() {
    return QB_EXECUTABLE;
}

} // namespace qb::test
