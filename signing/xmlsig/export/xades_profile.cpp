/*
 * Signs an XML document in place under one fixed XAdES-EPES profile. It refuses input whose
 * identifiers would collide, sets up a signer and an XAdES processor, generates the signature and
 * saves it under the document element. The reference to the document comes first and the one to
 * the key information second, and the XAdES properties point back at the first by its identifier.
 * The policy host is shared by the whole process behind a mutex and is read when the policy
 * identifier is composed.
 */
#include "signing/xmlsig/export/xades_profile.h"

#include <mutex>
#include <vector>

#include "signing/xml/xml_utils.h"
#include "signing/xmlsig/dsig/xmlsig_signer.h"
#include "signing/xmlsig/xades/xades_signer.h"

namespace vr {

namespace {

// A function-local static is built on first use, so the lock works even when called during the
// start-up of another translation unit.
std::mutex& HostLock() {
    static std::mutex m;
    return m;
}

// Hands out a reference to the shared string, so callers must hold HostLock() for as long as they
// use it.
String& Host() {
    static String host = u"http://www.facturae.es";
    return host;
}

}  // namespace

// The returned copy is made before the guard is released, so the caller never holds a reference to
// the shared string.
String FacturaePolicyHost() {
    std::lock_guard<std::mutex> g(HostLock());
    return Host();
}

void SetFacturaePolicyHost(const String& value) {
    std::lock_guard<std::mutex> g(HostLock());
    Host() = value;
}

namespace {

// The fixed identifiers this profile gives its signature, which its references point at.
constexpr const char16_t* kFixedIds[] = {u"Certificate1", u"Ref1"};

// Without a prefix three spellings count as an identifier; with one, only xml:id does. An
// attribute such as wsu:Id is therefore not compared.
bool IsIdName(const TVrXMLDOMAttr& a) {
    const String name = a.GetLocalName();
    if (a.GetPrefix().empty()) return name == u"Id" || name == u"ID" || name == u"id";
    return a.GetPrefix() == u"xml" && name == u"id";
}

// A document that already holds one of those identifiers (one signed before with this profile) would
// make "#Certificate1" and "#Ref1" point at two elements: verifiers would pick either, or refuse.
void RefuseTakenIds(TVrXMLDOMElement* root) {
    // An explicit stack replaces recursion, so deeply nested input cannot exhaust the call stack.
    // The visiting order is irrelevant because a single hit refuses the document.
    std::vector<TVrXMLDOMNode*> pending{root};
    while (!pending.empty()) {
        TVrXMLDOMNode* node = pending.back();
        pending.pop_back();
        if (node->GetNodeType() == ELEMENT_NODE) {
            if (TVrXMLDOMNamedNodeMap* attrs = node->GetAttributes()) {
                for (int32_t i = 0; i < attrs->GetLength(); ++i) {
                    auto* a = static_cast<TVrXMLDOMAttr*>(attrs->GetItem(i));
                    if (a == nullptr || !IsIdName(*a)) continue;
                    const String value = a->GetNodeValue();
                    for (const char16_t* id : kFixedIds) {
                        if (value == id) {
                            throw EVrXMLError(kXMLErrIdentifierTaken,
                                              u"The document already holds an element with the identifier \"" + value +
                                                  u"\" (it is probably signed already): the new signature "
                                                  u"could not be told apart from it.");
                        }
                    }
                }
            }
        }
        for (TVrXMLDOMNode* c = node->GetFirstChild(); c != nullptr; c = c->NextSibling())
            pending.push_back(c);
    }
}

}  // namespace

// The path starts with a slash, so the host setting must not end in one.
String FacturaePolicyIdentifier() {
    return FacturaePolicyHost() + u"/politica_de_firma_formato_facturae/politica_de_firma_formato_facturae_v3_1.pdf";
}

void SignFacturaeDocument(TVrXMLDOMDocument& doc, const TVrXMLCertificate& cert) {
    TVrXMLSigner signer;
    TVrXAdESSigner xades;
    TVrXMLKeyInfoX509Data keyData;
    TVrXMLDOMElement* root = doc.DocumentElement();
    if (root == nullptr) {
        throw EVrXMLError(kXMLErrEmptyRoot, u"No document element.");
    }
    // Runs before anything is configured or added, so a refused document stays unchanged.
    RefuseTakenIds(root);

    signer.SetXAdESProcessor(&xades);
    signer.SetSignatureMethodType(xmtSig);
    signer.SetSignatureMethod(xsmRSA_SHA1);
    signer.SetCanonicalizationMethod(xcmCanon);
    signer.SetIncludeKey(true);

    TVrXMLReference* ref1 = signer.References()->GetReference(signer.References()->Add());
    ref1->SetDigestMethod(xdmSHA1);
    ref1->SetID(u"Ref1");
    ref1->SetURI(u"");
    ref1->SetURINode(root);
    // The signature will sit inside the content it signs. This transform leaves it out of the
    // digest, which would otherwise stop matching once the signature is inserted.
    ref1->TransformChain()->AddEnvelopedSignatureTransform();
    // Called while the document reference is the only one in the list; the second reference is
    // added afterwards.
    signer.UpdateReferencesDigest();

    TVrXMLReference* ref2 = signer.References()->GetReference(signer.References()->Add());
    ref2->SetDigestMethod(xdmSHA1);
    ref2->SetURI(u"#Certificate1");

    xades.SetXAdESVersion(XAdES_v1_3_2);
    xades.Included = xipSignerRole;
    xades.SigningTime = UTCNow();
    xades.SignerRole().ClaimedRoles().AddText(xades.XAdESVersion(), &doc, u"emisor");

    TVrXMLObjectIdentifier& policyId = xades.PolicyId().SigPolicyId();
    policyId.Identifier = FacturaePolicyIdentifier();
    policyId.IdentifierQualifier = xqtNone;
    policyId.Description = u"Política de Firma FacturaE v3.1";
    xades.PolicyId().SigPolicyHash().DigestMethod = DigestMethodToURI(xdmSHA1);
    // The digest is a constant and does not follow the host setting: a different host must serve
    // the identical policy document.
    xades.PolicyId().SigPolicyHash().SetDigestValue(ConvertFromBase64String(u"Ohixl6upD6av8N7pEvDABhEL6hM="));

    auto storage = std::make_unique<TVrXMLMemoryCertStorage>();
    storage->Add(&cert, true);
    xades.SetSigningCertificates(storage.release());
    xades.SetOwnSigningCertificates(true);

    xades.Generate(XAdES_EPES);
    xades.QualifyingProperties()->SetXAdESPrefix(u"etsi");
    auto format = std::make_unique<TVrXMLDataObjectFormat>(xades.XAdESVersion());
    format->Description = u"Factura electrónica";
    format->MimeType = u"text/xml";
    // Must match the identifier given to the first reference and the entry in kFixedIds; change
    // the three together.
    format->ObjectReference = u"#Ref1";
    xades.QualifyingProperties()->SignedProperties()->SignedDataObjectProperties()->DataObjectFormats().Add(
        format.release());

    keyData.SetIncludeKeyValue(true);
    keyData.SetIncludeDataParams(xkidX509Certificate);
    keyData.SetCertificate(const_cast<TVrXMLCertificate*>(&cert));
    signer.SetKeyData(&keyData);

    signer.GenerateSignature();
    // Set after generation and before saving, so that "#Certificate1" in the second reference
    // names the key information in the saved document.
    signer.Signature()->KeyInfo()->SetID(u"Certificate1");
    signer.SaveEnveloped(root);
}

}  // namespace vr
