// Reading signatures back: any input that loads as XML has its first element read as an XML-DSig
// signature (with XAdES qualifying properties, key information, objects, manifests and transforms),
// the signature saved again and, when the input holds XPath expressions, its transform chains run.
// Any input ends in a signature object or a library exception.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>

#include "signing/foundation/core/streams.h"
#include "signing/xml/xml_dom.h"
#include "signing/xmlsig/dsig/xmlsig_signature.h"
#include "signing/xmlsig/xades/xades_properties.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool registered = (vr::RegisterXAdESLoading(), true);
    (void)registered;
    try {
        vr::TMemoryStream in(vr::ByteArray(data, data + size));
        vr::TVrXMLDOMDocument doc;
        doc.LoadFromStream(&in);
        vr::TVrXMLDOMElement* root = doc.DocumentElement();
        if (root == nullptr) return 0;
        vr::TVrXMLSignature sig;
        sig.LoadFromXML(root);
        vr::TVrXMLDOMDocument out;
        std::unique_ptr<vr::TVrXMLDOMElement> saved(sig.SaveToXML(&out));
        vr::TVrXMLReferenceList* refs = sig.SignedInfo()->References();
        for (int32_t i = 0; i < refs->Count(); ++i) {
            refs->GetReference(i)->TransformChain()->TransformData(root, vr::xcmCanon);
        }
    } catch (const std::exception&) {
        // Refusing a malformed signature is a valid outcome.
    }
    return 0;
}
