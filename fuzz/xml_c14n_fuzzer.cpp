// Canonicalisation: the input's first byte picks the method (inclusive, exclusive, 1.1, with or without
// comments) and which element is the subset; the second picks an inclusive-namespace prefix list for the
// exclusive methods; the rest is the document. Every element under the chosen one is canonicalised too.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>

#include "signing/foundation/core/streams.h"
#include "signing/xml/xml_dom.h"

namespace {

const vr::TVrXMLCanonicalizationMethod kMethods[] = {
    vr::xcmCanon,      vr::xcmCanonComment,      vr::xcmExclCanon, vr::xcmExclCanonComment,
    vr::xcmCanon_v1_1, vr::xcmCanonComment_v1_1,
};
const char16_t* const kPrefixLists[] = {u"", u"#default", u"a b", u"#default ds xades", u"xsi  fe"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) {
        return 0;
    }
    const vr::TVrXMLCanonicalizationMethod method = kMethods[data[0] % 6];
    const vr::String prefixes = kPrefixLists[data[1] % 5];
    const int pick = data[0] / 6;
    try {
        vr::TMemoryStream in(vr::ByteArray(data + 2, data + size));
        vr::TVrXMLDOMDocument doc;
        doc.LoadFromStream(&in);
        vr::TVrXMLDOMElement* root = doc.DocumentElement();
        if (!root) {
            return 0;
        }
        root->GetOuterXMLCanonical(method, static_cast<vr::TVrXMLDOMNode*>(&doc));
        const std::unique_ptr<vr::TVrXMLDOMNodeList> all(doc.GetElementsByTagName(u"*"));
        if (all && all->GetLength() > 0) {
            auto* e = dynamic_cast<vr::TVrXMLDOMElement*>(all->GetItem(pick % all->GetLength()));
            if (e) {
                e->GetOuterXMLCanonical(method, prefixes);
            }
        }
    } catch (const std::exception&) {
        // Refusing malformed XML is a valid outcome.
    }
    return 0;
}
