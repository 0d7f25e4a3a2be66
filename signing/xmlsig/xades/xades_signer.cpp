/*
 * Builds the XAdES property tree for a signature and, once the signature has a value, runs the
 * steps for its unsigned part. Settings are collected in the signer first; Generate then discards
 * any earlier tree and creates a new one from them, and AddUnsignedObjects runs later, when that
 * tree has its XML element. A tree read from a document can be taken over instead with
 * AdoptQualifyingProperties. The tree and the certificate storage each have an ownership flag that
 * decides whether they are deleted here. The steps for timestamps, counter-signatures and
 * validation data add nothing and report kXAdESNotSupportedResult.
 */
#include "signing/xmlsig/xades/xades_signer.h"

namespace vr {

TVrXAdESProcessor::~TVrXAdESProcessor() {
    if (FOwnSigningCertificates) delete FSigningCertificates;
    FreeTree();
}

// Deletes the tree only if it is owned; a borrowed one is merely forgotten. Resetting both fields
// makes a second call harmless, as happens when the destructor follows Clear.
void TVrXAdESProcessor::FreeTree() {
    if (FOwnQualifyingProperties) delete FQualifyingProperties;
    FQualifyingProperties = nullptr;
    FOwnQualifyingProperties = false;
}

void TVrXAdESProcessor::SetSigningCertificates(TVrXMLCertStorage* value) {
    // Setting the current storage again must change nothing. Without this test an owned storage
    // would be deleted and then kept as a dangling pointer.
    if (value == FSigningCertificates) return;
    if (FOwnSigningCertificates) delete FSigningCertificates;
    // A storage set here stays the caller's and must outlive its use by this object.
    FOwnSigningCertificates = false;
    FSigningCertificates = value;
}

void TVrXAdESProcessor::SetQualifyingProperties(TVrXMLQualifyingProperties* value) {
    if (value == FQualifyingProperties) return;
    FreeTree();
    // FreeTree has just reset the ownership flag, so the new tree counts as borrowed until someone
    // sets the flag, as AdoptQualifyingProperties does.
    FQualifyingProperties = value;
}

TVrXAdESSigner::TVrXAdESSigner() = default;

TVrXAdESSigner::~TVrXAdESSigner() = default;

void TVrXAdESSigner::Clear() {
    // Resets the collected settings, the tree and the certificates. FXAdESVersion and FXAdESForm
    // are not touched, so the signer keeps its version and form for the next signature.
    Included = 0;
    XAdESOptions = 0;
    SigningTime = 0;
    FPolicyId.Clear();
    FProductionPlace.Clear();
    FProductionPlaceV2.Clear();
    FSignerRole.Clear();
    FSignerRoleV2.Clear();
    FreeTree();
    FQualifyingPropertiesReferences.Clear();
    if (FOwnSigningCertificates) delete FSigningCertificates;
    FSigningCertificates = nullptr;
    FOwnSigningCertificates = false;
    SigningCertificatesDigestMethod = xdmSHA1;
    SigPropReferenceDigestMethod = xdmSHA1;
}

void TVrXAdESSigner::SetXAdESVersion(TSgXAdESVersion value) {
    FXAdESVersion = value;
    // Moves the form along with the version. The plain XAdES form is kept only for 1.1.1, so
    // switching from it to another version gives XAdES_EPES; in the other direction, XAdES_BES and
    // XAdES_EPES both end as XAdES. Going to 1.1.1 and back therefore turns BES into EPES.
    if (FXAdESForm == XAdES && value != XAdES_v1_1_1) {
        FXAdESForm = XAdES_EPES;
    }
    // These two versions take only standard forms, so an extended one is converted first. The
    // 1.1.1 test below must come after this, as it looks at the converted form.
    if (value == XAdES_v1_1_1 || value == XAdES_v1_2_2) {
        FXAdESForm = XAdESFormToStandardForm(FXAdESForm);
    }
    if (value == XAdES_v1_1_1 && (FXAdESForm == XAdES_BES || FXAdESForm == XAdES_EPES)) {
        FXAdESForm = XAdES;
    }
}

void TVrXAdESSigner::SetXAdESForm(TSgXAdESForm value) {
    // The check uses the current version, so set the version before the form. It runs before the
    // assignment, so a form it rejects by throwing is not stored.
    CheckXAdESForm(FXAdESVersion, value);
    FXAdESForm = value;
}

void TVrXAdESSigner::Generate(TSgXAdESForm form) {
    // Stores the form directly, without the check in SetXAdESForm; the caller has to pass one that
    // suits the version.
    FXAdESForm = form;
    Generate();
}

void TVrXAdESSigner::Generate() {
    FQualifyingPropertiesReferences.Clear();
    // Every call starts from an empty tree. Pointers into the previous one are invalid afterwards,
    // and changes made to it by hand are lost.
    FreeTree();
    FQualifyingProperties = new TVrXMLQualifyingProperties(FXAdESVersion);
    FOwnQualifyingProperties = true;
    FQualifyingProperties->UnsignedProperties()->UnsignedSignatureProperties()->SetXAdESForm(FXAdESForm);
    TVrXMLSignedSignatureProperties* ssp = FQualifyingProperties->SignedProperties()->SignedSignatureProperties();
    // A SigningTime of 0 means not set. The time is then left out, except for XAdES_v1_1_1, which
    // gets the current UTC time.
    if (SigningTime != 0) {
        ssp->SetSignedTimeUTC(SigningTime);
    } else if (FXAdESVersion == XAdES_v1_1_1) {
        ssp->SetSignedTimeUTC(UTCNow());
    }
    // Copies a setting only if its bit is in Included; filling in FSignerRole without setting
    // xipSignerRole has no effect. The target accessor runs in both cases, so the object exists
    // either way.
    auto copyOrClear = [&](TVrXAdESIncludedProperty flag, TVrXMLAdESElement* target, const TVrXMLAdESElement& from) {
        if (Included & flag) {
            target->Assign(from);
        } else {
            target->Clear();
        }
    };
    copyOrClear(xipProductionPlace, ssp->SignatureProductionPlace(), FProductionPlace);
    copyOrClear(xipProductionPlaceV2, ssp->SignatureProductionPlaceV2(), FProductionPlaceV2);
    copyOrClear(xipSignerRole, ssp->SignerRole(), FSignerRole);
    copyOrClear(xipSignerRoleV2, ssp->SignerRoleV2(), FSignerRoleV2);
    TVrXMLSignaturePolicyIdentifier& policy = ssp->SignaturePolicyIdentifier();
    // An explicit policy identifier wins. Without one, the policy is marked as implied for
    // XAdES_v1_1_1 and for the two EPES forms; with XAdES_BES, for instance, the identifier is
    // left as created.
    if (!FPolicyId.IsEmpty()) {
        policy.SetSignaturePolicyImplied(false);
        policy.GetSignaturePolicyId()->Assign(FPolicyId);
    } else if (FXAdESVersion == XAdES_v1_1_1 || FXAdESForm == XAdES_EPES || FXAdESForm == XAdES_E_EPES) {
        policy.SetSignaturePolicyImplied(true);
    }
    ssp->SigningCertificate().Clear();
    // Having no certificate storage is allowed and leaves the certificate list empty. This must
    // stay the last section, since the return skips whatever follows.
    if (FSigningCertificates == nullptr) {
        return;
    }
    for (int32_t i = 0; i < FSigningCertificates->GetCount(); ++i) {
        const TVrXMLCertificate* cert = FSigningCertificates->GetCertificates(i);
        // The form and not the version selects the list: extended forms use the V2 list, which
        // takes no serial number option, while the others honour xoUseHexSerialNumber.
        if (IsExtendedXAdESForm(FXAdESForm)) {
            ssp->SigningCertificateV2().AddCertificate(cert, SigningCertificatesDigestMethod, FXAdESVersion);
        } else {
            ssp->SigningCertificate().AddCertificate(cert, SigningCertificatesDigestMethod,
                                                     (XAdESOptions & xoUseHexSerialNumber) != 0, FXAdESVersion);
        }
    }
}

bool TVrXAdESSigner::AdoptQualifyingProperties(TVrXMLQualifyingPropertiesIntf* properties) {
    // Only a tree of this layer can be adopted. On false nothing has changed and the caller still
    // owns the object; on true this signer will delete it.
    auto* tree = dynamic_cast<TVrXMLQualifyingProperties*>(properties);
    if (tree == nullptr) return false;
    SetQualifyingProperties(tree);
    // Has to follow SetQualifyingProperties, which clears the flag whenever it replaces a tree.
    FOwnQualifyingProperties = true;
    SetXAdESVersion(tree->XAdESVersion());
    return true;
}

int32_t TVrXAdESSigner::TimestampDataObjects(TVrXMLReferenceList* references, TVrXMLCustomFormatter*) {
    FReferences = references;
    // Reports the unsupported result only if timestamps were asked for and failures count.
    // Otherwise it returns 0 with no timestamp added.
    if (AllDataObjectsTSPClientCount > 0 && !IgnoreTimestampFailure) {
        return kXAdESNotSupportedResult;
    }
    return 0;
}

bool TVrXAdESSigner::IsCompatibilityMode() {
    // Validation data are never added by this library, so a tree it built never holds any.
    return false;
}

int32_t TVrXAdESSigner::AddCounterSignature(TVrXMLCustomFormatter*) { return kXAdESNotSupportedResult; }
int32_t TVrXAdESSigner::AddSignatureTimestamp(TVrXMLCustomFormatter*) { return kXAdESNotSupportedResult; }
int32_t TVrXAdESSigner::AddRefsOnlyTimestamp(TVrXMLCustomFormatter*) { return kXAdESNotSupportedResult; }
int32_t TVrXAdESSigner::AddSigAndRefsTimestamp(TVrXMLCustomFormatter*) { return kXAdESNotSupportedResult; }
int32_t TVrXAdESSigner::AddArchiveTimestamp(TVrXMLCustomFormatter*) { return kXAdESNotSupportedResult; }
int32_t TVrXAdESSigner::AddValidationDataRefs(TVrXMLCustomFormatter*) { return kXAdESNotSupportedResult; }
int32_t TVrXAdESSigner::AddValidationDataValues(TVrXMLCustomFormatter*) { return kXAdESNotSupportedResult; }

int32_t TVrXAdESSigner::AddUnsignedObjects(TVrXMLDOMElement* signedInfo, TVrXMLDOMElement* signatureValue,
                                           TVrXMLKeyInfo* keyInfo, TVrXMLReferenceList* references,
                                           TVrXMLObjectList* objects, TVrXMLCustomFormatter* formatter) {
    FSignedInfoElement = signedInfo;
    FSignatureValueElement = signatureValue;
    FKeyInfo = keyInfo;
    FReferences = references;
    FObjects = objects;
    // The form is read once at the start, so the choice of steps below stays the same even if a
    // step changes FXAdESForm.
    const TSgXAdESForm entryForm = FXAdESForm;
    // A tree without an XML element has not been written into a document yet, so there is nowhere
    // to add unsigned properties. This is why the call must come after the signature is
    // calculated.
    if (FQualifyingProperties == nullptr || FQualifyingProperties->XMLElement() == nullptr) {
        throw EVrXMLAdESError(kXAdESErrNotCalculated,
                              u"QualifyingProperties object not found (or signature is not calculated).");
    }
    const bool compatibility = IsCompatibilityMode();
    // A non-zero result ends the run only when timestamp failures are not ignored.
    // Counter-signatures go through the same test.
    auto failed = [&](int32_t rc) {
        return rc != 0 && !IgnoreTimestampFailure;
    };
    for (int32_t i = 0; i < CounterSignatureCount; ++i) {
        if (const int32_t rc = AddCounterSignature(formatter); failed(rc)) return rc;
    }
    if (HasTimestampClient) {
        if (const int32_t rc = AddSignatureTimestamp(formatter); failed(rc)) return rc;
    }
    if (compatibility) {
        return 0;
    }
    if (XAdESFormGreaterOrEqual(entryForm, XAdES_C)) {
        // Validation steps follow another rule than timestamps: a failure throws and is governed
        // by IgnoreChainValidationErrors. With XAdES_C and no timestamp client, this is the only
        // step besides counter-signatures that runs.
        if (const int32_t rc = AddValidationDataRefs(formatter); rc != 0) {
            if (!IgnoreChainValidationErrors) {
                throw EVrXMLAdESError(kXAdESErrIncomplete, u"Collected validation information is not complete");
            }
        }
    }
    if (XAdESFormGreaterOrEqual(entryForm, XAdES_X) && HasTimestampClient) {
        if (const int32_t rc = AddSigAndRefsTimestamp(formatter); failed(rc)) return rc;
        if (const int32_t rc = AddRefsOnlyTimestamp(formatter); failed(rc)) return rc;
    }
    if (XAdESFormGreaterOrEqual(entryForm, XAdES_X_L)) {
        if (const int32_t rc = AddValidationDataValues(formatter); rc != 0 && !IgnoreChainValidationErrors) {
            throw EVrXMLAdESError(kXAdESErrIncomplete, u"Collected validation information is not complete");
        }
    }
    // Compares for the two archive forms exactly, where the earlier steps use an ordering. The
    // archive timestamp comes last because it covers what the steps before it have added.
    if ((entryForm == XAdES_A || entryForm == XAdES_E_A) && HasTimestampClient) {
        if (const int32_t rc = AddArchiveTimestamp(formatter); failed(rc)) return rc;
    }
    return 0;
}

}  // namespace vr
