// The PDF tokenizer and object parser on their own, without a cross-reference table: objects are read
// one after another from the input until it ends, refuses or stops advancing. Stream lengths given as
// references cannot be resolved here, which drives the scan for "endstream".
#include <cstddef>
#include <cstdint>
#include <exception>

#include "signing/foundation/core/streams.h"
#include "signing/pdf/pdf_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vr::TMemoryStream stream(vr::ByteArray(data, data + size));
    vr::TVrPDFFile file(&stream);
    try {
        for (int i = 0; i < 4096 && stream.Position() < stream.Size(); ++i) {
            const int64_t before = stream.Position();
            if (!file.Read1Obj(stream) || stream.Position() <= before) {
                break;
            }
        }
    } catch (const std::exception&) {
        // Refusing a damaged object is a valid outcome.
    }
    return 0;
}
