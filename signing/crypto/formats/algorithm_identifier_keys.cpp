// AlgorithmIdentifier members of the DSA, DH, EC, ECDSA and GOST families.
#include "signing/crypto/formats/algorithm_identifier_keys.h"

#include <utility>
#include <vector>

#include "signing/foundation/asn1/asn1_values.h"
#include "signing/foundation/asn1/oids.h"

namespace vr {

using namespace algid;

namespace {

using OIDHash = std::pair<const ByteArray*, int32_t>;

// Reads and writes the parameters element of DSA, DH, EC, ECDSA and GOST AlgorithmIdentifiers.
// Identifiers are matched against static tables or single constants, and in DSA and ECDSA the
// match decides which parameters are accepted and written, so FAlgorithmOID must be set before
// LoadParameters or SaveParameters runs. Loading checks tags and element counts, raises on a
// mismatch and moves the content into fields; saving rebuilds the element from those fields. Raise
// does not return, so code after a failed check can rely on its pointers being non-null.
int32_t HashOf(const ByteArray& oid, const std::vector<OIDHash>& table, int32_t fallback) {
    for (const auto& [o, h] : table) {
        if (CompareContent(oid, *o)) {
            return h;
        }
    }
    return fallback;
}

// Membership is tested apart from HashOf because a fallback hash cannot be told from a real match:
// HashOf with ALG_SHA1 as fallback gives the same answer for OID_DSA_WITH_SHA1 and for an
// identifier that is not listed.
bool InTable(const ByteArray& oid, const std::vector<OIDHash>& table) {
    for (const auto& entry : table) {
        if (CompareContent(oid, *entry.first)) {
            return true;
        }
    }
    return false;
}

// A null pointer gives false, not true, so an absent parameters element is not taken for NULL.
// Callers that accept both test GetCount() as well.
bool IsNullTag(TVrASN1CustomTag* t) { return t != nullptr && t->CheckType(0x05, false); }

// Drops every leading zero byte, where ReadBigInteger drops one: 00 00 FF becomes FF. A value made
// of zeros only becomes empty.
ByteArray StripZeros(const ByteArray& v) {
    std::size_t i = 0;
    while (i < v.size() && v[i] == 0) {
        ++i;
    }
    return ByteArray(v.begin() + static_cast<std::ptrdiff_t>(i), v.end());
}

// For unsigned values of any length. Going through WriteBigInteger keeps a value such as FF from
// being encoded as a negative INTEGER; it is written as 00 FF.
void AddInteger(TVrASN1ConstrainedTag* tag, const ByteArray& value) { AddSimple(tag, 0x02, WriteBigInteger(value)); }

// The element is added with empty content first, and ASN1WriteInteger then fills it in place. The
// cast makes the value unsigned, so callers must pass no negative number.
void AddSmallInteger(TVrASN1ConstrainedTag* tag, int32_t value) {
    ASN1WriteInteger(*AddSimple(tag, 0x02, {}), static_cast<uint32_t>(value));
}

// DSA signature identifiers and their hashes.
const std::vector<OIDHash>& DSASignatures() {
    // Built on the first call and shared afterwards. Entries hold the addresses of the OID
    // constants, not copies, and two identifiers may map to the same hash, as both SHA-1 ones do.
    static const std::vector<OIDHash> table = {{&OID_DSA_WITH_SHA1, ALG_SHA1},
                                               {&OID_DSA_WITH_SHA1_OIW, ALG_SHA1},
                                               {&OID_DSA_WITH_SHA224, ALG_SHA224},
                                               {&OID_DSA_WITH_SHA256, ALG_SHA256},
                                               {&OID_DSA_WITH_SHA3_224, ALG_SHA3_224},
                                               {&OID_DSA_WITH_SHA3_256, ALG_SHA3_256},
                                               {&OID_DSA_WITH_BLAKE2S224, ALG_BLAKE2S224},
                                               {&OID_DSA_WITH_BLAKE2S256, ALG_BLAKE2S256}};
    return table;
}

// Two identifiers name a DSA key. They are the only ones here that carry p, q and g; those in
// DSASignatures() carry at most a NULL.
bool IsDSAKey(const ByteArray& oid) { return CompareContent(oid, OID_DSA) || CompareContent(oid, OID_DSA_OIW); }

// ECDSA identifiers and the hash each implies; the first entry of a hash is the one SetHashAlgorithm picks.
const std::vector<OIDHash>& ECDSAHashes() {
    // Order matters: SetHashAlgorithm searches only the part before OID_ECDSA_WITH_SPECIFIED, by a
    // fixed count. A new identifier that should be picked for its hash belongs in that part, and
    // the count there must grow with it.
    static const std::vector<OIDHash> table = {{&OID_ECDSA_WITH_SHA1, ALG_SHA1},
                                               {&OID_ECDSA_WITH_SHA224, ALG_SHA224},
                                               {&OID_ECDSA_WITH_SHA256, ALG_SHA256},
                                               {&OID_ECDSA_WITH_SHA384, ALG_SHA384},
                                               {&OID_ECDSA_WITH_SHA512, ALG_SHA512},
                                               {&OID_ECDSA_WITH_SHA3_224, ALG_SHA3_224},
                                               {&OID_ECDSA_WITH_SHA3_256, ALG_SHA3_256},
                                               {&OID_ECDSA_WITH_SHA3_384, ALG_SHA3_384},
                                               {&OID_ECDSA_WITH_SHA3_512, ALG_SHA3_512},
                                               {&OID_ECDSA_WITH_BLAKE2S128, ALG_BLAKE2S128},
                                               {&OID_ECDSA_WITH_BLAKE2S160, ALG_BLAKE2S160},
                                               {&OID_ECDSA_WITH_BLAKE2S224, ALG_BLAKE2S224},
                                               {&OID_ECDSA_WITH_BLAKE2S256, ALG_BLAKE2S256},
                                               {&OID_ECDSA_WITH_BLAKE2B160, ALG_BLAKE2B160},
                                               {&OID_ECDSA_WITH_BLAKE2B256, ALG_BLAKE2B256},
                                               {&OID_ECDSA_WITH_BLAKE2B384, ALG_BLAKE2B384},
                                               {&OID_ECDSA_WITH_BLAKE2B512, ALG_BLAKE2B512},
                                               {&OID_ECDSA_WITH_SPECIFIED, ALG_SHA1},
                                               {&OID_PLAIN_ECDSA_SHA1, ALG_SHA1},
                                               {&OID_PLAIN_ECDSA_SHA224, ALG_SHA224},
                                               {&OID_PLAIN_ECDSA_SHA256, ALG_SHA256},
                                               {&OID_PLAIN_ECDSA_SHA384, ALG_SHA384},
                                               {&OID_PLAIN_ECDSA_SHA512, ALG_SHA512},
                                               {&OID_ECDSA_WITH_RECOMMENDED, ALG_UNKNOWN}};
    return table;
}

}  // namespace

// ----- DSA ----------------------------------------------------------------------------------------------

TVrDSAAlgorithmIdentifier::TVrDSAAlgorithmIdentifier() {
    // Both base fields are set together, as they must name the same algorithm. A new object is
    // therefore a key identifier, not a signature one.
    FAlgorithmOID = OID_DSA;
    FAlgorithm = CERT_ALG_DSA;
}

bool TVrDSAAlgorithmIdentifier::CheckAlgorithmOID(const ByteArray& OID) const {
    return IsDSAKey(OID) || InTable(OID, DSASignatures());
}

// One class serves keys and signatures, so the answer depends on the current identifier. With
// OID_DSA_WITH_SHA256 this gives true and GetIsPublicKeyAlgorithm false; with OID_DSA it is the
// other way round.
bool TVrDSAAlgorithmIdentifier::GetIsSignatureAlgorithm() const { return InTable(FAlgorithmOID, DSASignatures()); }

bool TVrDSAAlgorithmIdentifier::GetIsPublicKeyAlgorithm() const { return IsDSAKey(FAlgorithmOID); }

int32_t TVrDSAAlgorithmIdentifier::GetSignatureHashAlgorithm() const {
    // The key identifiers are not in the table, so they fall through to ALG_SHA1, while
    // OID_DSA_WITH_SHA256 gives ALG_SHA256.
    return HashOf(FAlgorithmOID, DSASignatures(), ALG_SHA1);
}

void TVrDSAAlgorithmIdentifier::LoadParameters(TVrASN1ConstrainedTag* Tag) {
    // A SEQUENCE with the identifier alone is accepted, for instance a key that inherits its
    // domain parameters. FP, FQ and FG then keep what they held.
    if (Tag->GetCount() < 2) {
        return;
    }
    TVrASN1CustomTag* p = Tag->GetField(1);
    // Signature identifiers accept a NULL and nothing else. This test has to come before the
    // SEQUENCE is examined, or p, q and g would be taken from a signature identifier.
    if (!IsDSAKey(FAlgorithmOID)) {
        if (!IsNullTag(p)) {
            Raise(kAlgIdInvalidParameters);
        }
        return;
    }
    if (IsNullTag(p)) {
        return;
    }
    TVrASN1ConstrainedTag* seq = Constrained(Tag, 1, 0x30);
    if (seq == nullptr || seq->GetCount() != 3) {
        Raise(kAlgIdInvalidParameters);
    }
    // The numbers are gathered in a local array and stored only when all three have been read, so
    // a bad third INTEGER leaves the fields unchanged.
    ByteArray v[3];
    for (int32_t i = 0; i < 3; ++i) {
        TVrASN1SimpleTag* t = Simple(seq, i, 0x02);
        if (t == nullptr) {
            Raise(kAlgIdInvalidParameters);
        }
        v[i] = ReadBigInteger(t->GetContent());
    }
    // The order on the wire is p, q, g. The DH reader below uses p, g, q, so the two loops cannot
    // be merged without keeping that difference.
    FP = v[0];
    FQ = v[1];
    FG = v[2];
}

void TVrDSAAlgorithmIdentifier::SaveParameters(TVrASN1ConstrainedTag* Tag) const {
    // With one number missing the whole element is left out instead of writing a partial SEQUENCE,
    // which the reader would refuse because it wants exactly three. Signature identifiers get no
    // parameters either, even when a NULL was read.
    if (!IsDSAKey(FAlgorithmOID) || FP.empty() || FQ.empty() || FG.empty()) {
        return;
    }
    auto* seq = AddConstrained(Tag, 0x30);
    AddInteger(seq, FP);
    AddInteger(seq, FQ);
    AddInteger(seq, FG);
}

void TVrDSAAlgorithmIdentifier::Assign(const TVrAlgorithmIdentifier* Source) {
    TVrAlgorithmIdentifier::Assign(Source);
    // The parameters exist only in this class, so a source of another class raises.
    const auto* s = dynamic_cast<const TVrDSAAlgorithmIdentifier*>(Source);
    if (s == nullptr) {
        Raise(kAlgIdInvalid);
    }
    FP = s->FP;
    FQ = s->FQ;
    FG = s->FG;
}

// ----- DH -----------------------------------------------------------------------------------------------

TVrDHAlgorithmIdentifier::TVrDHAlgorithmIdentifier() {
    FAlgorithmOID = OID_DH_PUBLIC_NUMBER;
    FAlgorithm = CERT_ALG_DH_PUBLIC;
}

bool TVrDHAlgorithmIdentifier::CheckAlgorithmOID(const ByteArray& OID) const {
    return CompareContent(OID, OID_DH_PUBLIC_NUMBER);
}

void TVrDHAlgorithmIdentifier::LoadParameters(TVrASN1ConstrainedTag* Tag) {
    // Unlike DSA, the parameters are mandatory: an AlgorithmIdentifier without exactly two
    // elements gives a null seq and ends in the same error as a wrong tag. The inner SEQUENCE may
    // have more than three elements, and the extra ones are not looked at.
    TVrASN1ConstrainedTag* seq = Tag->GetCount() == 2 ? Constrained(Tag, 1, 0x30) : nullptr;
    if (seq == nullptr || seq->GetCount() < 3) {
        Raise(kAlgIdInvalidParameters);
    }
    ByteArray v[3];
    for (int32_t i = 0; i < 3; ++i) {
        TVrASN1SimpleTag* t = Simple(seq, i, 0x02);
        if (t == nullptr) {
            Raise(kAlgIdInvalidParameters);
        }
        v[i] = ReadBigInteger(t->GetContent());
    }
    // X9.42 DomainParameters order: p, g, q (j and the validation parameters are not kept).
    FP = v[0];
    // The second INTEGER is g and the third is q. Swapping these two lines would still load
    // without an error but exchange the generator and the subgroup order.
    FG = v[1];
    FQ = v[2];
}

void TVrDHAlgorithmIdentifier::SaveParameters(TVrASN1ConstrainedTag* Tag) const {
    // The reader needs all three, and an empty INTEGER is no valid DER.
    if (FP.empty() || FG.empty() || FQ.empty()) {
        Raise(kAlgIdInvalidParameters);
    }
    // Nothing is added to Tag before the check above has passed, so a refused save leaves the tree
    // as it was. The order of the three calls must match LoadParameters.
    auto* seq = AddConstrained(Tag, 0x30);
    AddInteger(seq, FP);
    AddInteger(seq, FG);
    AddInteger(seq, FQ);
}

void TVrDHAlgorithmIdentifier::Assign(const TVrAlgorithmIdentifier* Source) {
    TVrAlgorithmIdentifier::Assign(Source);
    const auto* s = dynamic_cast<const TVrDHAlgorithmIdentifier*>(Source);
    if (s == nullptr) {
        Raise(kAlgIdInvalid);
    }
    FP = s->FP;
    FQ = s->FQ;
    FG = s->FG;
}

// ----- EC -----------------------------------------------------------------------------------------------

TVrECAlgorithmIdentifier::TVrECAlgorithmIdentifier() : FHashAlgorithm(ALG_SHA1) { SetAlgorithmOID(OID_EC_PUBLIC_KEY); }

bool TVrECAlgorithmIdentifier::CheckAlgorithmOID(const ByteArray& OID) const {
    return CompareContent(OID, OID_EC_PUBLIC_KEY);
}

// The parameters are a choice of three forms told apart by tag: an OBJECT IDENTIFIER names the
// curve, a NULL means it is implied by context, and a SEQUENCE spells it out. The two flags record
// which form was read, and SaveParameters uses them to write the same form again.
void TVrECAlgorithmIdentifier::LoadParameters(TVrASN1ConstrainedTag* Tag) {
    if (Tag->GetCount() < 2) {
        Raise(kAlgIdInvalidParameters);
    }
    TVrASN1CustomTag* f = Tag->GetField(1);
    if (f->CheckType(0x06, false)) {
        // The cast relies on the CheckType call just before it, which has shown the element to be
        // a primitive OBJECT IDENTIFIER.
        FCurve = static_cast<TVrASN1SimpleTag*>(f)->GetContent();
        FSpecifiedCurve = false;
        FImplicitCurve = false;
        return;
    }
    if (IsNullTag(f)) {
        FImplicitCurve = true;
        FSpecifiedCurve = false;
        return;
    }
    TVrASN1ConstrainedTag* spec = Constrained(Tag, 1, 0x30);
    // Version, field, curve, base point and order are required; up to that point positions are
    // fixed. What follows from index 5 on is optional and handled by the loop at the end.
    if (spec == nullptr || spec->GetCount() < 5) {
        Raise(kAlgIdInvalidParameters);
    }
    TVrASN1SimpleTag* version = Simple(spec, 0, 0x02);
    TVrASN1ConstrainedTag* fieldID = Constrained(spec, 1, 0x30);
    TVrASN1ConstrainedTag* curve = Constrained(spec, 2, 0x30);
    TVrASN1SimpleTag* base = Simple(spec, 3, 0x04);
    TVrASN1SimpleTag* order = Simple(spec, 4, 0x02);
    if (version == nullptr || fieldID == nullptr || curve == nullptr || base == nullptr || order == nullptr) {
        Raise(kAlgIdInvalidParameters);
    }
    FSpecifiedCurve = true;
    FImplicitCurve = false;
    const uint32_t v = ASN1ReadInteger(*version);
    // Only versions 1 to 3 are accepted. The value is kept because 2 and 3 make the curve seed
    // mandatory further down.
    if (v < 1 || v > 3) {
        Raise(kAlgIdInvalidParameters);
    }
    FVersion = static_cast<int32_t>(v);

    TVrASN1SimpleTag* fieldType = Simple(fieldID, 0, 0x06);
    if (fieldID->GetCount() != 2 || fieldType == nullptr) {
        Raise(kAlgIdInvalidParameters);
    }
    const ByteArray ft = fieldType->GetContent();
    // The field type decides how the second element of fieldID is read: one INTEGER for a prime
    // field, or a SEQUENCE of m, basis and basis parameters for a characteristic-two field.
    if (CompareContent(ft, OID_EC_PRIME_FIELD)) {
        TVrASN1SimpleTag* prime = Simple(fieldID, 1, 0x02);
        if (prime == nullptr) {
            Raise(kAlgIdInvalidParameters);
        }
        FP = StripZeros(prime->GetContent());
        FFieldType = kECFieldPrime;
    } else if (CompareContent(ft, OID_EC_CHARACTERISTIC_TWO_FIELD)) {
        TVrASN1ConstrainedTag* c2 = Constrained(fieldID, 1, 0x30);
        TVrASN1SimpleTag* m = c2 != nullptr ? Simple(c2, 0, 0x02) : nullptr;
        TVrASN1SimpleTag* basis = c2 != nullptr ? Simple(c2, 1, 0x06) : nullptr;
        // The null test on c2 comes first in the condition because GetCount() is called on it
        // next; the order of these operands matters.
        if (c2 == nullptr || c2->GetCount() != 3 || m == nullptr || basis == nullptr) {
            Raise(kAlgIdInvalidParameters);
        }
        FM = static_cast<int32_t>(ASN1ReadInteger(*m));
        const ByteArray b = basis->GetContent();
        // This basis is recognised but not handled, so it raises the unsupported message. An
        // unknown basis identifier raises the invalid one.
        if (CompareContent(b, OID_EC_GN_BASIS)) {
            Raise(kAlgIdUnsupportedParameters);
        } else if (CompareContent(b, OID_EC_TP_BASIS)) {
            TVrASN1SimpleTag* k = Simple(c2, 2, 0x02);
            if (k == nullptr) {
                Raise(kAlgIdInvalidParameters);
            }
            FK1 = static_cast<int32_t>(ASN1ReadInteger(*k));
            // Zeroing FK2 and FK3 is what marks a trinomial: SaveParameters picks the basis by
            // them. Values left from an earlier pentanomial would make it write the wrong one.
            FK2 = 0;
            FK3 = 0;
        } else if (CompareContent(b, OID_EC_PP_BASIS)) {
            TVrASN1ConstrainedTag* ks = Constrained(c2, 2, 0x30);
            if (ks == nullptr || ks->GetCount() < 3) {
                Raise(kAlgIdInvalidParameters);
            }
            int32_t k[3];
            for (int32_t i = 0; i < 3; ++i) {
                TVrASN1SimpleTag* t = Simple(ks, i, 0x02);
                if (t == nullptr) {
                    Raise(kAlgIdInvalidParameters);
                }
                k[i] = static_cast<int32_t>(ASN1ReadInteger(*t));
            }
            // The exponents must be positive and strictly rising: 3, 6, 7 passes, while 7, 6, 3 or
            // 3, 3, 7 raises. This also guarantees that FK2 and FK3 are non-zero, which
            // SaveParameters needs to choose the pentanomial form again.
            if (!(0 < k[0] && k[0] < k[1] && k[1] < k[2])) {
                Raise(kAlgIdInvalidParameters);
            }
            FK1 = k[0];
            FK2 = k[1];
            FK3 = k[2];
        } else {
            Raise(kAlgIdInvalidParameters);
        }
        // A prime kept from an earlier load would not belong to this field.
        FP.clear();
        FFieldType = kECFieldCharacteristicTwo;
    } else {
        Raise(kAlgIdInvalidParameters);
    }

    TVrASN1SimpleTag* a = Simple(curve, 0, 0x04);
    TVrASN1SimpleTag* b = Simple(curve, 1, 0x04);
    // The curve is a, b and an optional seed, so two or three elements are allowed.
    if (curve->GetCount() < 2 || curve->GetCount() > 3 || a == nullptr || b == nullptr) {
        Raise(kAlgIdInvalidParameters);
    }
    TVrASN1SimpleTag* seed = nullptr;
    if (curve->GetCount() == 3) {
        seed = Simple(curve, 2, 0x03);
        if (seed == nullptr) {
            Raise(kAlgIdInvalidParameters);
        }
    }
    // For versions 2 and 3 the seed is required. A version 2 structure whose curve has only a and
    // b raises here, while the same curve under version 1 is accepted.
    if (FVersion >= 2 && seed == nullptr) {
        Raise(kAlgIdInvalidParameters);
    }
    // The coefficients and the base point are OCTET STRINGs and are kept byte for byte, leading
    // zeros included, since their length is part of the encoding. Only the order, an INTEGER, is
    // stripped.
    FA = a->GetContent();
    FB = b->GetContent();
    // An absent seed empties the field, so that a seed from an earlier load is not written with
    // this curve.
    FSeed = seed != nullptr ? seed->GetContent() : ByteArray{};
    FBase = base->GetContent();
    FN = StripZeros(order->GetContent());

    // The trailing elements are told apart by tag and not by position, so a hash may follow the
    // order directly with no INTEGER between. A SEQUENCE that does not begin with an OBJECT
    // IDENTIFIER leaves FHashAlgorithm alone; any other tag raises.
    for (int32_t i = 5; i < spec->GetCount(); ++i) {
        TVrASN1CustomTag* t = spec->GetField(i);
        if (t->CheckType(0x02, false)) {
            FH = static_cast<int32_t>(ASN1ReadInteger(*static_cast<TVrASN1SimpleTag*>(t)));
        } else if (t->CheckType(0x30, true)) {
            TVrASN1SimpleTag* oid = Simple(static_cast<TVrASN1ConstrainedTag*>(t), 0, 0x06);
            if (oid != nullptr) {
                FHashAlgorithm = GetHashAlgorithmByOID(oid->GetContent());
            }
        } else {
            Raise(kAlgIdInvalidParameters);
        }
    }
}

void TVrECAlgorithmIdentifier::SaveParameters(TVrASN1ConstrainedTag* Tag) const {
    // The implicit form wins over the others. A loaded implicit curve may still have an older
    // FCurve in the object, which must not be written.
    if (FImplicitCurve) {
        AddSimple(Tag, 0x05, {});
        return;
    }
    // FSpecifiedCurve takes precedence over a name that is still present in FCurve. With the flag
    // off and no name, control goes on to the explicit form.
    if (!FSpecifiedCurve && !FCurve.empty()) {
        AddSimple(Tag, 0x06, FCurve);
        return;
    }
    // An explicit curve needs to know its field.
    if (FFieldType != kECFieldPrime && FFieldType != kECFieldCharacteristicTwo) {
        Raise(kAlgIdInvalidParameters);
    }
    auto* spec = AddConstrained(Tag, 0x30);
    // Version 1 is written whatever FVersion holds; the reader accepts it with or without a seed.
    AddSmallInteger(spec, 1);
    auto* fieldID = AddConstrained(spec, 0x30);
    if (FFieldType == kECFieldPrime) {
        AddSimple(fieldID, 0x06, OID_EC_PRIME_FIELD);
        AddInteger(fieldID, FP);
    } else {
        AddSimple(fieldID, 0x06, OID_EC_CHARACTERISTIC_TWO_FIELD);
        auto* c2 = AddConstrained(fieldID, 0x30);
        AddSmallInteger(c2, FM);
        // Both values must be non-zero for the three-exponent form. FK1, FK2, FK3 of 3, 6, 7 give
        // a SEQUENCE of three INTEGERs, and 74, 0, 0 give the single INTEGER 74.
        if (FK2 != 0 && FK3 != 0) {
            AddSimple(c2, 0x06, OID_EC_PP_BASIS);
            auto* ks = AddConstrained(c2, 0x30);
            AddSmallInteger(ks, FK1);
            AddSmallInteger(ks, FK2);
            AddSmallInteger(ks, FK3);
        } else {
            AddSimple(c2, 0x06, OID_EC_TP_BASIS);
            AddSmallInteger(c2, FK1);
        }
    }
    auto* curve = AddConstrained(spec, 0x30);
    // Written without WriteBigInteger, since these are OCTET STRINGs: an added 00 would change the
    // length of the field element.
    AddSimple(curve, 0x04, FA);
    AddSimple(curve, 0x04, FB);
    if (!FSeed.empty()) {
        // FSeed holds the BIT STRING content as read, its unused-bits octet included.
        AddSimple(curve, 0x03, FSeed);
    }
    AddSimple(spec, 0x04, FBase);
    AddInteger(spec, FN);
    // Zero stands for "not given", and the element is then left out.
    if (FH > 0) {
        AddSmallInteger(spec, FH);
    }
    // ALG_UNKNOWN suppresses the hash element, as there is no identifier to write for it.
    if (FHashAlgorithm != ALG_UNKNOWN) {
        AddHashAlgorithm(spec, FHashAlgorithm);
    }
}

void TVrECAlgorithmIdentifier::Assign(const TVrAlgorithmIdentifier* Source) {
    TVrAlgorithmIdentifier::Assign(Source);
    const auto* s = dynamic_cast<const TVrECAlgorithmIdentifier*>(Source);
    if (s == nullptr) {
        Raise(kAlgIdInvalid);
    }
    // The whole-object copy below also overwrites the base fields. The pair that the base Assign
    // settled on is saved here and put back afterwards. Copying the object whole means a new field
    // is carried over without a change here.
    const ByteArray oid = FAlgorithmOID;
    const int32_t alg = FAlgorithm;
    *this = *s;
    FAlgorithmOID = oid;
    FAlgorithm = alg;
}

// ----- ECDSA --------------------------------------------------------------------------------------------

TVrECDSAAlgorithmIdentifier::TVrECDSAAlgorithmIdentifier() : FHashAlgorithm(ALG_SHA1) {
    SetAlgorithmOID(OID_ECDSA_WITH_SHA1);
    FHashAlgorithm = ALG_SHA1;
}

bool TVrECDSAAlgorithmIdentifier::CheckAlgorithmOID(const ByteArray& OID) const { return InTable(OID, ECDSAHashes()); }

// Keeps the hash in step with the identifier. OID_ECDSA_WITH_SPECIFIED gets ALG_SHA1 as a
// provisional value until LoadParameters or SetHashAlgorithm supplies the real one, and
// OID_ECDSA_WITH_RECOMMENDED gives ALG_UNKNOWN.
void TVrECDSAAlgorithmIdentifier::SetAlgorithmOID(const ByteArray& Value) {
    if (!CheckAlgorithmOID(Value)) {
        return;
    }
    TVrAlgorithmIdentifier::SetAlgorithmOID(Value);
    FHashAlgorithm = HashOf(Value, ECDSAHashes(), ALG_UNKNOWN);
}

void TVrECDSAAlgorithmIdentifier::SetHashAlgorithm(int32_t Value) {
    // This store lasts only for OID_ECDSA_WITH_SPECIFIED, whose hash travels in the parameters and
    // not in the identifier. In the other cases SetAlgorithmOID sets the field again from the
    // identifier it is given.
    FHashAlgorithm = Value;
    if (CompareContent(FAlgorithmOID, OID_ECDSA_WITH_SPECIFIED)) {
        return;
    }
    // Only the first seventeen entries name a hash of their own (the rest are aliases).
    const auto& table = ECDSAHashes();
    for (std::size_t i = 0; i < 17; ++i) {
        // ALG_SHA384 matches at index 3 and selects OID_ECDSA_WITH_SHA384. An object holding
        // OID_PLAIN_ECDSA_SHA256 that is given ALG_SHA256 moves to OID_ECDSA_WITH_SHA256.
        if (table[i].second == Value) {
            SetAlgorithmOID(*table[i].first);
            return;
        }
    }
    // A hash without an identifier, ALG_UNKNOWN included, ends as SHA-1 in both fields, so the
    // value passed in is not kept.
    SetAlgorithmOID(OID_ECDSA_WITH_SHA1);
}

void TVrECDSAAlgorithmIdentifier::LoadParameters(TVrASN1ConstrainedTag* Tag) {
    if (CompareContent(FAlgorithmOID, OID_ECDSA_WITH_SPECIFIED)) {
        if (Tag->GetCount() < 2) {
            Raise(kAlgIdInvalidParameters);
        }
        TVrASN1SimpleTag* oid = Simple(Tag, 1, 0x06);
        // Two spellings of the hash are accepted: a bare OBJECT IDENTIFIER, or a SEQUENCE holding
        // just that. SaveParameters writes the bare one.
        if (oid == nullptr) {
            TVrASN1ConstrainedTag* seq = Constrained(Tag, 1, 0x30);
            // The last operand assigns oid and is reached only when seq exists and has one
            // element, so oid is non-null once this block has been passed.
            if (seq == nullptr || seq->GetCount() != 1 || (oid = Simple(seq, 0, 0x06)) == nullptr) {
                Raise(kAlgIdInvalidParameters);
            }
        }
        FHashAlgorithm = GetHashAlgorithmByOID(oid->GetContent());
        return;
    }
    // For the identifiers that imply their hash, no parameters and a NULL are both accepted on
    // reading.
    if (Tag->GetCount() >= 2 && !IsNullTag(Tag->GetField(1))) {
        Raise(kAlgIdInvalidParameters);
    }
}

void TVrECDSAAlgorithmIdentifier::SaveParameters(TVrASN1ConstrainedTag* Tag) const {
    // The other ECDSA identifiers carry no parameters at all (RFC 3279 section 2.2.3, RFC 5758 section 3.2);
    // a NULL there breaks byte-exact round trips of certificates and strict peers refuse it.
    if (CompareContent(FAlgorithmOID, OID_ECDSA_WITH_SPECIFIED)) {
        AddSimple(Tag, 0x06, GetOIDByHashAlgorithm(FHashAlgorithm));
    }
}

void TVrECDSAAlgorithmIdentifier::Assign(const TVrAlgorithmIdentifier* Source) {
    TVrAlgorithmIdentifier::Assign(Source);
    // An EC key identifier is a valid source too, and only its hash is taken over. A source of
    // neither class raises.
    if (const auto* s = dynamic_cast<const TVrECDSAAlgorithmIdentifier*>(Source)) {
        FHashAlgorithm = s->FHashAlgorithm;
    } else if (const auto* ec = dynamic_cast<const TVrECAlgorithmIdentifier*>(Source)) {
        FHashAlgorithm = ec->FHashAlgorithm;
    } else {
        Raise(kAlgIdInvalid);
    }
}

// ----- GOST R 34.10 -------------------------------------------------------------------------------------

TVrGOST3410AlgorithmIdentifier::TVrGOST3410AlgorithmIdentifier()
    : FPublicKeyParamSet(OID_GOST_R3410_94_CRYPTOPRO_A_PARAMSET),
      FDigestParamSet(OID_GOST_R3411_94_CRYPTOPRO_PARAMSET),
      FEncryptionParamSet(OID_GOST28147_CRYPTOPRO_A_PARAMSET) {
    FAlgorithmOID = OID_GOST_R3410_94;
    FAlgorithm = ALG_PK_GOST_R3410_94;
}

bool TVrGOST3410AlgorithmIdentifier::CheckAlgorithmOID(const ByteArray& OID) const {
    return CompareContent(OID, OID_GOST_R3410_94) || CompareContent(OID, OID_GOST_R3410_2001);
}

void TVrGOST3410AlgorithmIdentifier::LoadParameters(TVrASN1ConstrainedTag* Tag) {
    if (Tag->GetCount() < 2 || IsNullTag(Tag->GetField(1))) {
        return;
    }
    TVrASN1ConstrainedTag* seq = Constrained(Tag, 1, 0x30);
    // The upper limit of three also protects the fixed array below, which is filled up to
    // GetCount().
    if (seq == nullptr || seq->GetCount() < 2 || seq->GetCount() > 3) {
        Raise(kAlgIdInvalidParameters);
    }
    ByteArray sets[3];
    for (int32_t i = 0; i < seq->GetCount(); ++i) {
        TVrASN1SimpleTag* t = Simple(seq, i, 0x06);
        if (t == nullptr) {
            Raise(kAlgIdInvalidParameters);
        }
        sets[i] = t->GetContent();
    }
    FPublicKeyParamSet = sets[0];
    FDigestParamSet = sets[1];
    // The third identifier is optional. With two elements the CryptoPro A set is put in place
    // explicitly, so that a value from an earlier load does not remain.
    FEncryptionParamSet = seq->GetCount() == 3 ? sets[2] : OID_GOST28147_CRYPTOPRO_A_PARAMSET;
}

void TVrGOST3410AlgorithmIdentifier::SaveParameters(TVrASN1ConstrainedTag* Tag) const {
    // The first two sets are required by the reader, so without either of them no parameters are
    // written at all. An empty FEncryptionParamSet only drops the third element.
    if (FPublicKeyParamSet.empty() || FDigestParamSet.empty()) {
        return;
    }
    auto* seq = AddConstrained(Tag, 0x30);
    AddSimple(seq, 0x06, FPublicKeyParamSet);
    AddSimple(seq, 0x06, FDigestParamSet);
    if (!FEncryptionParamSet.empty()) {
        AddSimple(seq, 0x06, FEncryptionParamSet);
    }
}

void TVrGOST3410AlgorithmIdentifier::Assign(const TVrAlgorithmIdentifier* Source) {
    TVrAlgorithmIdentifier::Assign(Source);
    const auto* s = dynamic_cast<const TVrGOST3410AlgorithmIdentifier*>(Source);
    if (s == nullptr) {
        Raise(kAlgIdInvalid);
    }
    FPublicKeyParamSet = s->FPublicKeyParamSet;
    FDigestParamSet = s->FDigestParamSet;
    FEncryptionParamSet = s->FEncryptionParamSet;
}

// ----- GOST R 34.11 with GOST R 34.10 -------------------------------------------------------------------

TVrGOST3411WithGOST3410AlgorithmIdentifier::TVrGOST3411WithGOST3410AlgorithmIdentifier() {
    FAlgorithmOID = OID_GOST_R3411_WITH_R3410_94;
    FAlgorithm = CERT_ALG_GOST_R3411_WITH_R3410_94;
}

bool TVrGOST3411WithGOST3410AlgorithmIdentifier::CheckAlgorithmOID(const ByteArray& OID) const {
    return CompareContent(OID, OID_GOST_R3411_WITH_R3410_94) || CompareContent(OID, OID_GOST_R3411_WITH_R3410_2001);
}

// The hash is the same for both identifiers of this class; they differ only in the signature
// scheme, so no lookup is needed.
int32_t TVrGOST3411WithGOST3410AlgorithmIdentifier::GetSignatureHashAlgorithm() const { return ALG_GOST_R3411_94; }

void TVrGOST3411WithGOST3410AlgorithmIdentifier::LoadParameters(TVrASN1ConstrainedTag* Tag) {
    // Missing parameters and a NULL are equivalent here, and nothing is stored for either.
    if (Tag->GetCount() >= 2 && !IsNullTag(Tag->GetField(1))) {
        Raise(kAlgIdInvalidParameters);
    }
}

// Deliberately empty: the identifier is written alone, even when a NULL was read with it.
void TVrGOST3411WithGOST3410AlgorithmIdentifier::SaveParameters(TVrASN1ConstrainedTag* /*Tag*/) const {}

// The class has no fields of its own, so the base step is the whole copy.
void TVrGOST3411WithGOST3410AlgorithmIdentifier::Assign(const TVrAlgorithmIdentifier* Source) {
    TVrAlgorithmIdentifier::Assign(Source);
}

}  // namespace vr
