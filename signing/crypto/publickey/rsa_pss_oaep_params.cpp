// The RSASSA-PSS and RSAES-OAEP parameter readers and writers of the RSA key material.
#include "signing/crypto/publickey/rsa_key_material.h"

#include "signing/foundation/asn1/asn1_tags.h"
#include "signing/foundation/asn1/asn1_values.h"
#include "signing/foundation/asn1/oids.h"

namespace vr {

namespace {

// ----- DER helpers for the scheme parameters ------------------------------------------------------

void AppendLength(ByteArray& Out, size_t Length) {
    // A length below 128 is its own single octet. A longer one gets a count octet, 0x80 plus the
    // number of digits, followed by the digits: 300 is 0x012C and comes out as 82 01 2C.
    if (Length < 0x80) {
        Out.push_back(static_cast<uint8_t>(Length));
        return;
    }
    ByteArray digits;
    while (Length > 0) {
        // Each low byte goes in at the front, so the digits end up most significant first, as DER
        // wants them.
        digits.insert(digits.begin(), static_cast<uint8_t>(Length & 0xFF));
        Length >>= 8;
    }
    Out.push_back(static_cast<uint8_t>(0x80 | digits.size()));
    Out.insert(Out.end(), digits.begin(), digits.end());
}

// The length stands before the content, so the content must be complete before it is wrapped. That
// is why the writers below build nested structures from the inside out.
ByteArray DER(uint8_t Tag, const ByteArray& Content) {
    ByteArray out{Tag};
    AppendLength(out, Content.size());
    out.insert(out.end(), Content.begin(), Content.end());
    return out;
}

// The loop body runs before the test, so zero still gets its one content byte and is written as 02
// 01 00.
ByteArray DERInteger(uint32_t Value) {
    ByteArray content;
    do {
        content.insert(content.begin(), static_cast<uint8_t>(Value & 0xFF));
        Value >>= 8;
    } while (Value != 0);
    // DER integers are signed. A leading zero byte keeps a value with its top bit set positive:
    // 128 becomes 02 02 00 80, while 127 stays 02 01 7F.
    if (content.front() & 0x80) {
        content.insert(content.begin(), 0);
    }
    return DER(0x02, content);
}

// AlgorithmIdentifier { hash OID, NULL }.
ByteArray HashAlgorithmIdentifier(int32_t HashAlgorithm) {
    // An unknown hash would give an object identifier without content here, so both writers check
    // the OID before they get this far.
    ByteArray content = DER(0x06, GetOIDByHashAlgorithm(HashAlgorithm));
    content.push_back(0x05);
    content.push_back(0x00);
    return DER(0x30, content);
}

// [0] hashAlgorithm and [1] maskGenAlgorithm, both naming the hash; nothing for SHA-1 (the default).
void AppendHashAndMGF(ByteArray& Seq, int32_t HashAlgorithm) {
    if (HashAlgorithm == ALG_SHA1) {
        return;
    }
    // The same identifier goes into both fields, so the written mask hash is always the main hash;
    // the two cannot be set apart here.
    const ByteArray hashId = HashAlgorithmIdentifier(HashAlgorithm);
    const ByteArray a0 = DER(0xA0, hashId);
    // The mask function is an AlgorithmIdentifier whose parameter is itself the hash identifier,
    // which gives [1] { SEQUENCE { id-mgf1, hashId } }.
    ByteArray mgf = DER(0x06, OID_MGF1);
    mgf.insert(mgf.end(), hashId.begin(), hashId.end());
    const ByteArray a1 = DER(0xA1, DER(0x30, mgf));
    Seq.insert(Seq.end(), a0.begin(), a0.end());
    Seq.insert(Seq.end(), a1.begin(), a1.end());
}

// Null passes straight through, so a caller can hand over the result of GetField and test once.
// The downcast is done only after the tag has reported that it is constructed.
TVrASN1ConstrainedTag* AsConstrained(TVrASN1CustomTag* Tag) {
    return Tag != nullptr && Tag->IsConstrained() ? static_cast<TVrASN1ConstrainedTag*>(Tag) : nullptr;
}

// Checks the tag number and the primitive form together before the downcast; a null tag and a
// wrong type both come back as null.
TVrASN1SimpleTag* AsSimple(TVrASN1CustomTag* Tag, uint8_t TagId) {
    return Tag != nullptr && Tag->CheckType(TagId, false) ? static_cast<TVrASN1SimpleTag*>(Tag) : nullptr;
}

// SEQUENCE { OBJECT IDENTIFIER [, NULL] } -> the hash constant; False for another shape.
bool ReadHashAlgorithmIdentifier(TVrASN1CustomTag* Tag, int32_t& HashAlgorithm) {
    auto* seq = AsConstrained(Tag);
    // The NULL after the identifier may be present or absent, since encoders differ on it. A third
    // element, or a second one that is not NULL, fails the read.
    if (seq == nullptr || !seq->CheckType(0x30, true) || seq->Count() < 1 || seq->Count() > 2) {
        return false;
    }
    auto* oid = AsSimple(seq->GetField(0), 0x06);
    if (oid == nullptr || (seq->Count() == 2 && AsSimple(seq->GetField(1), 0x05) == nullptr)) {
        return false;
    }
    HashAlgorithm = GetHashAlgorithmByOID(oid->GetContent());
    return true;
}

// [1] content: SEQUENCE { id-mgf1, hash AlgorithmIdentifier }.
bool ReadMGF(TVrASN1CustomTag* Tag, int32_t& MGFHashAlgorithm) {
    auto* seq = AsConstrained(Tag);
    // The hash parameter is required here, so exactly two elements are accepted, and a mask
    // function other than MGF1 is refused.
    if (seq == nullptr || !seq->CheckType(0x30, true) || seq->Count() != 2) {
        return false;
    }
    auto* oid = AsSimple(seq->GetField(0), 0x06);
    if (oid == nullptr || !CompareContent(oid->GetContent(), OID_MGF1)) {
        return false;
    }
    return ReadHashAlgorithmIdentifier(seq->GetField(1), MGFHashAlgorithm);
}

// The single top-level tag of a parameter buffer, or nil.
TVrASN1CustomTag* SingleTag(TVrASN1ConstrainedTag& List, const void* Buffer, int32_t Size) {
    // Data with a second top-level element fails as well. The returned tag is reached through
    // List, so the caller keeps List alive for as long as it uses the tag.
    if (Buffer == nullptr || Size <= 0 || !List.LoadFromBuffer(Buffer, Size) || List.Count() != 1) {
        return nullptr;
    }
    return List.GetField(0);
}

// The walk shared by the PSS and OAEP readers: each element is one context tag [n] with one element,
// in increasing order, at most MaxTag. Handler(n, inner) reads the element.
template <class Handler>
bool WalkContextSequence(TVrASN1ConstrainedTag* Seq, int32_t MaxTag, Handler&& Handle) {
    if (Seq->Count() > 3) {
        return false;
    }
    int32_t next = 0;
    for (int32_t i = 0; i < Seq->Count(); ++i) {
        auto* ctx = AsConstrained(Seq->GetField(i));
        if (ctx == nullptr || ctx->Count() != 1) {
            return false;
        }
        const int32_t id = ctx->TagId();
        // TagId is the whole identifier octet, and 0xA0 is a constructed context tag numbered 0,
        // so 0xA2 gives n = 2. A plain SEQUENCE, 0x30, gives -112 and fails the lower bound.
        const int32_t n = id - 0xA0;
        if (n < next || n > MaxTag) {
            return false;
        }
        if (!Handle(n, ctx->GetField(0))) {
            return false;
        }
        // Fields may be skipped but neither repeated nor reordered. After A0 next is 1, so A2 is
        // accepted and moves it to 3, while a second A0 has n = 0 and is refused.
        next = n + 1;
    }
    // An empty sequence succeeds without a call to the handler, which leaves the defaults the
    // reader has preset.
    return true;
}

}  // namespace

// ----- PSS and OAEP parameters ----------------------------------------------------------------------

ByteArray TVrRSAKeyMaterial::WritePSSParams(int32_t HashAlgorithm, int32_t SaltSize, int32_t MGFAlgorithm,
                                            int32_t TrailerField) {
    // An empty array is the failure result, and a successful call never returns one. Refusing
    // negative numbers here also keeps the casts to unsigned below from changing a value.
    if (MGFAlgorithm != ALG_MGF1 || SaltSize < 0 || TrailerField < 0) {
        return ByteArray();
    }
    // SHA-1 needs no OID because AppendHashAndMGF leaves both fields out for it.
    if (HashAlgorithm != ALG_SHA1 && GetOIDByHashAlgorithm(HashAlgorithm).empty()) {
        return ByteArray();
    }
    ByteArray seq;
    AppendHashAndMGF(seq, HashAlgorithm);
    // The salt length is written even when it equals the default of 20. A salt of 32 gives A2 03
    // 02 01 20.
    const ByteArray a2 = DER(0xA2, DERInteger(static_cast<uint32_t>(SaltSize)));
    seq.insert(seq.end(), a2.begin(), a2.end());
    // 1 is the default trailer, and DER leaves default values out.
    if (TrailerField != 1) {
        const ByteArray a3 = DER(0xA3, DERInteger(static_cast<uint32_t>(TrailerField)));
        seq.insert(seq.end(), a3.begin(), a3.end());
    }
    return DER(0x30, seq);
}

bool TVrRSAKeyMaterial::ReadPSSParams(const void* InBuffer, int32_t InBufferSize, int32_t& HashAlgorithm,
                                      int32_t& SaltSize, int32_t& MGF, int32_t& MGFHashAlgorithm,
                                      int32_t& TrailerField) {
    // The defaults go in first, because a field missing from the input means its default. After a
    // failed read the outputs may hold a mix of defaults and values already read.
    HashAlgorithm = ALG_SHA1;
    SaltSize = 20;
    MGF = ALG_MGF1;
    MGFHashAlgorithm = ALG_SHA1;
    TrailerField = 1;
    TVrASN1ConstrainedTag list;
    TVrASN1CustomTag* top = SingleTag(list, InBuffer, InBufferSize);
    if (top == nullptr) {
        return false;
    }
    // A bare NULL in place of the sequence is accepted and leaves all the defaults standing.
    if (top->CheckType(0x05, false)) {
        return true;
    }
    auto* seq = AsConstrained(top);
    if (seq == nullptr || !seq->CheckType(0x30, true)) {
        return false;
    }
    return WalkContextSequence(seq, 3, [&](int32_t n, TVrASN1CustomTag* inner) {
        switch (n) {
        case 0: return ReadHashAlgorithmIdentifier(inner, HashAlgorithm);
        case 1: return ReadMGF(inner, MGFHashAlgorithm);
        case 2: {
            auto* i = AsSimple(inner, 0x02);
            if (i == nullptr) {
                return false;
            }
            SaltSize = static_cast<int32_t>(ASN1ReadInteger(*i));
            return true;
        }
        // The walk has already limited n to 0 through 3, so this branch is tag [3].
        default: {
            auto* i = AsSimple(inner, 0x02);
            if (i == nullptr) {
                return false;
            }
            TrailerField = static_cast<int32_t>(ASN1ReadInteger(*i));
            // Only trailer 1 is accepted; another value ends the walk with failure, though the
            // output already holds it.
            return TrailerField == 1;
        }
        }
    });
}

ByteArray TVrRSAKeyMaterial::WriteOAEPParams(int32_t HashAlgorithm, int32_t /*MGFHashAlgorithm*/,
                                             const String& StrLabel) {
    ByteArray seq;
    if (HashAlgorithm != ALG_SHA1 && !GetOIDByHashAlgorithm(HashAlgorithm).empty()) {
        AppendHashAndMGF(seq, HashAlgorithm);
    }
    // An empty label is the default and is left out. Otherwise [2] holds a SEQUENCE of the
    // id-pSpecified identifier and the label as an OCTET STRING.
    if (!StrLabel.empty()) {
        ByteArray src = DER(0x06, OID_P_SPECIFIED);
        const ByteArray label = DER(0x04, BytesOfString(StrLabel));
        src.insert(src.end(), label.begin(), label.end());
        const ByteArray a2 = DER(0xA2, DER(0x30, src));
        seq.insert(seq.end(), a2.begin(), a2.end());
    }
    // With nothing to state, the parameters become a NULL, which ReadOAEPParams takes to mean all
    // defaults.
    if (seq.empty()) {
        return WriteNULL();
    }
    return DER(0x30, seq);
}

bool TVrRSAKeyMaterial::ReadOAEPParams(const void* InBuffer, int32_t InBufferSize, int32_t& HashAlgorithm,
                                       int32_t& MGFHashAlgorithm, String& StrLabel) {
    // Works like ReadPSSParams: defaults first, then each field found overwrites its own. Clearing
    // the label keeps an earlier value of the caller's string from passing for one that was read.
    HashAlgorithm = ALG_SHA1;
    MGFHashAlgorithm = ALG_SHA1;
    StrLabel.clear();
    TVrASN1ConstrainedTag list;
    TVrASN1CustomTag* top = SingleTag(list, InBuffer, InBufferSize);
    if (top == nullptr) {
        return false;
    }
    if (top->CheckType(0x05, false)) {
        return true;
    }
    auto* seq = AsConstrained(top);
    if (seq == nullptr || !seq->CheckType(0x30, true)) {
        return false;
    }
    return WalkContextSequence(seq, 2, [&](int32_t n, TVrASN1CustomTag* inner) {
        switch (n) {
        case 0: return ReadHashAlgorithmIdentifier(inner, HashAlgorithm);
        case 1: return ReadMGF(inner, MGFHashAlgorithm);
        // With MaxTag at 2 this branch can only be tag [2], the label source. It must be
        // id-pSpecified followed by an OCTET STRING, the same pair WriteOAEPParams produces.
        default: {
            auto* src = AsConstrained(inner);
            if (src == nullptr || !src->CheckType(0x30, true) || src->Count() != 2) {
                return false;
            }
            auto* oid = AsSimple(src->GetField(0), 0x06);
            auto* label = AsSimple(src->GetField(1), 0x04);
            if (oid == nullptr || label == nullptr || !CompareContent(oid->GetContent(), OID_P_SPECIFIED)) {
                return false;
            }
            StrLabel = StringOfBytes(label->GetContent());
            return true;
        }
        }
    });
}

}  // namespace vr
