// The fixed signing profile of the XML signing library: one enveloped XAdES-EPES signature under the
// FacturaE v3.1 policy, RSA with SHA-1, no white space inside the signature.
#pragma once

#include "signing/xml/xml_dom.h"
#include "signing/xmlsig/dsig/xmlsig_certificate.h"

namespace vr {

// An input that already holds one of the identifiers the profile gives its signature.
inline constexpr int32_t kXMLErrIdentifierTaken = 725790;

// Scheme and host of the policy document's address (a setting; the path is fixed).
String FacturaePolicyHost();
void SetFacturaePolicyHost(const String& value);
String FacturaePolicyIdentifier();

// Adds the signature to the document element of doc, made with cert and its private key. A document
// holding an element with the identifier "Certificate1" or "Ref1" is refused (kXMLErrIdentifierTaken).
void SignFacturaeDocument(TVrXMLDOMDocument& doc, const TVrXMLCertificate& cert);

}  // namespace vr
