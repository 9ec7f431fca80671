/*
 * Builds the runtime file's initial state with a newly generated install ID.
 */
#include "core/capture/CaptureRuntimeStore.hpp"

#include "core/common/Uuid.hpp"

namespace qb {

CaptureRuntimeState CaptureRuntimeFile::initial() {
    return CaptureRuntimeState::fresh(makeUuidV4());
}

template class JsonFileStore<CaptureRuntimeFile>;

} // namespace qb
