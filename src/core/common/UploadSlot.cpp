/*
 * Tracks one upload in flight by serial and computes retry counts and delays.
 */
#include "core/common/UploadSlot.hpp"

#include <algorithm>
#include <limits>

namespace qb {

uint64_t UploadSlot::begin() {
    busy_ = true;
    return ++serial_;
}

bool UploadSlot::finish(uint64_t serial) {
    // While busy, only the serial from the latest begin finishes it; once idle, any serial is
    // accepted.
    if (busy_ && serial != serial_) return false;
    busy_ = false;
    return true;
}

int64_t UploadSlot::nextAttempts(int64_t attempts) {
    return attempts == std::numeric_limits<int64_t>::max() ? attempts : attempts + 1;
}

// Doubles per attempt up to 2048: 0 gives 1, 3 gives 8, 11 or more gives 2048.
int64_t UploadSlot::backoffSeconds(int64_t attempts) {
    if (attempts < 0) return 0;
    return int64_t{1} << std::min<int64_t>(attempts, 11);
}

} // namespace qb
