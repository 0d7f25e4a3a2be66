// RSA operation object: identifiers and options, the context property list, the provider steps.
#include "signing/crypto/publickey/rsa_public_key_crypto.h"

#include <algorithm>
#include <memory>

#include "signing/crypto/formats/algorithm_identifier.h"
#include "signing/crypto/names/rdn.h"
#include "signing/crypto/publickey/rsa_key_material.h"
#include "signing/crypto/frontend/symmetric_crypto.h"
#include "signing/crypto/provider/provider_props.h"
#include "signing/foundation/asn1/oids.h"
#include "signing/foundation/text/string_utils.h"

namespace vr {

namespace {
const char16_t* kUnsupportedOperation = u"Unsupported operation";
// Thrown both for a key of the wrong type or no key, and for an RSA key that lacks the half an
// operation needs.
const char16_t* kBadKeyMaterial = u"Bad key material";
const char16_t* kOnlyDetached = u"Only detached signatures are supported";
const char16_t* kInputTooLong = u"Input is too long";
const char16_t* kInvalidAlgId = u"Invalid algorithm identifier";
const char16_t* kUnsupportedKeyMaterial = u"Unsupported key material";

// The values of the "alg-scheme" context property.
const ByteArray& SchemePKCS1() {
    // Built on the first call and kept until the program ends, so the reference stays valid.
    // SetCryptoType and AdjustContextProps share these values, so a running context and a new one
    // get the same bytes.
    static const ByteArray v{'p', 'k', 'c', 's', '#', '1'};
    return v;
}
const ByteArray& SchemeOAEP() {
    static const ByteArray v{'o', 'a', 'e', 'p'};
    return v;
}
const ByteArray& SchemePSS() {
    static const ByteArray v{'p', 's', 's'};
    return v;
}

// Writes one byte per UTF-16 unit. LabelText reverses this for units up to 0xFF: U+00E9 becomes
// the byte E9 and reads back as U+00E9.
ByteArray LabelBytes(const String& s) {
    ByteArray out;
    out.reserve(s.size());
    for (char16_t c : s) {
        out.push_back(static_cast<uint8_t>(c));
    }
    return out;
}

// Each byte is unsigned and widens to one UTF-16 unit, so no character decoding takes place.
String LabelText(const ByteArray& b) { return String(b.begin(), b.end()); }

// Has to be kept in step with the table in IsPKCS1OID. It accepts every number listed there, plus
// 0 and 33.
bool IsPKCS1SigConstant(int32_t a) {
    return (a >= 0 && a <= 3) || (a >= 7 && a <= 10) || a == 13 || a == 33 || (a >= 48 && a <= 51) ||
           (a >= 62 && a <= 69);
}

// Signature identifiers of the PKCS#1 scheme, besides rsaEncryption.
bool IsPKCS1OID(const ByteArray& oid) {
    static const int32_t sigs[] = {1, 2, 3, 7, 8, 9, 10, 13, 48, 49, 50, 51, 62, 63, 64, 65, 66, 67, 68, 69};
    if (CompareContent(oid, GetOIDByPKAlgorithm(CERT_ALG_RSA_ENCRYPTION))) {
        return true;
    }
    for (int32_t s : sigs) {
        const ByteArray known = GetOIDBySigAlgorithm(s);
        // A number without a known OID is skipped, so that an empty identifier cannot match it.
        if (!known.empty() && CompareContent(oid, known)) {
            return true;
        }
    }
    // Identifiers accepted by value, whether or not the lookups above produce them. The dotted
    // strings are parsed once, on the first call that gets this far.
    static const ByteArray extra[] = {StrToOID(u"1.3.14.3.2.29"), StrToOID(u"1.3.36.3.4.3.2.2"),
                                      StrToOID(u"1.3.36.3.3.1.2"), StrToOID(u"1.2.840.113549.1.1.5"),
                                      StrToOID(u"1.2.840.113549.1.1.2")};
    for (const ByteArray& e : extra) {
        if (CompareContent(oid, e)) {
            return true;
        }
    }
    return false;
}

// The arc 1.2.840.113549.1.1 belongs to PKCS#1, where 10 is id-RSASSA-PSS and 7, used below, is
// id-RSAES-OAEP.
const ByteArray& OIDPSS() {
    static const ByteArray v = StrToOID(u"1.2.840.113549.1.1.10");
    return v;
}
const ByteArray& OIDOAEP() {
    static const ByteArray v = StrToOID(u"1.2.840.113549.1.1.7");
    return v;
}

// The list a step builds; freed also when the step fails.
struct TParamList {
    std::unique_ptr<TVrRelativeDistinguishedName> list = std::make_unique<TVrRelativeDistinguishedName>();
};
}  // namespace

// --- construction -----------------------------------------------------------------------------------

TVrRSAPublicKeyCrypto::TVrRSAPublicKeyCrypto(TVrCustomCryptoProvider* CryptoProvider)
    : TVrRSAPublicKeyCrypto(GetOIDByPKAlgorithm(CERT_ALG_RSA_ENCRYPTION), nullptr, CryptoProvider) {
    // Without a given algorithm the object starts as rsaEncryption, which means the PKCS#1 scheme
    // with both signing and encryption enabled.
    FHashFuncOID.clear();
}

TVrRSAPublicKeyCrypto::TVrRSAPublicKeyCrypto(const ByteArray& OID, TVrCustomCryptoProvider* CryptoProvider)
    : TVrRSAPublicKeyCrypto(OID, nullptr, CryptoProvider) {}

TVrRSAPublicKeyCrypto::TVrRSAPublicKeyCrypto(int32_t Alg, TVrCustomCryptoProvider* CryptoProvider)
    : TVrRSAPublicKeyCrypto(Alg, nullptr, CryptoProvider) {}

TVrRSAPublicKeyCrypto::TVrRSAPublicKeyCrypto(const ByteArray& OID, TVrCustomCryptoProviderManager* Manager,
                                             TVrCustomCryptoProvider* CryptoProvider)
    : TVrPublicKeyCrypto(Manager, CryptoProvider) {
    // The reset must come first: it clears the two support flags, and InitByOID only ever switches
    // them on. In the other order every operation would be refused as unsupported.
    ResetOptions();
    InitByOID(OID);
}

TVrRSAPublicKeyCrypto::TVrRSAPublicKeyCrypto(int32_t Alg, TVrCustomCryptoProviderManager* Manager,
                                             TVrCustomCryptoProvider* CryptoProvider)
    : TVrPublicKeyCrypto(Manager, CryptoProvider) {
    // Same order as in the OID constructor, for the same reason.
    ResetOptions();
    InitByAlg(Alg);
}

TVrRSAPublicKeyCrypto::TVrRSAPublicKeyCrypto(TVrCustomCryptoProviderManager* Manager,
                                             TVrCustomCryptoProvider* CryptoProvider)
    : TVrRSAPublicKeyCrypto(GetOIDByPKAlgorithm(CERT_ALG_RSA_ENCRYPTION), Manager, CryptoProvider) {
    FHashFuncOID.clear();
}

void TVrRSAPublicKeyCrypto::ResetOptions() {
    FSupportsEncryption = false;
    FSupportsSigning = false;
    FInputIsHash = false;
    FUseAlgorithmPrefix = true;
    FCryptoType = TSgRSAPublicKeyCryptoType::rsapktPKCS1;
    FInputEncoding = TSgPublicKeyCryptoEncoding::pkeBinary;
    FOutputEncoding = TSgPublicKeyCryptoEncoding::pkeBinary;
    FHashFuncOID.clear();
    // Zero in these three numbers stands for "not set"; AdjustContextProps then leaves the
    // property out of the list.
    FSaltSize = 0;
    FMGFAlgorithm = 0;
    FTrailerField = 0;
    FStrLabel.clear();
}

// Derives scheme, permitted operations and hash from the identifier. A PKCS#1 signature identifier
// enables encryption too, while PSS is limited to signing and OAEP to encryption.
void TVrRSAPublicKeyCrypto::InitByOID(const ByteArray& OID) {
    FOID = CloneArray(OID);
    if (IsPKCS1OID(OID)) {
        FCryptoType = TSgRSAPublicKeyCryptoType::rsapktPKCS1;
        FSupportsSigning = true;
        FSupportsEncryption = true;
    } else if (CompareContent(OID, OIDPSS())) {
        FCryptoType = TSgRSAPublicKeyCryptoType::rsapktPSS;
        FSupportsSigning = true;
    } else if (CompareContent(OID, OIDOAEP())) {
        FCryptoType = TSgRSAPublicKeyCryptoType::rsapktOAEP;
        FSupportsEncryption = true;
    } else {
        // Called from a constructor, this means that no object comes into being for an unknown
        // identifier.
        throw EVrPublicKeyCryptoError(0, u"Unsupported algorithm: %s", OIDToStr(OID));
    }
    // The hash comes from the signature algorithm the OID stands for. AdjustContextProps later
    // passes it to the provider as an OID.
    FHashAlg = GetHashAlgorithmBySigAlgorithm(GetAlgorithmByOID(OID, false));
}

void TVrRSAPublicKeyCrypto::InitByAlg(int32_t Alg) {
    // An empty FOID doubles as the "not recognised" mark that is tested after the branches.
    FOID.clear();
    if (IsPKCS1SigConstant(Alg)) {
        FCryptoType = TSgRSAPublicKeyCryptoType::rsapktPKCS1;
        FSupportsSigning = true;
        FSupportsEncryption = true;
        // The number may denote a public-key algorithm or a signature algorithm, so the second
        // table is consulted when the first has no entry.
        FOID = GetOIDByPKAlgorithm(Alg);
        if (FOID.empty()) {
            FOID = GetOIDBySigAlgorithm(Alg);
        }
    } else if (Alg == CERT_ALG_RSA_PSS) {
        FCryptoType = TSgRSAPublicKeyCryptoType::rsapktPSS;
        FSupportsSigning = true;
        FOID = CloneArray(OIDPSS());
    } else if (Alg == CERT_ALG_RSA_OAEP) {
        FCryptoType = TSgRSAPublicKeyCryptoType::rsapktOAEP;
        FSupportsEncryption = true;
        FOID = CloneArray(OIDOAEP());
    }
    // Catches both a number that no branch accepted and one that was accepted but has no OID in
    // either table.
    if (FOID.empty()) {
        throw EVrPublicKeyCryptoError(0, u"Unsupported algorithm: %d", Alg);
    }
    FHashAlg = GetHashAlgorithmBySigAlgorithm(Alg);
}

bool TVrRSAPublicKeyCrypto::IsAlgorithmSupported(int32_t Alg) {
    return (Alg >= 0 && Alg <= 3) || (Alg >= 7 && Alg <= 12) || (Alg >= 48 && Alg <= 51) || (Alg >= 62 && Alg <= 69) ||
           Alg == ALG_PK_RSA;
}

// Makes the same three tests as InitByOID, so an identifier accepted here is also accepted by the
// OID constructor.
bool TVrRSAPublicKeyCrypto::IsAlgorithmSupported(const ByteArray& OID) {
    return IsPKCS1OID(OID) || CompareContent(OID, OIDPSS()) || CompareContent(OID, OIDOAEP());
}

// Lets code that holds only this record ask about support and create objects without naming the
// class. The lambdas pick one overload each, and their order must follow the member order of
// TVrPublicKeyCryptoClass.
const TVrPublicKeyCryptoClass& TVrRSAPublicKeyCrypto::ClassRef() {
    static const TVrPublicKeyCryptoClass ref{
        [](int32_t Alg) { return TVrRSAPublicKeyCrypto::IsAlgorithmSupported(Alg); },
        [](const ByteArray& OID) { return TVrRSAPublicKeyCrypto::IsAlgorithmSupported(OID); },
        [](const ByteArray& OID, TVrCustomCryptoProviderManager* Manager,
           TVrCustomCryptoProvider* Prov) -> std::unique_ptr<TVrPublicKeyCrypto> {
            return std::make_unique<TVrRSAPublicKeyCrypto>(OID, Manager, Prov);
        },
        [](int32_t Alg, TVrCustomCryptoProviderManager* Manager,
           TVrCustomCryptoProvider* Prov) -> std::unique_ptr<TVrPublicKeyCrypto> {
            return std::make_unique<TVrRSAPublicKeyCrypto>(Alg, Manager, Prov);
        },
        [] { return TVrRSAPublicKeyCrypto::GetName(); },
    };
    return ref;
}

// --- options ----------------------------------------------------------------------------------------

bool TVrRSAPublicKeyCrypto::IsRSAKeyMaterial() const {
    // A dynamic_cast of a null pointer gives null, so this is also false when no key is set. The
    // Init methods rely on that before they dereference FKeyMaterial.
    return dynamic_cast<TVrRSAKeyMaterial*>(FKeyMaterial) != nullptr;
}

void TVrRSAPublicKeyCrypto::SetKeyMaterial(TVrPublicKeyMaterial* Value) {
    // While an operation is running the call is dropped without an error, so a caller that must
    // know has to read the value back. The other setters here follow the same rule.
    if (FBusy.load()) {
        return;
    }
    // Null fails this cast as well, so a key cannot be removed through this setter. The old key
    // stays in place when the exception is thrown.
    if (!dynamic_cast<TVrRSAKeyMaterial*>(Value)) {
        throw EVrPublicKeyCryptoError(kBadKeyMaterial);
    }
    FKeyMaterial = Value;
}

void TVrRSAPublicKeyCrypto::SetCryptoType(TSgRSAPublicKeyCryptoType Value) {
    if (FBusy.load()) {
        return;
    }
    FCryptoType = Value;
    // Both flags are raised and then one is lowered, so switching from PSS to PKCS#1 gives
    // encryption back. PKCS#1 and SSL3 keep both.
    FSupportsSigning = true;
    FSupportsEncryption = true;
    if (Value == TSgRSAPublicKeyCryptoType::rsapktPSS) {
        FSupportsEncryption = false;
    } else if (Value == TSgRSAPublicKeyCryptoType::rsapktOAEP) {
        FSupportsSigning = false;
    }
    // Without a context the field alone is enough, since AdjustContextProps reads it when the next
    // operation starts. An existing context has been given its list already and must be told
    // directly.
    if (!FContext) {
        return;
    }
    switch (Value) {
    case TSgRSAPublicKeyCryptoType::rsapktSSL3:
        // SSL3 is signalled through the hash property instead of a scheme value, as in
        // AdjustContextProps.
        FContext->SetContextProp(CTXPROP_HASH_ALGORITHM, OID_ID_SSL_HASH);
        break;
    case TSgRSAPublicKeyCryptoType::rsapktPKCS1: FContext->SetContextProp(CTXPROP_ALG_SCHEME, SchemePKCS1()); break;
    case TSgRSAPublicKeyCryptoType::rsapktOAEP: FContext->SetContextProp(CTXPROP_ALG_SCHEME, SchemeOAEP()); break;
    case TSgRSAPublicKeyCryptoType::rsapktPSS: FContext->SetContextProp(CTXPROP_ALG_SCHEME, SchemePSS()); break;
    }
}

void TVrRSAPublicKeyCrypto::SetUseAlgorithmPrefix(bool Value) {
    if (FBusy.load()) {
        return;
    }
    FUseAlgorithmPrefix = Value;
    // The field serves the next context and the property the present one; setting just one of them
    // would let the two drift apart.
    if (FContext) {
        FContext->SetContextProp(CTXPROP_USE_ALGORITHM_PREFIX, GetBufferFromBool(Value));
    }
}

void TVrRSAPublicKeyCrypto::SetHashFuncOID(const ByteArray& Value) {
    if (FBusy.load()) {
        return;
    }
    // A private copy is stored, and that same copy goes to the context.
    FHashFuncOID = CloneArray(Value);
    if (FContext) {
        FContext->SetContextProp(CTXPROP_HASH_FUNC_OID, FHashFuncOID);
    }
}

void TVrRSAPublicKeyCrypto::SetSaltSize(int32_t Value) {
    if (FBusy.load()) {
        return;
    }
    FSaltSize = Value;
    if (FContext) {
        FContext->SetContextProp(CTXPROP_SALT_SIZE, GetBufferFromInteger(Value));
    }
}

void TVrRSAPublicKeyCrypto::SetTrailerField(int32_t Value) {
    if (FBusy.load()) {
        return;
    }
    FTrailerField = Value;
    if (FContext) {
        FContext->SetContextProp(CTXPROP_TRAILER_FIELD, GetBufferFromInteger(Value));
    }
}

void TVrRSAPublicKeyCrypto::SetMGFAlgorithm(int32_t Value) {
    if (FBusy.load()) {
        return;
    }
    FMGFAlgorithm = Value;
    if (FContext) {
        // The context property holds an OID, not the constant; GetMGFAlgorithm translates it back.
        FContext->SetContextProp(CTXPROP_MGF_ALGORITHM, GetOIDByAlgorithm(Value));
    }
}

void TVrRSAPublicKeyCrypto::SetStrLabel(const String& Value) {
    if (FBusy.load()) {
        return;
    }
    FStrLabel = Value;
    if (FContext) {
        // The label travels as raw bytes, which GetStrLabel turns back into text with LabelText.
        FContext->SetContextProp(CTXPROP_STR_LABEL, LabelBytes(Value));
    }
}

int32_t TVrRSAPublicKeyCrypto::GetSaltSize() {
    // An idle context is asked for its current value, and the answer refreshes the field. While
    // busy, or without a context, the last known value is returned. The other getters here work
    // the same way.
    if (FContext && !FBusy.load()) {
        // The cached value is handed in as the fallback for a property that yields no integer.
        FSaltSize = GetIntegerPropFromBuffer(FContext->GetContextProp(CTXPROP_SALT_SIZE, {}), FSaltSize);
    }
    return FSaltSize;
}

int32_t TVrRSAPublicKeyCrypto::GetTrailerField() {
    if (FContext && !FBusy.load()) {
        FTrailerField = GetIntegerPropFromBuffer(FContext->GetContextProp(CTXPROP_TRAILER_FIELD, {}), FTrailerField);
    }
    return FTrailerField;
}

int32_t TVrRSAPublicKeyCrypto::GetMGFAlgorithm() {
    if (FContext && !FBusy.load()) {
        // Reverses the translation to an OID made in SetMGFAlgorithm, so callers deal only in
        // algorithm constants.
        FMGFAlgorithm = GetAlgorithmByOID(FContext->GetContextProp(CTXPROP_MGF_ALGORITHM, {}), false);
    }
    return FMGFAlgorithm;
}

String TVrRSAPublicKeyCrypto::GetStrLabel() {
    if (FContext && !FBusy.load()) {
        FStrLabel = LabelText(FContext->GetContextProp(CTXPROP_STR_LABEL, {}));
    }
    return FStrLabel;
}

// Goes through the setters, so a context that already exists is updated along with the fields. The
// concrete type of the identifier decides which options are copied; a null pointer fails all three
// casts and ends in the exception.
void TVrRSAPublicKeyCrypto::LoadParameters(TVrAlgorithmIdentifier* AlgorithmIdentifier) {
    if (auto* oaep = dynamic_cast<TVrRSAOAEPAlgorithmIdentifier*>(AlgorithmIdentifier)) {
        SetHashAlgorithm(oaep->FHashAlgorithm);
        SetStrLabel(oaep->FStrLabel);
        SetMGFAlgorithm(oaep->FMGF);
    } else if (auto* pss = dynamic_cast<TVrRSAPSSAlgorithmIdentifier*>(AlgorithmIdentifier)) {
        // PSS carries a salt length and a trailer but no label; OAEP above has the label and
        // neither of those.
        SetHashAlgorithm(pss->FHashAlgorithm);
        SetSaltSize(pss->FSaltSize);
        SetTrailerField(pss->FTrailerField);
        SetMGFAlgorithm(pss->FMGF);
    } else if (auto* rsa = dynamic_cast<TVrRSAAlgorithmIdentifier*>(AlgorithmIdentifier)) {
        SetHashAlgorithm(rsa->FHashAlgorithm);
    } else {
        throw EVrPublicKeyCryptoError(kInvalidAlgId);
    }
}

// The reverse of LoadParameters. It reads through the getters, so values held by an idle context
// take precedence over the cached fields.
void TVrRSAPublicKeyCrypto::SaveParameters(TVrAlgorithmIdentifier* AlgorithmIdentifier) {
    if (auto* oaep = dynamic_cast<TVrRSAOAEPAlgorithmIdentifier*>(AlgorithmIdentifier)) {
        oaep->FHashAlgorithm = GetHashAlgorithm();
        oaep->FStrLabel = GetStrLabel();
        oaep->FMGF = GetMGFAlgorithm();
    } else if (auto* pss = dynamic_cast<TVrRSAPSSAlgorithmIdentifier*>(AlgorithmIdentifier)) {
        pss->FHashAlgorithm = GetHashAlgorithm();
        pss->FSaltSize = GetSaltSize();
        pss->FTrailerField = GetTrailerField();
        pss->FMGF = GetMGFAlgorithm();
    } else if (auto* rsa = dynamic_cast<TVrRSAAlgorithmIdentifier*>(AlgorithmIdentifier)) {
        rsa->SetHashAlgorithm(GetHashAlgorithm());
    } else {
        throw EVrPublicKeyCryptoError(kInvalidAlgId);
    }
}

// --- the property list and the steps ----------------------------------------------------------------

void TVrRSAPublicKeyCrypto::AdjustContextProps(TVrRelativeDistinguishedName* Params) {
    // The base class adds its entries first and the RSA ones follow in the same list.
    TVrPublicKeyCrypto::AdjustContextProps(Params);
    Params->Add(CTXPROP_USE_ALGORITHM_PREFIX, GetBufferFromBool(FUseAlgorithmPrefix));
    Params->Add(CTXPROP_HASH_FUNC_OID, FHashFuncOID);
    // For SSL3 the hash entry alone marks the scheme, so the method returns before the usual hash
    // and a scheme value are added.
    if (FCryptoType == TSgRSAPublicKeyCryptoType::rsapktSSL3) {
        Params->Add(CTXPROP_HASH_ALGORITHM, OID_ID_SSL_HASH);
        return;
    }
    Params->Add(CTXPROP_HASH_ALGORITHM, GetOIDByHashAlgorithm(FHashAlg));
    switch (FCryptoType) {
    case TSgRSAPublicKeyCryptoType::rsapktOAEP: Params->Add(CTXPROP_ALG_SCHEME, SchemeOAEP()); break;
    case TSgRSAPublicKeyCryptoType::rsapktPSS:
        Params->Add(CTXPROP_ALG_SCHEME, SchemePSS());
        // Only options that were set are sent. With a salt of 32 and the other two at zero, the
        // list gains the salt entry and nothing for trailer or mask function.
        if (FSaltSize != 0) {
            Params->Add(CTXPROP_SALT_SIZE, GetBufferFromInteger(FSaltSize));
        }
        if (FTrailerField != 0) {
            Params->Add(CTXPROP_TRAILER_FIELD, GetBufferFromInteger(FTrailerField));
        }
        if (FMGFAlgorithm != 0) {
            Params->Add(CTXPROP_MGF_ALGORITHM, GetOIDByAlgorithm(FMGFAlgorithm));
        }
        break;
    // Only PKCS#1 arrives here, because SSL3 returned earlier and the other two schemes have their
    // own cases.
    default: Params->Add(CTXPROP_ALG_SCHEME, SchemePKCS1()); break;
    }
}

// The common start of all four operations. The Init methods do their checks before calling it, so
// a refused call leaves the spool and an earlier context untouched. The callback makes the one
// provider call that differs between them.
template <class Create>
void TVrRSAPublicKeyCrypto::StartContext(TSgPublicKeyOperation Operation, Create create) {
    // Output is gathered in the spool until the Final step, so bytes left from an earlier
    // operation would otherwise come out ahead of the new result.
    FSpool.clear();
    // A context left by a failed Final step goes back to its provider before a new one is taken.
    ReleaseContext();
    TParamList params;
    AdjustContextProps(params.list.get());
    // The provider is chosen with the finished property list, so the scheme and options can count
    // in the choice. The list therefore has to be filled before this call.
    TVrCustomCryptoProvider* prov = GetSuitableCryptoProvider(Operation, ALG_PK_RSA, params.list.get());
    FContext = create(prov, params.list.get());
}

void TVrRSAPublicKeyCrypto::SignInit(bool Detached) {
    if (!FSupportsSigning) {
        throw EVrPublicKeyCryptoError(kUnsupportedOperation);
    }
    // The type test comes first because it also covers a missing key; only then may FKeyMaterial
    // be dereferenced. Signing needs the secret half.
    if (!IsRSAKeyMaterial() || !FKeyMaterial->SecretKey()) {
        throw EVrPublicKeyCryptoError(kBadKeyMaterial);
    }
    if (!Detached) {
        throw EVrPublicKeyCryptoError(kOnlyDetached);
    }
    // The callback runs inside StartContext, so capturing by reference is enough. The fixed true
    // passed to the provider agrees with the detached check above.
    StartContext(TSgPublicKeyOperation::pkoSignDetached, [&](TVrCustomCryptoProvider* prov, auto* list) {
        return prov->SignInit(ALG_PK_RSA, FKeyMaterial->ProviderKey(), true, list);
    });
}

void TVrRSAPublicKeyCrypto::EncryptInit() {
    // Unlike DecryptInit this does not ask for a secret key, since RSA encrypts with the public
    // values.
    if (!IsRSAKeyMaterial()) {
        throw EVrPublicKeyCryptoError(kBadKeyMaterial);
    }
    if (!FSupportsEncryption) {
        throw EVrPublicKeyCryptoError(kUnsupportedOperation);
    }
    StartContext(TSgPublicKeyOperation::pkoEncrypt, [&](TVrCustomCryptoProvider* prov, auto* list) {
        return prov->EncryptInit(ALG_PK_RSA, 0, FKeyMaterial->ProviderKey(), list);
    });
}

void TVrRSAPublicKeyCrypto::DecryptInit() {
    if (!FSupportsEncryption) {
        throw EVrPublicKeyCryptoError(kUnsupportedOperation);
    }
    // Decryption uses the private exponent, so a key with only its public half is refused here,
    // before a provider is involved.
    if (!IsRSAKeyMaterial() || !FKeyMaterial->SecretKey()) {
        throw EVrPublicKeyCryptoError(kBadKeyMaterial);
    }
    StartContext(TSgPublicKeyOperation::pkoDecrypt, [&](TVrCustomCryptoProvider* prov, auto* list) {
        return prov->DecryptInit(ALG_PK_RSA, 0, FKeyMaterial->ProviderKey(), list);
    });
}

// The signature is needed at the start and goes straight to the provider; the data it covers
// follows through VerifyUpdate. The unnamed flag is ignored, as verification is always requested
// as detached.
void TVrRSAPublicKeyCrypto::VerifyInit(bool, const void* Signature, int32_t SigSize) {
    if (!IsRSAKeyMaterial() || !FKeyMaterial->PublicKey()) {
        throw EVrPublicKeyCryptoError(kBadKeyMaterial);
    }
    if (!FSupportsSigning) {
        throw EVrPublicKeyCryptoError(kUnsupportedOperation);
    }
    StartContext(TSgPublicKeyOperation::pkoVerifyDetached, [&](TVrCustomCryptoProvider* prov, auto* list) {
        return prov->VerifyInit(ALG_PK_RSA, FKeyMaterial->ProviderKey(), Signature, SigSize, list);
    });
}

// Each provider step is called twice, first with a null output to learn the size and then with
// room to write. FContext is used unchecked, so an Init method must have succeeded before.
void TVrRSAPublicKeyCrypto::RunUpdate(TStep Step, const void* Buffer, int32_t Size) {
    TVrCustomCryptoProvider* prov = FContext->CryptoProvider();
    int32_t needed = 0;
    (prov->*Step)(FContext, Buffer, Size, nullptr, needed, nullptr, {}, nullptr);
    // New output goes behind what earlier updates left. With 100 bytes spooled and 128 needed, the
    // spool grows to 229 and, if 128 are written, is cut back to 228.
    const size_t start = FSpool.size();
    needed = std::max(needed, 0);
    // One spare byte keeps the output pointer non-nil: a nil pointer would only ask for the size again.
    FSpool.resize(start + static_cast<size_t>(needed) + 1);
    int32_t written = needed;
    (prov->*Step)(FContext, Buffer, Size, FSpool.data() + start, written, nullptr, {}, nullptr);
    // The clamp drops the spare byte and keeps an odd count from the provider from cutting into
    // earlier output or exceeding what was asked for.
    FSpool.resize(start + static_cast<size_t>(std::clamp(written, 0, needed)));
}

// Ends a sign, encrypt or decrypt run with the same two-call pattern as RunUpdate. The provider's
// last bytes join the spool, which is then written out as a whole.
void TVrRSAPublicKeyCrypto::RunFinal(TFinal Final) {
    TVrCustomCryptoProvider* prov = FContext->CryptoProvider();
    const TSgProgressFunc progress = FinalProgressFunc();
    int32_t needed = 0;
    (prov->*Final)(FContext, nullptr, needed, nullptr, progress, nullptr);
    const size_t start = FSpool.size();
    needed = std::max(needed, 0);
    // The extra byte has the same purpose as in RunUpdate: even when no output is needed, the
    // second call gets a real pointer and does the work.
    FSpool.resize(start + static_cast<size_t>(needed) + 1);
    int32_t written = needed;
    (prov->*Final)(FContext, FSpool.data() + start, written, nullptr, progress, nullptr);
    FSpool.resize(start + static_cast<size_t>(std::clamp(written, 0, needed)));
    // The only place where the spool reaches the output, so the caller sees nothing before the
    // Final step has succeeded.
    WriteToOutput(FSpool.data(), static_cast<int32_t>(FSpool.size()));
    // Comes last, so an exception from the steps above leaves the context in place for the next
    // StartContext to release.
    ReleaseContext();
}

// The four Update methods differ only in the provider method they pass. The member pointer type
// TStep fixes the signature all of them must share.
void TVrRSAPublicKeyCrypto::SignUpdate(const void* Buffer, int32_t Size) {
    RunUpdate(&TVrCustomCryptoProvider::SignUpdate, Buffer, Size);
}
void TVrRSAPublicKeyCrypto::EncryptUpdate(const void* Buffer, int32_t Size) {
    RunUpdate(&TVrCustomCryptoProvider::EncryptUpdate, Buffer, Size);
}
void TVrRSAPublicKeyCrypto::DecryptUpdate(const void* Buffer, int32_t Size) {
    RunUpdate(&TVrCustomCryptoProvider::DecryptUpdate, Buffer, Size);
}
void TVrRSAPublicKeyCrypto::VerifyUpdate(const void* Buffer, int32_t Size) {
    RunUpdate(&TVrCustomCryptoProvider::VerifyUpdate, Buffer, Size);
}
// Verification has its own Final method below, since RunFinal neither keeps a result code nor
// leaves the output alone.
void TVrRSAPublicKeyCrypto::SignFinal() { RunFinal(&TVrCustomCryptoProvider::SignFinal); }
void TVrRSAPublicKeyCrypto::EncryptFinal() { RunFinal(&TVrCustomCryptoProvider::EncryptFinal); }
void TVrRSAPublicKeyCrypto::DecryptFinal() { RunFinal(&TVrCustomCryptoProvider::DecryptFinal); }

TSgPublicKeyVerificationResult TVrRSAPublicKeyCrypto::VerifyFinal() {
    TVrCustomCryptoProvider* prov = FContext->CryptoProvider();
    const TSgProgressFunc progress = FinalProgressFunc();
    int32_t needed = 0;
    // This first call only asks for the size, so its return code is not looked at; the verdict
    // comes from the second.
    prov->VerifyFinal(FContext, nullptr, needed, nullptr, progress, nullptr);
    const size_t start = FSpool.size();
    needed = std::max(needed, 0);
    FSpool.resize(start + static_cast<size_t>(needed) + 1);
    int32_t written = needed;
    const int32_t code = prov->VerifyFinal(FContext, FSpool.data() + start, written, nullptr, progress, nullptr);
    FSpool.resize(start + static_cast<size_t>(std::clamp(written, 0, needed)));
    // The code is already in a local variable, so the context can go before the result is
    // translated. The spooled bytes are not written to the output here.
    ReleaseContext();
    switch (code) {
    case VERIFY_VALID: return TSgPublicKeyVerificationResult::pkvrSuccess;
    case VERIFY_INVALID: return TSgPublicKeyVerificationResult::pkvrInvalidSignature;
    case VERIFY_KEY_NOT_FOUND: return TSgPublicKeyVerificationResult::pkvrKeyNotFound;
    // A code outside the three known ones counts as a failure, so an unexpected answer can never
    // pass as a valid signature.
    default: return TSgPublicKeyVerificationResult::pkvrFailure;
    }
}

// Gives the size from the key alone, as an RSA result is as long as the modulus. The data pointer
// is not used, and InSize serves only the limit checks.
int32_t TVrRSAPublicKeyCrypto::EstimateOutputSize(const void*, int32_t InSize, TSgPublicKeyOperation Operation) {
    using Op = TSgPublicKeyOperation;
    // Attached signing and verifying are refused for PKCS#1 and PSS before the key is looked at,
    // so this error wins over a missing key.
    if ((Operation == Op::pkoSign || Operation == Op::pkoVerify) &&
        (FCryptoType == TSgRSAPublicKeyCryptoType::rsapktPKCS1 ||
         FCryptoType == TSgRSAPublicKeyCryptoType::rsapktPSS)) {
        throw EVrPublicKeyCryptoError(kOnlyDetached);
    }
    if (!IsRSAKeyMaterial()) {
        throw EVrPublicKeyCryptoError(kBadKeyMaterial);
    }
    const int32_t bits = FKeyMaterial->Bits();
    // The input may not be longer than the modulus: with 2048 bits, 256 bytes pass and 257 are
    // refused. Padding is not taken into account at this point.
    if ((Operation == Op::pkoEncrypt || Operation == Op::pkoDecrypt) && bits / 8 < InSize) {
        throw EVrPublicKeyCryptoError(kInputTooLong);
    }
    // PKCS#1 v1.5 padding takes at least 11 bytes, so a 2048-bit key leaves room for 245 bytes of
    // hash input.
    if (Operation == Op::pkoSign && FInputIsHash && bits / 8 - 11 < InSize) {
        throw EVrPublicKeyCryptoError(kInputTooLong);
    }
    // Rounds up to whole bytes: 2048 bits give 256, and 1025 bits give 129.
    return (bits + 7) / 8;
}

// Unwraps a symmetric key in a single provider call, without FContext or the spool, so it needs no
// Init step. The caller receives a newly allocated object and must delete it.
TVrKeyMaterial* TVrRSAPublicKeyCrypto::DecryptKey(const void* EncKey, int32_t EncKeySize, const ByteArray& EncKeyAlgOID,
                                                  const ByteArray& EncKeyAlgParams) {
    TVrCustomCryptoProvider* prov =
        GetSuitableCryptoProvider(TSgPublicKeyOperation::pkoDecryptKey, ALG_PK_RSA, nullptr);
    // Without key material a null key and an empty OID are passed on, and the provider's answer
    // decides the outcome.
    TVrCustomCryptoKey* key = FKeyMaterial ? FKeyMaterial->ProviderKey() : nullptr;
    const ByteArray keyOID = key ? GetOIDByAlgorithm(key->Algorithm()) : ByteArray{};
    TVrCustomCryptoKey* result =
        prov->DecryptKey(EncKey, EncKeySize, EncKeyAlgOID, EncKeyAlgParams, key, keyOID, {}, nullptr, {}, nullptr);
    // A null result is mapped to the unknown class, so one test below covers both a failed unwrap
    // and a key of the wrong kind.
    const int32_t cls = result ? prov->GetAlgorithmClass(result->Algorithm()) : CRYPTO_CLASS_UNKNOWN;
    if (cls != CRYPTO_CLASS_BLOCK && cls != CRYPTO_CLASS_STREAM) {
        if (result) {
            // Nobody else holds the key yet, so it has to go back to its own provider before the
            // exception leaves, or it would leak.
            result->CryptoProvider()->ReleaseKey(result);
        }
        throw EVrPublicKeyCryptoError(kUnsupportedKeyMaterial);
    }
    // The key is passed along with the provider it belongs to, which need not be the one chosen
    // above.
    return new TVrSymmetricKeyMaterial(result, result->CryptoProvider());
}

}  // namespace vr
