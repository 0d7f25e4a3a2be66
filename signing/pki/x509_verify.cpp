// Self-issue, signature checks, name encoding and chains.
#include "signing/crypto/publickey/rsa_public_key_crypto.h"
#include "signing/foundation/asn1/asn1_parser.h"
#include "signing/foundation/asn1/asn1_values.h"
#include "signing/foundation/asn1/oids.h"
#include "signing/pki/x509_chain.h"

namespace vr {

// ----- self-issue and signatures ------------------------------------------------------------------

bool TVrX509Certificate::GetCertificateSelfSigned() const {
    // Names decide first: a certificate whose issuer differs from its subject can't be
    // self-signed. No signature is checked here; Validate adds that step.
    if (!CompareRDN(*FIssuerRDN, *FSubjectRDN)) {
        return false;
    }
    const TVrCertificateExtensions* e = FCertificateExtensions.get();
    // Equal names don't prove equal keys, since a CA may issue under its own name with a new key.
    // When both key identifiers are present they must match as well; if either is missing, the
    // names alone decide.
    if (e->IsIncluded(ceAuthorityKeyIdentifier) && e->IsIncluded(ceSubjectKeyIdentifier)) {
        return CompareContent(e->AuthorityKeyIdentifier()->KeyIdentifier(), e->SubjectKeyIdentifier()->KeyIdentifier());
    }
    return true;
}

namespace {

// Verifies the certificate's signature over its signed part with the key of Signer.
bool VerifyWith(const TVrX509Certificate* Cert, const TVrX509Certificate* Signer) {
    TVrAlgorithmIdentifier* sigAlg = Cert->SignatureAlgorithmIdentifier();
    TVrPublicKeyMaterial* key = Signer->KeyMaterial();
    // Validate and ValidateWithCA both end up here, so a missing algorithm, a missing signer key
    // or an empty signed part means "not verified" rather than an exception.
    if (sigAlg == nullptr || key == nullptr || Cert->TBSSize() <= 0) {
        return false;
    }
    const int32_t keyAlg = Signer->GetPublicKeyAlgorithm();
    // The run-time type of the algorithm object selects the scheme. A PSS signature is accepted
    // with a plain RSA key or an RSA-PSS key, while the other RSA signatures need a plain RSA key,
    // because an RSA-PSS key is limited to PSS.
    const bool pss = dynamic_cast<TVrRSAPSSAlgorithmIdentifier*>(sigAlg) != nullptr;
    const bool rsa = dynamic_cast<TVrRSAAlgorithmIdentifier*>(sigAlg) != nullptr;
    if (!((pss && (keyAlg == CERT_ALG_RSA_ENCRYPTION || keyAlg == CERT_ALG_RSA_PSS)) ||
          (rsa && keyAlg == CERT_ALG_RSA_ENCRYPTION))) {
        // DSA, ECDSA and GOST verifiers are not part of this system.
        return false;
    }
    try {
        TVrRSAPublicKeyCrypto crypto(sigAlg->Algorithm(), Cert->CryptoProviderManager(), Cert->CryptoProvider());
        crypto.SetKeyMaterial(key);
        crypto.LoadParameters(sigAlg);
        // The bytes passed below are the signed part itself, not a digest, so the crypto object
        // has to hash them.
        crypto.SetInputIsHash(false);
        const ByteArray& s = Cert->Signature();
        // The signature covers the exact encoded bytes, so the signed part is taken as a slice of
        // the certificate's own binary, TBSSize bytes from TBSOffset. Encoding the fields again
        // could give different bytes and fail a good signature.
        const TSgPublicKeyVerificationResult r =
            crypto.VerifyDetached(Cert->GetCertificateBinary() + Cert->TBSOffset(), Cert->TBSSize(), s.data(),
                                  static_cast<int32_t>(s.size()));
        return r == TSgPublicKeyVerificationResult::pkvrSuccess;
    } catch (...) {
        // This call must stay first in the handler so that it can pass on errors that must not be
        // swallowed. What it lets through counts as a failed verification.
        RethrowIfNotRecoverable();
        return false;
    }
}

}  // namespace

// The certificate acts as its own signer, which makes sense only when it is self-signed; one
// issued by another CA gets false here and belongs in ValidateWithCA.
bool TVrX509Certificate::Validate() const {
    if (!SelfSigned() || !FSignatureAlgorithm) {
        return false;
    }
    return VerifyWith(this, this);
}

// Checks the signature only. Names and dates are not compared here; the chain's Add and Validate
// take care of those.
bool TVrX509Certificate::ValidateWithCA(const TVrX509Certificate* CACertificate) const {
    if (CACertificate == nullptr) {
        return false;
    }
    return VerifyWith(this, CACertificate);
}

// ----- names --------------------------------------------------------------------------------------

ByteArray TVrX509Certificate::WriteName(const TVrRelativeDistinguishedName& RDN, const TName& Fields, int32_t EmptyCode,
                                        const char16_t* EmptyMessage) const {
    std::vector<ByteArray> sets;
    auto text = [this](const String& s) {
        return FUseUTF8 ? WriteUTF8String(s) : WritePrintableString(s);
    };
    // A filled RDN list wins and Fields is then ignored completely; the two sources are not
    // merged.
    if (RDN.Count() > 0) {
        for (int32_t i = 0; i < RDN.Count(); ++i) {
            ByteArray value;
            // A nonzero tag keeps the string type recorded for this entry, and the value bytes are
            // written under it as they are. Only untagged entries get a type chosen here:
            // IA5String for e-mail, otherwise the type set by FUseUTF8.
            if (RDN.GetTags(i) != 0) {
                value = WritePrimitive(RDN.GetTags(i), RDN.GetValues(i));
            } else if (CompareContent(RDN.GetOIDs(i), OID_EMAIL_ADDRESS)) {
                value = WriteIA5String(RDN.GetValues(i));
            } else {
                value = FUseUTF8 ? WriteUTF8String(RDN.GetValues(i)) : WritePrintableString(RDN.GetValues(i));
            }
            // One SET is written per entry, so three entries give three SETs with a single type
            // and value pair in each, in list order.
            sets.push_back(WriteSet({WriteArraySequence({WriteOID(RDN.GetOIDs(i)), value})}));
        }
    } else {
        // The order of this table is the order in the encoded name. Moving a row changes the
        // encoding, and with it comparisons against names written earlier.
        const std::pair<const ByteArray*, const String*> fields[] = {
            {&OID_AT_COUNTRY_NAME, &Fields.Country},
            {&OID_AT_STATE_OR_PROVINCE_NAME, &Fields.StateOrProvince},
            {&OID_AT_LOCALITY_NAME, &Fields.Locality},
            {&OID_AT_ORGANIZATION_NAME, &Fields.Organization},
            {&OID_AT_ORGANIZATIONAL_UNIT_NAME, &Fields.OrganizationUnit},
            {&OID_AT_COMMON_NAME, &Fields.CommonName}};
        for (const auto& f : fields) {
            if (!f.second->empty()) {
                sets.push_back(WriteSet({WriteArraySequence({WriteOID(*f.first), text(*f.second)})}));
            }
        }
        // The e-mail address follows the other fields and is an IA5String whatever FUseUTF8 says,
        // since its attribute type is defined with that string type.
        if (!Fields.EMailAddress.empty()) {
            sets.push_back(
                WriteSet({WriteArraySequence({WriteOID(OID_EMAIL_ADDRESS), WriteIA5String(Fields.EMailAddress)})}));
        }
        // One non-empty field is enough. The error code and message come from the caller, so
        // issuer and subject failures can be told apart.
        if (sets.empty()) {
            throw EVrCertificateError(EmptyCode, String(EmptyMessage));
        }
    }
    return WriteArraySequence(sets);
}

ByteArray TVrX509Certificate::WriteIssuer() {
    return WriteName(*FIssuerRDN, FNewIssuer, SB_X509_ERROR_ISSUER_FIELDS_EMPTY, u"Issuer fields are empty");
}

ByteArray TVrX509Certificate::WriteSubject() {
    return WriteName(*FSubjectRDN, FNewSubject, SB_X509_ERROR_SUBJECT_FIELDS_EMPTY, u"Subject fields are empty");
}

ByteArray TVrX509Certificate::WriteExtensionSubjectKeyIdentifier() {
    TVrExtensionWriter writer(FCertificateExtensions.get(), true);
    return writer.WriteExtensionSubjectKeyIdentifier();
}

// ----- chains -------------------------------------------------------------------------------------

TVrX509CertificateChain::TVrX509CertificateChain(TVrComponent* Owner) : TVrComponent(Owner) {}

// Removes the certificates last to first while this object still exists, because each copy was
// given a pointer back to the chain in DoAdd.
TVrX509CertificateChain::~TVrX509CertificateChain() {
    while (!FCertificates.empty()) {
        FCertificates.pop_back();
    }
}

// Certificates go in from the leaf upwards: the subject of a new one must equal the issuer of the
// last one held. The first is taken without a name check. Signatures are left to Validate.
bool TVrX509CertificateChain::Add(const TVrX509Certificate* Certificate) {
    if (Certificate == nullptr) {
        return false;
    }
    if (!FCertificates.empty() && !CompareRDN(*FCertificates.back()->IssuerRDN(), *Certificate->SubjectRDN())) {
        return false;
    }
    DoAdd(Certificate);
    return true;
}

// Stores a clone, so the chain owns its certificates and the caller keeps its own. The order is
// not checked here; a caller that bypasses Add must supply the certificates leaf first.
int32_t TVrX509CertificateChain::DoAdd(const TVrX509Certificate* Certificate) {
    auto copy = std::make_unique<TVrX509Certificate>();
    Certificate->Clone(copy.get(), true);
    copy->SetChain(this);
    FCertificates.push_back(std::move(copy));
    return Count() - 1;
}

// The pointer stays owned by the chain and must not be deleted by the caller.
TVrX509Certificate* TVrX509CertificateChain::GetCertificate(int32_t Index) const {
    if (Index < 0 || Index >= Count()) {
        throw EListError(Format(kListIndexError, {Index}));
    }
    return FCertificates[static_cast<size_t>(Index)].get();
}

bool TVrX509CertificateChain::GetComplete() const { return Count() > 0 && FCertificates.back()->SelfSigned(); }

// Short form that checks the dates of the first certificate only.
TSgCertificateValidity TVrX509CertificateChain::Validate(TSgCertificateValidityReason& Reason,
                                                         TDateTime ValidityMoment) {
    return Validate(Reason, false, ValidityMoment);
}

TSgCertificateValidity TVrX509CertificateChain::Validate(TSgCertificateValidityReason& Reason, bool CheckCACertDates,
                                                         TDateTime ValidityMoment) {
    Reason = vrUnknownCA;
    // Certificate times are UTC; so is the moment compared with them.
    const TDateTime moment = ValidityMoment == 0 ? UTCNow() : ValidityMoment;
    TSgCertificateValidity result = cvOk;
    for (int32_t i = 0; i < Count(); ++i) {
        TVrX509Certificate* c = FCertificates[static_cast<size_t>(i)].get();
        // Index 0 is the leaf. Without CheckCACertDates a chain of three has only that
        // certificate's dates compared. Both limits are inclusive: a moment equal to ValidFrom or
        // ValidTo passes.
        if (CheckCACertDates || i == 0) {
            if (moment < c->ValidFrom()) {
                Reason |= vrNotYetValid;
                result = cvInvalid;
            }
            if (moment > c->ValidTo()) {
                Reason |= vrExpired;
                result = cvInvalid;
            }
        }
        // A date failure ends the walk before this certificate's signature is looked at, so Reason
        // then names the date problem.
        if (result == cvInvalid) {
            Reason &= static_cast<TSgCertificateValidityReason>(~vrUnknownCA);
            break;
        }
        // Each certificate is verified with the key of the next one: in a chain of three, 0 with 1
        // and 1 with 2. The last has no successor and can only be verified with its own key, if it
        // is self-signed.
        if (i + 1 < Count()) {
            if (!c->ValidateWithCA(FCertificates[static_cast<size_t>(i + 1)].get())) {
                Reason |= vrInvalidSignature;
                Reason &= static_cast<TSgCertificateValidityReason>(~vrUnknownCA);
                return cvInvalid;
            }
            Reason &= static_cast<TSgCertificateValidityReason>(~(vrInvalidSignature | vrUnknownCA));
            result = cvOk;
        } else if (c->SelfSigned()) {
            if (result != cvInvalid) {
                // A chain that verifies up to a self-signed end returns cvSelfSigned instead of
                // cvOk, which leaves accepting that root to the caller.
                result = cvSelfSigned;
            }
            Reason &= static_cast<TSgCertificateValidityReason>(~vrUnknownCA);
            if (!c->Validate()) {
                result = cvInvalid;
                Reason |= vrInvalidSignature;
            }
        }
    }
    return result;
}

// Goes straight to DoAdd, so the name check in Add does not apply and the storage must pass
// certificates in chain order.
void TVrBaseCertStorage::AddToChain(TVrX509CertificateChain* Chain, const TVrX509Certificate* Certificate) {
    Chain->DoAdd(Certificate);
}

}  // namespace vr
