// XML document load and save: any input is loaded (every encoding the reader detects, the document type
// and its entities, the expansion budget) and, when it loads, saved plainly and as canonical XML, then
// the saved text is loaded again. Any input ends in a document or a library exception.
#include <cstddef>
#include <cstdint>
#include <exception>

#include "signing/foundation/core/streams.h"
#include "signing/xml/xml_dom.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        vr::TMemoryStream in(vr::ByteArray(data, data + size));
        vr::TVrXMLDOMDocument doc;
        doc.LoadFromStream(&in);
        vr::TMemoryStream saved;
        doc.SaveToStream(&saved);
        vr::TMemoryStream canonical;
        doc.SaveToStream(&canonical, vr::xcmCanon);
        saved.SetPosition(0);
        vr::TVrXMLDOMDocument again;
        again.LoadFromStream(&saved);
    } catch (const std::exception&) {
        // Refusing malformed XML is a valid outcome.
    }
    return 0;
}
