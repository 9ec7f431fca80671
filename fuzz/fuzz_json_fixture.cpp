// The JSON library fixture.
#include "FuzzInput.hpp"
#include "platform/linux/library/JsonLibrarySource.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        // Any exception from parse or read counts as a refusal of bad input; only crashes and
        // sanitizer reports are findings.
        auto source = qb::JsonLibrarySource::parse(qb::fuzz::text(data, size), "fuzz");
        if (source) (void)source->read();
    } catch (const std::exception&) {
    }
    return 0;
}
