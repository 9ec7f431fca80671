/*
 * Sends the baseline file's encoding and decoding through its dedicated codec, and instantiates
 * the file store for it here once.
 */
#include "core/capture/CaptureBaselineStore.hpp"

#include "core/capture/CaptureBaselineCodec.hpp"

namespace qb {

std::string CaptureBaselineFile::encode(const CaptureBaseline& baseline) {
    return CaptureBaselineCodec::encode(baseline);
}

CaptureBaseline CaptureBaselineFile::decode(const std::string& text) {
    return CaptureBaselineCodec::decode(text);
}

template class JsonFileStore<CaptureBaselineFile>;

} // namespace qb
