// Symmetric key material, cipher front end, subclasses and factory.
#include "signing/crypto/frontend/symmetric_crypto.h"

#include <vector>

#include "signing/crypto/names/rdn.h"
#include "signing/crypto/frontend/hash_function.h"
#include "signing/crypto/provider/provider_props.h"
#include "signing/foundation/asn1/oids.h"
#include "signing/foundation/bigint/random.h"
#include "signing/foundation/core/streams.h"
#include "signing/foundation/text/string_utils.h"
#include "signing/foundation/text/unicode.h"

namespace vr {

using SgSymmetricCrypto::EVrSymmetricCryptoError;
using FMode_ = TSgSymmetricCryptoMode;

namespace {

const char16_t* kKeyMaterialNotSet = u"Key material is not set";
const char16_t* kOutputBufferTooSmall = u"Output buffer too small";
const char16_t* kInterrupted = u"Interrupted by user";
const char16_t* kInvalidMode = u"Invalid cipher mode of operation";
const char16_t* kInternalException = u"Internal exception";
const char16_t* kInvalidBlockSize = u"Invalid input block size";
const char16_t* kInvalidKeyFormat = u"Invalid key format";
const char16_t* kDecryptionFailed = u"Decryption failed";
constexpr int32_t kStep = 0x10000;
constexpr int32_t kStreamChunk = 0x4000;

}  // namespace

// ----- numbering -------------------------------------------------------------------------------------

int32_t ConvertSymmetricCryptoMode(TSgSymmetricCryptoMode Mode) {
    switch (Mode) {
        case FMode_::cmECB: return CRYPTO_MODE_ECB;
        case FMode_::cmCBC: return CRYPTO_MODE_CBC;
        case FMode_::cmCTR: return CRYPTO_MODE_CTR;
        case FMode_::cmCFB8: return CRYPTO_MODE_CFB8;
        case FMode_::cmGCM: return CRYPTO_MODE_GCM;
        case FMode_::cmCCM: return CRYPTO_MODE_CCM;
        case FMode_::cmAEADChaCha20Poly1305: return CRYPTO_MODE_AEAD_CHACHA20_POLY1305;
        default: return CRYPTO_MODE_DEFAULT;
    }
}

TSgSymmetricCryptoMode ConvertSymmetricCryptoMode(int32_t Mode) {
    switch (Mode) {
        case CRYPTO_MODE_ECB: return FMode_::cmECB;
        case CRYPTO_MODE_CBC: return FMode_::cmCBC;
        case CRYPTO_MODE_CTR: return FMode_::cmCTR;
        case CRYPTO_MODE_CFB8: return FMode_::cmCFB8;
        case CRYPTO_MODE_GCM: return FMode_::cmGCM;
        case CRYPTO_MODE_CCM: return FMode_::cmCCM;
        case CRYPTO_MODE_AEAD_CHACHA20_POLY1305: return FMode_::cmAEADChaCha20Poly1305;
        default: return FMode_::cmDefault;
    }
}

int32_t ConvertSymmetricCipherPadding(TSgSymmetricCipherPadding Padding) {
    const auto v = static_cast<int32_t>(Padding);
    return (v >= 0 && v <= 2) ? v : 0;
}

TSgSymmetricCipherPadding ConvertSymmetricCipherPaddingBack(int32_t Padding) {
    return (Padding >= 0 && Padding <= 2) ? static_cast<TSgSymmetricCipherPadding>(Padding)
                                          : TSgSymmetricCipherPadding::cpNone;
}

// ----- key material ----------------------------------------------------------------------------------

void TVrSymmetricKeyMaterial::CreateOn(TVrCustomCryptoProvider* Prov, TVrCustomCryptoProviderManager* Manager,
                                       int32_t Algorithm) {
    if (!Prov) {
        Prov = (Manager ? Manager : DefaultCryptoProviderManager())->GetSuitableProvider(ALG_SYMMETRIC_GENERIC, 0);
    }
    FProvider = Prov;
    FKey = Prov->CreateKey(Algorithm, 0, nullptr);
}

TVrSymmetricKeyMaterial::TVrSymmetricKeyMaterial(TVrCustomCryptoProvider* Prov) {
    CreateOn(Prov, nullptr, ALG_SYMMETRIC_GENERIC);
}

TVrSymmetricKeyMaterial::TVrSymmetricKeyMaterial(TVrCustomCryptoKey* Key, TVrCustomCryptoProvider* Prov) {
    FKey = Key;
    FProvider = Prov ? Prov : (Key ? Key->CryptoProvider() : nullptr);
}

TVrSymmetricKeyMaterial::TVrSymmetricKeyMaterial(TVrCustomCryptoProviderManager* Manager,
                                                 TVrCustomCryptoProvider* Prov) {
    CreateOn(Prov, Manager, ALG_SYMMETRIC_GENERIC);
}

TVrSymmetricKeyMaterial::TVrSymmetricKeyMaterial(TVrCustomCryptoKey* Key, TVrCustomCryptoProviderManager*,
                                                 TVrCustomCryptoProvider* Prov)
    : TVrSymmetricKeyMaterial(Key, Prov) {}

TVrSymmetricKeyMaterial::TVrSymmetricKeyMaterial(int32_t Algorithm, TVrCustomCryptoProvider* Prov) {
    CreateOn(Prov, nullptr, Algorithm);
}

TVrSymmetricKeyMaterial::TVrSymmetricKeyMaterial(int32_t Algorithm, TVrCustomCryptoProviderManager* Manager,
                                                 TVrCustomCryptoProvider* Prov) {
    CreateOn(Prov, Manager, Algorithm);
}

TVrSymmetricKeyMaterial::~TVrSymmetricKeyMaterial() {
    if (FKey && FKey->CryptoProvider()) {
        FKey->CryptoProvider()->ReleaseKey(FKey);
    }
}

void TVrSymmetricKeyMaterial::Generate(int32_t Bits) { FKey->Generate(Bits, nullptr, {}, nullptr); }

void TVrSymmetricKeyMaterial::GenerateIV(int32_t Bits) {
    if (Bits % 8 != 0 || Bits < 0) {
        throw EVrSymmetricCryptoError(kInvalidBlockSize);
    }
    ByteArray iv(static_cast<size_t>(Bits / 8));
    SgRndGenerate(iv.data(), static_cast<uint32_t>(iv.size()));
    SetIV(iv);
}

void TVrSymmetricKeyMaterial::Load(const void* Buffer, int32_t Size) { FKey->ImportSecret(Buffer, Size, nullptr); }

void TVrSymmetricKeyMaterial::Save(void* Buffer, int32_t& Size) { FKey->ExportSecret(Buffer, Size, nullptr); }

void TVrSymmetricKeyMaterial::Load(TStream& Stream, int32_t Count) {
    int64_t count = Count == 0 ? Stream.Size() - Stream.Position() : Count;
    if (count < 38) {
        throw EVrSymmetricCryptoError(kInvalidKeyFormat);
    }
    ByteArray blob(4, 0);
    Stream.Read(blob.data(), 4);
    const int64_t k = blob[2] * 256 + blob[3];
    if (count < k + 38) {
        throw EVrSymmetricCryptoError(kInvalidKeyFormat);
    }
    blob.resize(static_cast<size_t>(4 + k + 2), 0);
    Stream.Read(blob.data() + 4, k + 2);
    const int64_t v = blob[static_cast<size_t>(4 + k)] * 256 + blob[static_cast<size_t>(5 + k)];
    if (count < k + v + 38) {
        throw EVrSymmetricCryptoError(kInvalidKeyFormat);
    }
    blob.resize(static_cast<size_t>(k + v + 38), 0);
    Stream.Read(blob.data() + 6 + k, v + 32);
    Load(blob.data(), static_cast<int32_t>(blob.size()));
    ReleaseArray(blob, true);
}

void TVrSymmetricKeyMaterial::Save(TStream& Stream) {
    int32_t size = 0;
    Save(nullptr, size);
    ByteArray blob(static_cast<size_t>(size));
    Save(blob.data(), size);
    Stream.WriteBuffer(blob.data(), size);
    ReleaseArray(blob, true);
}

void TVrSymmetricKeyMaterial::Persistentiate() { FKey->Persistentiate(); }

namespace {

// PBKDF2 (RFC 8018 section 5.2) with HMAC-SHA1 computed through the hash front end.
ByteArray PBKDF2HMACSHA1(const ByteArray& Password, const ByteArray& Salt, int32_t Iterations, int32_t Length) {
    TVrHMACKeyMaterial mac(static_cast<TVrCustomCryptoProvider*>(nullptr));
    mac.SetKey(Password);
    ByteArray out;
    for (uint32_t block = 1; static_cast<int32_t>(out.size()) < Length; ++block) {
        ByteArray msg = Salt;
        msg.push_back(static_cast<uint8_t>(block >> 24));
        msg.push_back(static_cast<uint8_t>(block >> 16));
        msg.push_back(static_cast<uint8_t>(block >> 8));
        msg.push_back(static_cast<uint8_t>(block));
        ByteArray t(20, 0);
        for (int32_t j = 0; j < Iterations; ++j) {
            msg = TVrHashFunction::Hash(ALG_HMAC_SHA1, &mac, msg.data(), static_cast<int32_t>(msg.size()));
            for (size_t i = 0; i < t.size(); ++i) {
                t[i] ^= msg[i];
            }
        }
        out.insert(out.end(), t.begin(), t.end());
    }
    out.resize(static_cast<size_t>(Length));
    return out;
}

}  // namespace

void TVrSymmetricKeyMaterial::DeriveKey(int32_t Bits, const String& Password) { DeriveKey(Bits, Password, String()); }

void TVrSymmetricKeyMaterial::DeriveKey(int32_t Bits, const String& Password, const String& Salt) {
    DeriveKey(Bits, Password, StrToUTF8(Salt));
}

void TVrSymmetricKeyMaterial::DeriveKey(int32_t Bits, const String& Password, const ByteArray& Salt) {
    DeriveKey(Bits, Password, Salt, 2048);
}

void TVrSymmetricKeyMaterial::DeriveKey(int32_t Bits, const String& Password, const ByteArray& Salt,
                                        int32_t Iterations) {
    if (Bits <= 0) {
        throw EVrSymmetricCryptoError(kInvalidBlockSize);
    }
    ByteArray pw = StrToUTF8(Password);
    ByteArray key = PBKDF2HMACSHA1(pw, Salt, Iterations, (Bits - 1) / 8 + 1);
    SetKey(key);
    ReleaseArray(pw, true);
    ReleaseArray(key, true);
}

// ----- cipher object: construction -------------------------------------------------------------------

void TVrSymmetricCrypto::Init() {
    FPadding = TSgSymmetricCipherPadding::cpPKCS5;
    FCTRLittleEndian = false;
}

void TVrSymmetricCrypto::CheckSupportInt() {
    if (!GetSuitableCryptoProvider()->IsAlgorithmSupported(FAlgID, ConvertSymmetricCryptoMode(FMode))) {
        throw EVrSymmetricCryptoError(Format(u"Unsupported algorithm %d", {FAlgID}));
    }
}

void TVrSymmetricCrypto::CheckSupportOID() {
    if (!GetSuitableCryptoProvider()->IsAlgorithmSupported(FAlgOID, ByteArray{}, ConvertSymmetricCryptoMode(FMode))) {
        throw EVrSymmetricCryptoError(Format(u"Unsupported algorithm (%s)", {OIDToStr(FAlgOID)}));
    }
}

TVrSymmetricCrypto::TVrSymmetricCrypto(int32_t AlgID, TSgSymmetricCryptoMode Mode,
                                       TVrCustomCryptoProvider* CryptoProvider)
    : TVrSymmetricCrypto(AlgID, Mode, nullptr, CryptoProvider) {
    FTagSize = 16;
}

TVrSymmetricCrypto::TVrSymmetricCrypto(const ByteArray& AlgOID, TSgSymmetricCryptoMode Mode,
                                       TVrCustomCryptoProvider* CryptoProvider)
    : TVrSymmetricCrypto(AlgOID, Mode, nullptr, CryptoProvider) {}

TVrSymmetricCrypto::TVrSymmetricCrypto(TSgSymmetricCryptoMode Mode, TVrCustomCryptoProvider* CryptoProvider)
    : TVrSymmetricCrypto(Mode, nullptr, CryptoProvider) {}

TVrSymmetricCrypto::TVrSymmetricCrypto(int32_t AlgID, TSgSymmetricCryptoMode Mode,
                                       TVrCustomCryptoProviderManager* Manager, TVrCustomCryptoProvider* CryptoProvider)
    : FCryptoProvider(CryptoProvider), FCryptoProviderManager(Manager) {
    FAlgID = AlgID;
    FMode = Mode;
    CheckSupportInt();
    Init();
}

TVrSymmetricCrypto::TVrSymmetricCrypto(const ByteArray& AlgOID, TSgSymmetricCryptoMode Mode,
                                       TVrCustomCryptoProviderManager* Manager, TVrCustomCryptoProvider* CryptoProvider)
    : FCryptoProvider(CryptoProvider), FCryptoProviderManager(Manager) {
    FAlgOID = AlgOID;
    FMode = Mode;
    CheckSupportOID();
    Init();
}

void TVrSymmetricCrypto::SetModeOnlyDefaults(TSgSymmetricCryptoMode Mode) {
    // No algorithm is known yet, so the stream-cipher question answers no: CBC replaces the default.
    FMode = Mode == FMode_::cmDefault ? FMode_::cmCBC : Mode;
}

TVrSymmetricCrypto::TVrSymmetricCrypto(TSgSymmetricCryptoMode Mode, TVrCustomCryptoProviderManager* Manager,
                                       TVrCustomCryptoProvider* CryptoProvider)
    : FCryptoProvider(CryptoProvider), FCryptoProviderManager(Manager) {
    SetModeOnlyDefaults(Mode);
    Init();
}

TVrSymmetricCrypto::TVrSymmetricCrypto(int32_t AlgID, int32_t MacAlgID, TSgSymmetricCryptoMode Mode,
                                       TVrCustomCryptoProvider* CryptoProvider)
    : TVrSymmetricCrypto(AlgID, MacAlgID, Mode, nullptr, CryptoProvider) {
    FTagSize = 16;
}

TVrSymmetricCrypto::TVrSymmetricCrypto(int32_t AlgID, int32_t MacAlgID, TSgSymmetricCryptoMode Mode,
                                       TVrCustomCryptoProviderManager* Manager, TVrCustomCryptoProvider* CryptoProvider)
    : FCryptoProvider(CryptoProvider), FCryptoProviderManager(Manager) {
    FAlgID = AlgID;
    FMode = Mode;
    CheckSupportInt();
    FMACAlgorithm = MacAlgID;
    Init();
}

TVrSymmetricCrypto::~TVrSymmetricCrypto() {
    try {
        ReleaseContext();
    } catch (...) {
    }
}

void TVrSymmetricCrypto::ReleaseContext() {
    if (FContext && FContext->CryptoProvider()) {
        FContext->CryptoProvider()->ReleaseCryptoContext(FContext);
    }
    FContext = nullptr;
}

TVrCustomCryptoProvider* TVrSymmetricCrypto::GetSuitableCryptoProvider() {
    if (FCryptoProvider) {
        return FCryptoProvider;
    }
    if (FCryptoProviderManager) {
        if (FKeyMaterial && FKeyMaterial->CryptoProvider() &&
            FCryptoProviderManager->IsProviderAllowed(FKeyMaterial->CryptoProvider())) {
            return FKeyMaterial->CryptoProvider();
        }
        return FCryptoProviderManager->GetDefaultCryptoProvider();
    }
    if (FKeyMaterial && FKeyMaterial->CryptoProvider()) {
        return FKeyMaterial->CryptoProvider();
    }
    return DefaultCryptoProviderManager()->GetDefaultCryptoProvider();
}

void TVrSymmetricCrypto::DoProgress(int64_t Total, int64_t Current) {
    if (OnProgress) {
        bool cancel = false;
        OnProgress(this, Total, Current, cancel);
        if (cancel) {
            throw EVrSymmetricCryptoError(kInterrupted);
        }
    }
}

// ----- contexts and steps ----------------------------------------------------------------------------

void TVrSymmetricCrypto::StartContext(bool Encrypting) {
    ReleaseContext();
    if (!FKeyMaterial) {
        throw EVrSymmetricCryptoError(kKeyMaterialNotSet);
    }
    TVrRelativeDistinguishedName list;
    if (FMode == FMode_::cmGCM || FMode == FMode_::cmCCM || FMode == FMode_::cmAEADChaCha20Poly1305) {
        AddProperty(list, CTXPROP_AEAD_NONCE, FNonce);
        AddProperty(list, CTXPROP_AEAD_TAG_SIZE, GetBufferFromInteger(FTagSize));
        if (FMode == FMode_::cmCCM) {
            AddProperty(list, CTXPROP_CCM_A_SIZE, GetBufferFromInteger(FAssociatedDataSize));
            AddProperty(list, CTXPROP_CCM_PAYLOAD_SIZE, GetBufferFromInteger(FPayloadSize));
        }
    }
    if (SkipKeystreamCount() > 0) {
        AddProperty(list, CTXPROP_SKIP_KEYSTREAM_BYTES, GetBufferFromInteger(SkipKeystreamCount()));
    }
    if (FMACAlgorithm != ALG_UNKNOWN) {
        AddProperty(list, CTXPROP_MACALGORITHM, GetBufferFromInteger(FMACAlgorithm));
    }
    TVrCustomCryptoProvider* prov = GetSuitableCryptoProvider();
    const int32_t mode = ConvertSymmetricCryptoMode(FMode);
    TVrCustomCryptoKey* key = FKeyMaterial->ProviderKey();
    if (!FAlgOID.empty()) {
        FContext = Encrypting ? prov->EncryptInit(FAlgOID, ByteArray{}, mode, key, &list)
                              : prov->DecryptInit(FAlgOID, ByteArray{}, mode, key, &list);
    } else {
        FContext = Encrypting ? prov->EncryptInit(FAlgID, mode, key, &list) : prov->DecryptInit(FAlgID, mode, key, &list);
    }
    FContext->SetPadding(ConvertSymmetricCipherPadding(FPadding));
    FContext->SetContextProp(CTXPROP_CTR_LITTLE_ENDIAN, GetBufferFromBool(FCTRLittleEndian));
}

void TVrSymmetricCrypto::InitializeEncryption() { StartContext(true); }
void TVrSymmetricCrypto::InitializeDecryption() { StartContext(false); }

void TVrSymmetricCrypto::EncryptUpdate(const void* InBuffer, int32_t InSize, void* OutBuffer, int32_t& OutSize) {
    GetSuitableCryptoProvider()->EncryptUpdate(FContext, InBuffer, InSize, OutBuffer, OutSize);
}

void TVrSymmetricCrypto::DecryptUpdate(const void* InBuffer, int32_t InSize, void* OutBuffer, int32_t& OutSize) {
    GetSuitableCryptoProvider()->DecryptUpdate(FContext, InBuffer, InSize, OutBuffer, OutSize);
}

void TVrSymmetricCrypto::FinalizeEncryption(void* OutBuffer, int32_t& OutSize) {
    GetSuitableCryptoProvider()->EncryptFinal(FContext, OutBuffer, OutSize);
}

void TVrSymmetricCrypto::FinalizeDecryption(void* OutBuffer, int32_t& OutSize) {
    GetSuitableCryptoProvider()->DecryptFinal(FContext, OutBuffer, OutSize);
    if (OutSize < 0) {
        OutSize = 0;
        throw EVrSymmetricCryptoError(kDecryptionFailed);
    }
}

// ----- properties ------------------------------------------------------------------------------------

TSgSymmetricCryptoMode TVrSymmetricCrypto::Mode() {
    return FContext ? ConvertSymmetricCryptoMode(FContext->GetMode()) : FMode;
}

int32_t TVrSymmetricCrypto::BlockSize() {
    if (FContext) {
        return FContext->GetBlockSize();
    }
    TVrCustomCryptoProvider* p = GetSuitableCryptoProvider();
    const int32_t mode = ConvertSymmetricCryptoMode(FMode);
    const ByteArray v = FAlgOID.empty() ? p->GetAlgorithmProperty(FAlgID, mode, ALGPROP_BLOCK_SIZE)
                                        : p->GetAlgorithmProperty(FAlgOID, ByteArray{}, mode, ALGPROP_BLOCK_SIZE);
    return GetIntegerPropFromBuffer(v, 0);
}

int32_t TVrSymmetricCrypto::KeySize() {
    if (FContext) {
        return FContext->GetKeySize();
    }
    TVrCustomCryptoProvider* p = GetSuitableCryptoProvider();
    const int32_t mode = ConvertSymmetricCryptoMode(FMode);
    const ByteArray v = FAlgOID.empty() ? p->GetAlgorithmProperty(FAlgID, mode, ALGPROP_DEFAULT_KEY_SIZE)
                                        : p->GetAlgorithmProperty(FAlgOID, ByteArray{}, mode, ALGPROP_DEFAULT_KEY_SIZE);
    return GetIntegerPropFromBuffer(v, 0);
}

TSgSymmetricCipherPadding TVrSymmetricCrypto::Padding() {
    return FContext ? ConvertSymmetricCipherPaddingBack(FContext->GetPadding()) : FPadding;
}

void TVrSymmetricCrypto::SetPadding(TSgSymmetricCipherPadding Value) {
    if (FContext) {
        FContext->SetPadding(ConvertSymmetricCipherPadding(Value));
    } else {
        FPadding = Value;
    }
}

bool TVrSymmetricCrypto::CTRLittleEndian() {
    return FContext ? GetBoolFromBuffer(FContext->GetContextProp(CTXPROP_CTR_LITTLE_ENDIAN, {}), false)
                    : FCTRLittleEndian;
}

void TVrSymmetricCrypto::SetCTRLittleEndian(bool Value) {
    if (FContext) {
        FContext->SetContextProp(CTXPROP_CTR_LITTLE_ENDIAN, GetBufferFromBool(Value));
    } else {
        FCTRLittleEndian = Value;
    }
}

ByteArray TVrSymmetricCrypto::Nonce() { return FContext ? FContext->GetContextProp(CTXPROP_AEAD_NONCE, {}) : FNonce; }

void TVrSymmetricCrypto::SetNonce(const ByteArray& Value) {
    FNonce = CloneArray(Value);
    if (FContext) {
        FContext->SetContextProp(CTXPROP_AEAD_NONCE, Value);
    }
}

int32_t TVrSymmetricCrypto::TagSize() {
    return FContext ? GetIntegerPropFromBuffer(FContext->GetContextProp(CTXPROP_AEAD_TAG_SIZE, {}), 0) : FTagSize;
}

void TVrSymmetricCrypto::SetTagSize(int32_t Value) {
    FTagSize = Value;
    if (FContext) {
        FContext->SetContextProp(CTXPROP_AEAD_TAG_SIZE, GetBufferFromInteger(Value));
    }
}

int32_t TVrSymmetricCrypto::AssociatedDataSize() {
    return FContext ? GetIntegerPropFromBuffer(FContext->GetContextProp(CTXPROP_CCM_A_SIZE, {}), 0)
                    : FAssociatedDataSize;
}

void TVrSymmetricCrypto::SetAssociatedDataSize(int32_t Value) {
    FAssociatedDataSize = Value;
    if (FContext) {
        FContext->SetContextProp(CTXPROP_CCM_A_SIZE, GetBufferFromInteger(Value));
    }
}

int32_t TVrSymmetricCrypto::PayloadSize() {
    return FContext ? GetIntegerPropFromBuffer(FContext->GetContextProp(CTXPROP_CCM_PAYLOAD_SIZE, {}), 0)
                    : FPayloadSize;
}

void TVrSymmetricCrypto::SetPayloadSize(int32_t Value) {
    FPayloadSize = Value;
    if (FContext) {
        FContext->SetContextProp(CTXPROP_CCM_PAYLOAD_SIZE, GetBufferFromInteger(Value));
    }
}

bool TVrSymmetricCrypto::AssociatedData() {
    return FContext ? GetBoolFromBuffer(FContext->GetContextProp(CTXPROP_AEAD_ASSOCIATED_DATA, {}), false) : false;
}

void TVrSymmetricCrypto::SetAssociatedData(bool Value) {
    if (FContext) {
        FContext->SetContextProp(CTXPROP_AEAD_ASSOCIATED_DATA, GetBufferFromBool(Value));
    }
}

bool TVrSymmetricCrypto::GetNetIsStreamCipher() {
    if (FContext) {
        return FContext->GetAlgorithmClass() == CRYPTO_CLASS_STREAM;
    }
    TVrCustomCryptoProvider* p = GetSuitableCryptoProvider();
    return (FAlgOID.empty() ? p->GetAlgorithmClass(FAlgID) : p->GetAlgorithmClass(FAlgOID, ByteArray{})) ==
           CRYPTO_CLASS_STREAM;
}

int32_t TVrSymmetricCrypto::EstimatedOutputSize(int32_t InSize, bool Encrypt) {
    const TSgSymmetricCipherPadding padding = Padding();
    if (static_cast<int32_t>(padding) < 0 || static_cast<int32_t>(padding) > 2) {
        throw EVrSymmetricCryptoError(kInternalException);
    }
    const TSgSymmetricCryptoMode mode = Mode();
    if (IsStreamCipher() || mode == FMode_::cmCFB8 || mode == FMode_::cmCTR) {
        return InSize;
    }
    int32_t b = 0;
    if (FContext) {
        b = FContext->GetBlockSize();
    } else {
        TVrCustomCryptoProvider* p = GetSuitableCryptoProvider();
        const ByteArray v = FAlgOID.empty() ? p->GetAlgorithmProperty(FAlgID, 0, ALGPROP_BLOCK_SIZE)
                                            : p->GetAlgorithmProperty(FAlgOID, ByteArray{}, 0, ALGPROP_BLOCK_SIZE);
        b = GetIntegerPropFromBuffer(v, 0);
    }
    if (Encrypt && padding != TSgSymmetricCipherPadding::cpNone && b > 0) {
        return InSize + b - (InSize % b);
    }
    return InSize;
}

// ----- one-shot, stream and authenticated forms ------------------------------------------------------

void TVrSymmetricCrypto::Encrypt(const void* InBuffer, int32_t InSize, void* OutBuffer, int32_t& OutSize) {
    const int32_t needed = EstimatedOutputSize(InSize, true);
    if (OutSize == 0) {
        OutSize = needed;
        return;
    }
    if (OutSize < needed) {
        throw EVrSymmetricCryptoError(kOutputBufferTooSmall);
    }
    InitializeEncryption();
    const auto* in = static_cast<const uint8_t*>(InBuffer);
    auto* out = static_cast<uint8_t*>(OutBuffer);
    int32_t written = 0;
    int32_t consumed = 0;
    while (consumed < InSize) {
        const int32_t step = InSize - consumed < kStep ? InSize - consumed : kStep;
        int32_t n = OutSize - written;
        EncryptUpdate(in + consumed, step, out + written, n);
        written += n;
        consumed += step;
        DoProgress(InSize, consumed);
    }
    int32_t n = OutSize - written;
    FinalizeEncryption(out + written, n);
    OutSize = written + n;
}

void TVrSymmetricCrypto::Decrypt(const void* InBuffer, int32_t InSize, void* OutBuffer, int32_t& OutSize) {
    const int32_t needed = EstimatedOutputSize(InSize, false);
    if (OutSize == 0) {
        OutSize = needed;
        return;
    }
    if (OutSize < needed) {
        throw EVrSymmetricCryptoError(kOutputBufferTooSmall);
    }
    InitializeDecryption();
    auto* out = static_cast<uint8_t*>(OutBuffer);
    int32_t n = OutSize;
    DecryptUpdate(InBuffer, InSize, out, n);
    int32_t rest = OutSize - n;
    FinalizeDecryption(out + n, rest);
    OutSize = n + rest;
}

void TVrSymmetricCrypto::Encrypt(TStream& InStream, TStream& OutStream) {
    const int64_t count = InStream.Size() - InStream.Position();
    std::vector<uint8_t> inBuf(kStreamChunk);
    std::vector<uint8_t> outBuf(kStreamChunk);
    InitializeEncryption();
    DoProgress(count, 0);
    int64_t read = 0;
    while (read < count) {
        const int64_t want = count - read < kStreamChunk ? count - read : kStreamChunk;
        const int64_t got = InStream.Read(inBuf.data(), want);
        if (got <= 0) {
            break;
        }
        int32_t n = kStreamChunk;
        EncryptUpdate(inBuf.data(), static_cast<int32_t>(got), outBuf.data(), n);
        if (n > 0) {
            OutStream.WriteBuffer(outBuf.data(), n);
        }
        read += got;
        DoProgress(count, read);
    }
    int32_t n = kStreamChunk;
    FinalizeEncryption(outBuf.data(), n);
    if (n > 0) {
        OutStream.WriteBuffer(outBuf.data(), n);
    }
    DoProgress(read, read);
}

void TVrSymmetricCrypto::Decrypt(TStream& InStream, TStream& OutStream, int64_t InCount) {
    const int64_t left = InStream.Size() - InStream.Position();
    const int64_t count = (InCount != 0 && InCount < left) ? InCount : left;
    std::vector<uint8_t> inBuf(kStreamChunk);
    // Decryption with padding may release one held-back block in addition to the chunk.
    std::vector<uint8_t> outBuf(kStreamChunk + 32);
    InitializeDecryption();
    DoProgress(count, 0);
    int64_t read = 0;
    while (read < count) {
        const int64_t want = count - read < kStreamChunk ? count - read : kStreamChunk;
        const int64_t got = InStream.Read(inBuf.data(), want);
        if (got <= 0) {
            break;
        }
        int32_t n = static_cast<int32_t>(outBuf.size());
        DecryptUpdate(inBuf.data(), static_cast<int32_t>(got), outBuf.data(), n);
        if (n > 0) {
            OutStream.WriteBuffer(outBuf.data(), n);
        }
        read += got;
        DoProgress(count, read);
    }
    int32_t n = static_cast<int32_t>(outBuf.size());
    FinalizeDecryption(outBuf.data(), n);
    if (n > 0) {
        OutStream.WriteBuffer(outBuf.data(), n);
    }
    DoProgress(read, read);
}

void TVrSymmetricCrypto::EncryptAEAD(const void* AssociatedData, int32_t ADataSize, const void* InBuffer,
                                     int32_t InSize, void* OutBuffer, int32_t& OutSize) {
    if (FMode != FMode_::cmGCM && FMode != FMode_::cmCCM) {
        throw EVrSymmetricCryptoError(kInvalidMode);
    }
    const int32_t needed = InSize + FTagSize;
    if (OutSize == 0) {
        OutSize = needed;
        return;
    }
    if (OutSize < needed) {
        throw EVrSymmetricCryptoError(kOutputBufferTooSmall);
    }
    if (FMode == FMode_::cmCCM) {
        FAssociatedDataSize = ADataSize;
        FPayloadSize = InSize;
    }
    InitializeEncryption();
    const int64_t total = int64_t(ADataSize) + InSize;
    const auto* ad = static_cast<const uint8_t*>(AssociatedData);
    uint8_t scratch[1];
    for (int32_t done = 0; done < ADataSize;) {
        const int32_t step = ADataSize - done < kStep ? ADataSize - done : kStep;
        int32_t n = 1;
        EncryptUpdate(ad + done, step, scratch, n);
        done += step;
        DoProgress(total, done);
    }
    SetAssociatedData(false);
    const auto* in = static_cast<const uint8_t*>(InBuffer);
    auto* out = static_cast<uint8_t*>(OutBuffer);
    int32_t written = 0;
    for (int32_t done = 0; done < InSize;) {
        const int32_t step = InSize - done < kStep ? InSize - done : kStep;
        int32_t n = OutSize - written;
        EncryptUpdate(in + done, step, out + written, n);
        written += n;
        done += step;
        DoProgress(total, int64_t(ADataSize) + done);
    }
    int32_t n = OutSize - written;
    FinalizeEncryption(out + written, n);
    OutSize = written + n;
}

void TVrSymmetricCrypto::DecryptAEAD(const void* AssociatedData, int32_t ADataSize, const void* InBuffer,
                                     int32_t InSize, void* OutBuffer, int32_t& OutSize) {
    if (FMode != FMode_::cmGCM && FMode != FMode_::cmCCM && FMode != FMode_::cmAEADChaCha20Poly1305) {
        throw EVrSymmetricCryptoError(kInvalidMode);
    }
    const int32_t needed = InSize - FTagSize;
    if (OutSize == 0) {
        OutSize = needed;
        return;
    }
    if (OutSize < needed) {
        throw EVrSymmetricCryptoError(kOutputBufferTooSmall);
    }
    if (FMode == FMode_::cmCCM) {
        FAssociatedDataSize = ADataSize;
        FPayloadSize = InSize - FTagSize;
    }
    InitializeDecryption();
    const int64_t total = int64_t(ADataSize) + InSize;
    const auto* ad = static_cast<const uint8_t*>(AssociatedData);
    uint8_t scratch[1];
    for (int32_t done = 0; done < ADataSize;) {
        const int32_t step = ADataSize - done < kStep ? ADataSize - done : kStep;
        int32_t n = 1;
        DecryptUpdate(ad + done, step, scratch, n);
        done += step;
        DoProgress(total, done);
    }
    SetAssociatedData(false);
    const auto* in = static_cast<const uint8_t*>(InBuffer);
    auto* out = static_cast<uint8_t*>(OutBuffer);
    int32_t written = 0;
    for (int32_t done = 0; done < InSize;) {
        const int32_t step = InSize - done < kStep ? InSize - done : kStep;
        // The worker keeps everything until the final step; give each step room so it is not taken
        // for a size query.
        int32_t n = OutSize - written > 0 ? OutSize - written : 1;
        DecryptUpdate(in + done, step, OutSize - written > 0 ? out + written : scratch, n);
        written += n;
        done += step;
        DoProgress(total, int64_t(ADataSize) + done);
    }
    int32_t n = OutSize - written;
    FinalizeDecryption(out + written, n);
    OutSize = written + n;
}

// ----- class-level operations ------------------------------------------------------------------------

bool TVrSymmetricCrypto::IsAlgorithmSupported(int32_t Algorithm, TVrCustomCryptoProvider* CryptoProvider) {
    return IsAlgorithmSupported(Algorithm, static_cast<TVrCustomCryptoProviderManager*>(nullptr), CryptoProvider);
}

bool TVrSymmetricCrypto::IsAlgorithmSupported(const ByteArray& AlgOID, TVrCustomCryptoProvider* CryptoProvider) {
    return IsAlgorithmSupported(AlgOID, static_cast<TVrCustomCryptoProviderManager*>(nullptr), CryptoProvider);
}

bool TVrSymmetricCrypto::IsAlgorithmSupported(int32_t Algorithm, TVrCustomCryptoProviderManager* Manager,
                                              TVrCustomCryptoProvider* CryptoProvider) {
    if (CryptoProvider) {
        return CryptoProvider->IsAlgorithmSupported(Algorithm, 0);
    }
    return (Manager ? Manager : DefaultCryptoProviderManager())->IsAlgorithmSupported(Algorithm, 0);
}

bool TVrSymmetricCrypto::IsAlgorithmSupported(const ByteArray& AlgOID, TVrCustomCryptoProviderManager* Manager,
                                              TVrCustomCryptoProvider* CryptoProvider) {
    if (CryptoProvider) {
        return CryptoProvider->IsAlgorithmSupported(AlgOID, ByteArray{}, 0);
    }
    return (Manager ? Manager : DefaultCryptoProviderManager())->IsAlgorithmSupported(AlgOID, ByteArray{}, 0);
}

void TVrSymmetricCrypto::GetDefaultKeyAndBlockLengths(int32_t Algorithm, int32_t& KeyLen, int32_t& BlockLen,
                                                      TVrCustomCryptoProvider* CryptoProvider) {
    GetDefaultKeyAndBlockLengths(Algorithm, KeyLen, BlockLen, static_cast<TVrCustomCryptoProviderManager*>(nullptr),
                                 CryptoProvider);
}

void TVrSymmetricCrypto::GetDefaultKeyAndBlockLengths(const ByteArray& AlgOID, int32_t& KeyLen, int32_t& BlockLen,
                                                      TVrCustomCryptoProvider* CryptoProvider) {
    GetDefaultKeyAndBlockLengths(AlgOID, KeyLen, BlockLen, static_cast<TVrCustomCryptoProviderManager*>(nullptr),
                                 CryptoProvider);
}

void TVrSymmetricCrypto::GetDefaultKeyAndBlockLengths(int32_t Algorithm, int32_t& KeyLen, int32_t& BlockLen,
                                                      TVrCustomCryptoProviderManager* Manager,
                                                      TVrCustomCryptoProvider* CryptoProvider) {
    TVrCustomCryptoProvider* p =
        CryptoProvider ? CryptoProvider
                       : (Manager ? Manager : DefaultCryptoProviderManager())->GetSuitableProvider(Algorithm, 0);
    KeyLen = GetIntegerPropFromBuffer(p->GetAlgorithmProperty(Algorithm, 0, ALGPROP_DEFAULT_KEY_SIZE), 0);
    BlockLen = GetIntegerPropFromBuffer(p->GetAlgorithmProperty(Algorithm, 0, ALGPROP_BLOCK_SIZE), 0);
}

void TVrSymmetricCrypto::GetDefaultKeyAndBlockLengths(const ByteArray& AlgOID, int32_t& KeyLen, int32_t& BlockLen,
                                                      TVrCustomCryptoProviderManager* Manager,
                                                      TVrCustomCryptoProvider* CryptoProvider) {
    TVrCustomCryptoProvider* p =
        CryptoProvider
            ? CryptoProvider
            : (Manager ? Manager : DefaultCryptoProviderManager())->GetSuitableProvider(AlgOID, ByteArray{}, 0);
    KeyLen = GetIntegerPropFromBuffer(p->GetAlgorithmProperty(AlgOID, ByteArray{}, 0, ALGPROP_DEFAULT_KEY_SIZE), 0);
    BlockLen = GetIntegerPropFromBuffer(p->GetAlgorithmProperty(AlgOID, ByteArray{}, 0, ALGPROP_BLOCK_SIZE), 0);
}

namespace {

ByteArray OneShot(bool Encrypting, int32_t AlgID, const ByteArray& Key, const ByteArray& IV,
                  TSgSymmetricCryptoMode Mode, const void* Buffer, int32_t Size) {
    TVrSymmetricCryptoFactory factory;
    TVrSymmetricKeyMaterial material(static_cast<TVrCustomCryptoProvider*>(nullptr));
    std::unique_ptr<TVrSymmetricCrypto> cipher = factory.CreateInstance(AlgID, Mode);
    if (!cipher) {
        throw EVrSymmetricCryptoError(Format(u"Unsupported algorithm %d", {AlgID}));
    }
    material.SetKey(Key);
    material.SetIV(IV);
    cipher->SetKeyMaterial(&material);
    int32_t size = 0;
    if (Encrypting) {
        cipher->Encrypt(Buffer, Size, nullptr, size);
    } else {
        cipher->Decrypt(Buffer, Size, nullptr, size);
    }
    ByteArray out(static_cast<size_t>(size > 0 ? size : 0));
    if (size > 0) {
        if (Encrypting) {
            cipher->Encrypt(Buffer, Size, out.data(), size);
        } else {
            cipher->Decrypt(Buffer, Size, out.data(), size);
        }
        out.resize(static_cast<size_t>(size));
    }
    return out;
}

}  // namespace

ByteArray TVrSymmetricCrypto::Encrypt(int32_t AlgID, const ByteArray& Key, const ByteArray& IV,
                                      TSgSymmetricCryptoMode Mode, const void* Buffer, int32_t Size) {
    return OneShot(true, AlgID, Key, IV, Mode, Buffer, Size);
}

ByteArray TVrSymmetricCrypto::Decrypt(int32_t AlgID, const ByteArray& Key, const ByteArray& IV,
                                      TSgSymmetricCryptoMode Mode, const void* Buffer, int32_t Size) {
    return OneShot(false, AlgID, Key, IV, Mode, Buffer, Size);
}

// ----- subclasses ------------------------------------------------------------------------------------

TVrAESSymmetricCrypto::TVrAESSymmetricCrypto(TSgSymmetricCryptoMode Mode, TVrCustomCryptoProvider* CryptoProvider)
    : TVrSymmetricCrypto(Mode, CryptoProvider) {
    FAlgID = ALG_AES128;
}
TVrAESSymmetricCrypto::TVrAESSymmetricCrypto(TSgSymmetricCryptoMode Mode, TVrCustomCryptoProviderManager* Manager,
                                             TVrCustomCryptoProvider* CryptoProvider)
    : TVrSymmetricCrypto(Mode, Manager, CryptoProvider) {
    FAlgID = ALG_AES128;
}
TVrRC2SymmetricCrypto::TVrRC2SymmetricCrypto(TSgSymmetricCryptoMode Mode, TVrCustomCryptoProvider* CryptoProvider)
    : TVrSymmetricCrypto(Mode, CryptoProvider) {
    FAlgID = ALG_RC2;
}
TVrRC2SymmetricCrypto::TVrRC2SymmetricCrypto(TSgSymmetricCryptoMode Mode, TVrCustomCryptoProviderManager* Manager,
                                             TVrCustomCryptoProvider* CryptoProvider)
    : TVrSymmetricCrypto(Mode, Manager, CryptoProvider) {
    FAlgID = ALG_RC2;
}
TVr3DESSymmetricCrypto::TVr3DESSymmetricCrypto(TSgSymmetricCryptoMode Mode, TVrCustomCryptoProvider* CryptoProvider)
    : TVrSymmetricCrypto(Mode, CryptoProvider) {
    FAlgID = ALG_3DES;
}
TVr3DESSymmetricCrypto::TVr3DESSymmetricCrypto(TSgSymmetricCryptoMode Mode, TVrCustomCryptoProviderManager* Manager,
                                               TVrCustomCryptoProvider* CryptoProvider)
    : TVrSymmetricCrypto(Mode, Manager, CryptoProvider) {
    FAlgID = ALG_3DES;
}

TVrRC4SymmetricCrypto::TVrRC4SymmetricCrypto(int32_t AlgID, TSgSymmetricCryptoMode Mode,
                                             TVrCustomCryptoProvider* CryptoProvider)
    : TVrSymmetricCrypto(AlgID, Mode, CryptoProvider) {}
TVrRC4SymmetricCrypto::TVrRC4SymmetricCrypto(const ByteArray& AlgOID, TSgSymmetricCryptoMode Mode,
                                             TVrCustomCryptoProvider* CryptoProvider)
    : TVrSymmetricCrypto(AlgOID, Mode, CryptoProvider) {}
TVrRC4SymmetricCrypto::TVrRC4SymmetricCrypto(TSgSymmetricCryptoMode Mode, TVrCustomCryptoProvider* CryptoProvider)
    : TVrSymmetricCrypto(Mode, CryptoProvider) {
    FAlgID = ALG_RC4;
    FMode = FMode_::cmDefault;
}
TVrRC4SymmetricCrypto::TVrRC4SymmetricCrypto(int32_t AlgID, TSgSymmetricCryptoMode Mode,
                                             TVrCustomCryptoProviderManager* Manager,
                                             TVrCustomCryptoProvider* CryptoProvider)
    : TVrSymmetricCrypto(AlgID, Mode, Manager, CryptoProvider) {}
TVrRC4SymmetricCrypto::TVrRC4SymmetricCrypto(const ByteArray& AlgOID, TSgSymmetricCryptoMode Mode,
                                             TVrCustomCryptoProviderManager* Manager,
                                             TVrCustomCryptoProvider* CryptoProvider)
    : TVrSymmetricCrypto(AlgOID, Mode, Manager, CryptoProvider) {}
TVrRC4SymmetricCrypto::TVrRC4SymmetricCrypto(TSgSymmetricCryptoMode Mode, TVrCustomCryptoProviderManager* Manager,
                                             TVrCustomCryptoProvider* CryptoProvider)
    : TVrSymmetricCrypto(Mode, Manager, CryptoProvider) {
    FAlgID = ALG_RC4;
    FMode = FMode_::cmDefault;
}

// ----- factory ---------------------------------------------------------------------------------------

std::unique_ptr<TVrSymmetricCrypto> TVrSymmetricCryptoFactory::CreateInstance(int32_t Alg,
                                                                              TSgSymmetricCryptoMode Mode) {
    const int32_t mode = ConvertSymmetricCryptoMode(Mode);
    TVrCustomCryptoProvider* prov = CryptoProvider;
    TVrCustomCryptoProviderManager* manager = nullptr;
    if (!prov) {
        manager = CryptoProviderManager ? CryptoProviderManager : DefaultCryptoProviderManager();
        prov = manager->GetSuitableProvider(Alg, mode);
    }
    if (!prov->IsAlgorithmSupported(Alg, mode)) {
        return nullptr;
    }
    if (Alg == ALG_RC4) {
        return std::make_unique<TVrRC4SymmetricCrypto>(Alg, Mode, manager, prov);
    }
    return std::make_unique<TVrSymmetricCrypto>(Alg, Mode, manager, prov);
}

std::unique_ptr<TVrSymmetricCrypto> TVrSymmetricCryptoFactory::CreateInstance(int32_t Alg, int32_t,
                                                                              TSgSymmetricCryptoMode Mode) {
    // No ChaCha20-Poly1305 class is built, so the MAC algorithm selects nothing else.
    return CreateInstance(Alg, Mode);
}

std::unique_ptr<TVrSymmetricCrypto> TVrSymmetricCryptoFactory::CreateInstance(const ByteArray& OID,
                                                                              TSgSymmetricCryptoMode Mode) {
    const int32_t mode = ConvertSymmetricCryptoMode(Mode);
    TVrCustomCryptoProvider* prov = CryptoProvider;
    if (!prov) {
        prov = (CryptoProviderManager ? CryptoProviderManager : DefaultCryptoProviderManager())
                   ->GetSuitableProvider(OID, ByteArray{}, mode);
    }
    if (!prov->IsAlgorithmSupported(OID, ByteArray{}, mode)) {
        return nullptr;
    }
    if (GetAlgorithmByOID(OID, false) == ALG_RC4) {
        return std::make_unique<TVrRC4SymmetricCrypto>(OID, Mode, CryptoProvider);
    }
    return std::make_unique<TVrSymmetricCrypto>(OID, Mode, CryptoProvider);
}

bool TVrSymmetricCryptoFactory::IsAlgorithmSupported(const ByteArray& OID) {
    if (CryptoProvider) {
        return CryptoProvider->IsAlgorithmSupported(OID, ByteArray{}, 0);
    }
    return (CryptoProviderManager ? CryptoProviderManager : DefaultCryptoProviderManager())
        ->IsAlgorithmSupported(OID, ByteArray{}, 0);
}

bool TVrSymmetricCryptoFactory::IsAlgorithmSupported(int32_t Alg) {
    if (CryptoProvider) {
        return CryptoProvider->IsAlgorithmSupported(Alg, 0);
    }
    return (CryptoProviderManager ? CryptoProviderManager : DefaultCryptoProviderManager())
        ->IsAlgorithmSupported(Alg, 0);
}

bool TVrSymmetricCryptoFactory::GetDefaultKeyAndBlockLengths(int32_t Alg, int32_t& KeyLen, int32_t& BlockLen) {
    TVrSymmetricCrypto::GetDefaultKeyAndBlockLengths(Alg, KeyLen, BlockLen, CryptoProviderManager, CryptoProvider);
    return true;
}

bool TVrSymmetricCryptoFactory::GetDefaultKeyAndBlockLengths(const ByteArray& OID, int32_t& KeyLen,
                                                             int32_t& BlockLen) {
    TVrSymmetricCrypto::GetDefaultKeyAndBlockLengths(OID, KeyLen, BlockLen, CryptoProviderManager, CryptoProvider);
    return true;
}

}  // namespace vr
