#include "signing/xmlsig/export/xades_profile.h"

#include <mutex>

#include "signing/xml/xml_utils.h"
#include "signing/xmlsig/dsig/xmlsig_signer.h"
#include "signing/xmlsig/xades/xades_signer.h"

namespace vr {

namespace {

std::mutex& HostLock() {
    static std::mutex m;
    return m;
}

String& Host() {
    static String host = u"http://www.facturae.es";
    return host;
}

}  // namespace

String FacturaePolicyHost() {
    std::lock_guard<std::mutex> g(HostLock());
    return Host();
}

void SetFacturaePolicyHost(const String& value) {
    std::lock_guard<std::mutex> g(HostLock());
    Host() = value;
}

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
    ref1->TransformChain()->AddEnvelopedSignatureTransform();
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
    format->ObjectReference = u"#Ref1";
    xades.QualifyingProperties()->SignedProperties()->SignedDataObjectProperties()->DataObjectFormats().Add(
        format.release());

    keyData.SetIncludeKeyValue(true);
    keyData.SetIncludeDataParams(xkidX509Certificate);
    keyData.SetCertificate(const_cast<TVrXMLCertificate*>(&cert));
    signer.SetKeyData(&keyData);

    signer.GenerateSignature();
    signer.Signature()->KeyInfo()->SetID(u"Certificate1");
    signer.SaveEnveloped(root);
}

}  // namespace vr
