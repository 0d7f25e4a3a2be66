// The load path of the signing library's input: parse, canonicalise the document element as the
// whole-document reference does, and save plainly. Errors are expected; crashes, leaks and sanitizer
// reports are not.
#include <cstddef>
#include <cstdint>

#include "signing/foundation/core/streams.h"
#include "signing/xml/xml_dom.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        vr::TVrXMLDOMDocument doc;
        vr::TMemoryStream in(vr::ByteArray(data, data + size));
        doc.LoadFromStream(&in);
        if (vr::TVrXMLDOMElement* root = doc.DocumentElement()) {
            (void)root->GetOuterXMLCanonical(vr::xcmCanon, static_cast<vr::TVrXMLDOMNode*>(&doc));
            (void)root->GetOuterXMLCanonical(vr::xcmExclCanon, vr::String());
        }
        vr::TMemoryStream out;
        doc.SaveToStream(&out);
    } catch (const std::exception&) {
    }
    return 0;
}
