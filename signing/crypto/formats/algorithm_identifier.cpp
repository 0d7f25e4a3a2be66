// The AlgorithmIdentifier base class, its factory and the RSA, RSASSA-PSS and RSAES-OAEP members.
#include "signing/crypto/formats/algorithm_identifier.h"

#include <utility>
#include <vector>

#include "signing/crypto/formats/algorithm_identifier_keys.h"
#include "signing/foundation/asn1/asn1_values.h"
#include "signing/foundation/asn1/oids.h"

namespace vr {

namespace algid {

// The content octets of a DER INTEGER as an unsigned magnitude. DER puts one 00 in front of a
// value whose top bit is set, so 00 80 comes back as 80, while 7F is returned as it is. At most
// one zero is dropped, and a lone 00, the number zero, becomes an empty array.
ByteArray ReadBigInteger(const ByteArray& content) {
    if (!content.empty() && content[0] == 0) {
        return ByteArray(content.begin() + 1, content.end());
    }
    return content;
}

// The reverse of ReadBigInteger: INTEGER is signed, so a magnitude starting at 0x80 or above would
// read back as negative without a leading 00. 80 becomes 00 80, and 7F stays as it is. An empty
// array passes through unchanged.
ByteArray WriteBigInteger(const ByteArray& value) {
    if (!value.empty() && value[0] >= 0x80) {
        return SgConcatArrays(0x00, value);
    }
    return value;
}

// A typed look at one child. A missing field and a field of another type both give null, so
// callers need one test before they raise their own error. The type check must come before the
// cast, because static_cast verifies nothing at run time.
TVrASN1SimpleTag* Simple(TVrASN1ConstrainedTag* tag, int32_t index, uint8_t tagId) {
    TVrASN1CustomTag* f = tag->GetField(index);
    if (f == nullptr || !f->CheckType(tagId, false)) {
        return nullptr;
    }
    return static_cast<TVrASN1SimpleTag*>(f);
}

// The counterpart of Simple for constructed children such as SEQUENCE (0x30), with the same null
// result for a missing or mistyped field.
TVrASN1ConstrainedTag* Constrained(TVrASN1ConstrainedTag* tag, int32_t index, uint8_t tagId) {
    TVrASN1CustomTag* f = tag->GetField(index);
    if (f == nullptr || !f->CheckType(tagId, true)) {
        return nullptr;
    }
    return static_cast<TVrASN1ConstrainedTag*>(f);
}

// AddField gives the index of the new child, which is fetched again to fill it in. The flag passed
// to AddField decides which class the child has, so it must agree with the cast. The returned
// pointer is borrowed from the parent tag.
TVrASN1SimpleTag* AddSimple(TVrASN1ConstrainedTag* tag, uint8_t tagId, const ByteArray& content) {
    auto* t = static_cast<TVrASN1SimpleTag*>(tag->GetField(tag->AddField(false)));
    t->SetTagId(tagId);
    t->SetContent(content);
    return t;
}

// Returns the new, still empty element so that calls can be nested:
// AddConstrained(AddConstrained(seq, 0xA2), 0x30) builds a context tag [2] with a SEQUENCE inside.
TVrASN1ConstrainedTag* AddConstrained(TVrASN1ConstrainedTag* tag, uint8_t tagId) {
    auto* t = static_cast<TVrASN1ConstrainedTag*>(tag->GetField(tag->AddField(true)));
    t->SetTagId(tagId);
    return t;
}

// Writes SEQUENCE { OID, NULL }. The NULL is written every time, although ReadHashAlgorithm also
// accepts the form without it.
void AddHashAlgorithm(TVrASN1ConstrainedTag* tag, int32_t hashAlgorithm) {
    auto* seq = AddConstrained(tag, 0x30);
    AddSimple(seq, 0x06, GetOIDByHashAlgorithm(hashAlgorithm));
    AddSimple(seq, 0x05, {});
}

// Does not return. The checks in this code rely on that: they use a pointer straight after the
// test that raises on null, with no else branch.
void Raise(const char16_t* message) { throw EVrAlgorithmIdentifierError(0, String(message)); }

}  // namespace algid

using namespace algid;

namespace {

// Compares by content, not by address. The list holds pointers so that the OID arrays are not
// copied for each lookup.
bool InList(const ByteArray& oid, std::initializer_list<const ByteArray*> list) {
    for (const ByteArray* o : list) {
        if (CompareContent(oid, *o)) {
            return true;
        }
    }
    return false;
}

// The identifiers that both ways of creating an object treat as RSA. OID_MD5 is left out on
// purpose of this shared list: FamilyOf adds it for tags only, and the RSA class adds it in its
// own CheckAlgorithmOID.
const std::initializer_list<const ByteArray*>& RSASignatureOIDs() {
    static const std::initializer_list<const ByteArray*> list = {&OID_RSA_ENCRYPTION,
                                                                 &OID_RIPEMD160_WITH_RSA,
                                                                 &OID_MD2_WITH_RSA,
                                                                 &OID_MD5_WITH_RSA,
                                                                 &OID_SHA1_WITH_RSA,
                                                                 &OID_SHA1_WITH_RSA_OIW,
                                                                 &OID_SHA224_WITH_RSA,
                                                                 &OID_SHA256_WITH_RSA,
                                                                 &OID_SHA384_WITH_RSA,
                                                                 &OID_SHA512_WITH_RSA,
                                                                 &OID_RSA_WITH_SHA3_224,
                                                                 &OID_RSA_WITH_SHA3_256,
                                                                 &OID_RSA_WITH_SHA3_384,
                                                                 &OID_RSA_WITH_SHA3_512,
                                                                 &OID_RSA_WITH_BLAKE2S128,
                                                                 &OID_RSA_WITH_BLAKE2S160,
                                                                 &OID_RSA_WITH_BLAKE2S224,
                                                                 &OID_RSA_WITH_BLAKE2S256,
                                                                 &OID_RSA_WITH_BLAKE2B160,
                                                                 &OID_RSA_WITH_BLAKE2B256,
                                                                 &OID_RSA_WITH_BLAKE2B384,
                                                                 &OID_RSA_WITH_BLAKE2B512,
                                                                 &OID_RSA_X509};
    return list;
}

// RSA signature identifiers and their hashes.
const std::vector<std::pair<const ByteArray*, int32_t>>& RSAHashes() {
    // Read in both directions, so row order matters. SetHashAlgorithm takes the first row with a
    // given hash: ALG_SHA1 occurs twice, and OID_SHA1_WITH_RSA wins because the OIW variant is the
    // last row. OID_RSA_ENCRYPTION and OID_RSA_X509 have no row, since they name no hash.
    static const std::vector<std::pair<const ByteArray*, int32_t>> table = {{&OID_SHA1_WITH_RSA, ALG_SHA1},
                                                                            {&OID_MD5_WITH_RSA, ALG_MD5},
                                                                            {&OID_MD2_WITH_RSA, ALG_MD2},
                                                                            {&OID_SHA256_WITH_RSA, ALG_SHA256},
                                                                            {&OID_SHA384_WITH_RSA, ALG_SHA384},
                                                                            {&OID_SHA512_WITH_RSA, ALG_SHA512},
                                                                            {&OID_SHA224_WITH_RSA, ALG_SHA224},
                                                                            {&OID_RIPEMD160_WITH_RSA, ALG_RIPEMD160},
                                                                            {&OID_RSA_WITH_SHA3_224, ALG_SHA3_224},
                                                                            {&OID_RSA_WITH_SHA3_256, ALG_SHA3_256},
                                                                            {&OID_RSA_WITH_SHA3_384, ALG_SHA3_384},
                                                                            {&OID_RSA_WITH_SHA3_512, ALG_SHA3_512},
                                                                            {&OID_RSA_WITH_BLAKE2S128, ALG_BLAKE2S128},
                                                                            {&OID_RSA_WITH_BLAKE2S160, ALG_BLAKE2S160},
                                                                            {&OID_RSA_WITH_BLAKE2S224, ALG_BLAKE2S224},
                                                                            {&OID_RSA_WITH_BLAKE2S256, ALG_BLAKE2S256},
                                                                            {&OID_RSA_WITH_BLAKE2B160, ALG_BLAKE2B160},
                                                                            {&OID_RSA_WITH_BLAKE2B256, ALG_BLAKE2B256},
                                                                            {&OID_RSA_WITH_BLAKE2B384, ALG_BLAKE2B384},
                                                                            {&OID_RSA_WITH_BLAKE2B512, ALG_BLAKE2B512},
                                                                            {&OID_SHA1_WITH_RSA_OIW, ALG_SHA1}};
    return table;
}

// One value for each concrete class that Make can build. None means that no list matched, and Make
// turns it into an exception. A new family needs both a test in FamilyOf and a case in Make.
enum class Family { None, RSA, PSS, OAEP, DSA, DH, EC, ECDSA, GOST3410, GOST3411With };

// The class an identifier belongs to. fromTag: the lists of CreateFromTag (which take the MD5 digest
// identifier as RSA and refuse the plain-ECDSA ones); otherwise those of CreateByAlgorithmOID.
Family FamilyOf(const ByteArray& oid, bool fromTag) {
    if (InList(oid, RSASignatureOIDs()) || (fromTag && CompareContent(oid, OID_MD5))) {
        return Family::RSA;
    }
    if (CompareContent(oid, OID_RSASSA_PSS)) {
        return Family::PSS;
    }
    if (CompareContent(oid, OID_RSAES_OAEP)) {
        return Family::OAEP;
    }
    if (InList(oid, {&OID_DSA, &OID_DSA_WITH_SHA1, &OID_DSA_OIW, &OID_DSA_WITH_SHA1_OIW, &OID_DSA_WITH_SHA224,
                     &OID_DSA_WITH_SHA256, &OID_DSA_WITH_SHA3_224, &OID_DSA_WITH_SHA3_256, &OID_DSA_WITH_BLAKE2S224,
                     &OID_DSA_WITH_BLAKE2S256})) {
        return Family::DSA;
    }
    if (CompareContent(oid, OID_DH_PUBLIC_NUMBER)) {
        return Family::DH;
    }
    if (CompareContent(oid, OID_EC_PUBLIC_KEY)) {
        return Family::EC;
    }
    if (InList(oid, {&OID_ECDSA_WITH_SHA1, &OID_ECDSA_WITH_RECOMMENDED, &OID_ECDSA_WITH_SHA224, &OID_ECDSA_WITH_SHA256,
                     &OID_ECDSA_WITH_SHA384, &OID_ECDSA_WITH_SHA512, &OID_ECDSA_WITH_SHA3_224, &OID_ECDSA_WITH_SHA3_256,
                     &OID_ECDSA_WITH_SHA3_384, &OID_ECDSA_WITH_SHA3_512, &OID_ECDSA_WITH_BLAKE2S128,
                     &OID_ECDSA_WITH_BLAKE2S160, &OID_ECDSA_WITH_BLAKE2S224, &OID_ECDSA_WITH_BLAKE2S256,
                     &OID_ECDSA_WITH_BLAKE2B160, &OID_ECDSA_WITH_BLAKE2B256, &OID_ECDSA_WITH_BLAKE2B384,
                     &OID_ECDSA_WITH_BLAKE2B512, &OID_ECDSA_WITH_SPECIFIED}) ||
        (!fromTag && InList(oid, {&OID_PLAIN_ECDSA_SHA1, &OID_PLAIN_ECDSA_SHA224, &OID_PLAIN_ECDSA_SHA256,
                                  &OID_PLAIN_ECDSA_SHA384, &OID_PLAIN_ECDSA_SHA512}))) {
        return Family::ECDSA;
    }
    if (InList(oid, {&OID_GOST_R3410_94, &OID_GOST_R3410_2001})) {
        return Family::GOST3410;
    }
    if (InList(oid, {&OID_GOST_R3411_WITH_R3410_94, &OID_GOST_R3411_WITH_R3410_2001})) {
        return Family::GOST3411With;
    }
    return Family::None;
}

// Gives an object in its constructor's default state; the caller still has to set the OID or load
// the tag.
std::unique_ptr<TVrAlgorithmIdentifier> Make(Family f) {
    switch (f) {
    case Family::RSA: return std::make_unique<TVrRSAAlgorithmIdentifier>();
    case Family::PSS: return std::make_unique<TVrRSAPSSAlgorithmIdentifier>();
    case Family::OAEP: return std::make_unique<TVrRSAOAEPAlgorithmIdentifier>();
    case Family::DSA: return std::make_unique<TVrDSAAlgorithmIdentifier>();
    case Family::DH: return std::make_unique<TVrDHAlgorithmIdentifier>();
    case Family::EC: return std::make_unique<TVrECAlgorithmIdentifier>();
    case Family::ECDSA: return std::make_unique<TVrECDSAAlgorithmIdentifier>();
    case Family::GOST3410: return std::make_unique<TVrGOST3410AlgorithmIdentifier>();
    case Family::GOST3411With: return std::make_unique<TVrGOST3411WithGOST3410AlgorithmIdentifier>();
    case Family::None: break;
    }
    // Reached only for None. No return statement is needed after it because Raise throws.
    Raise(kAlgIdUnknown);
}

// Step 1 of every load: one or two fields, the first a primitive OBJECT IDENTIFIER; its content.
ByteArray CheckShape(TVrASN1ConstrainedTag* tag) {
    // The second field, the parameters, is optional here. Whether it may be absent and what it may
    // hold is left to each class's LoadParameters.
    if (tag == nullptr || tag->GetCount() < 1 || tag->GetCount() > 2) {
        Raise(kAlgIdInvalid);
    }
    TVrASN1SimpleTag* oid = Simple(tag, 0, 0x06);
    if (oid == nullptr) {
        Raise(kAlgIdInvalid);
    }
    return oid->GetContent();
}

// False for a missing field as well, so callers that allow absent parameters test the field count
// separately.
bool IsNull(TVrASN1CustomTag* t) { return t != nullptr && t->CheckType(0x05, false); }

// A hash AlgorithmIdentifier inside PSS or OAEP parameters: SEQUENCE { OID [, NULL] }; its hash constant.
int32_t ReadHashAlgorithm(TVrASN1CustomTag* t) {
    if (t == nullptr || !t->CheckType(0x30, true)) {
        Raise(kAlgIdInvalidParameters);
    }
    auto* seq = static_cast<TVrASN1ConstrainedTag*>(t);
    if (seq->GetCount() < 1 || seq->GetCount() > 2) {
        Raise(kAlgIdInvalidParameters);
    }
    TVrASN1SimpleTag* oid = Simple(seq, 0, 0x06);
    // The parameters may be left out, but if a second field is there it has to be NULL.
    if (oid == nullptr || (seq->GetCount() == 2 && !IsNull(seq->GetField(1)))) {
        Raise(kAlgIdInvalidParameters);
    }
    // The lookup result is passed on untested, so a well-formed but unrecognised hash OID does not
    // raise here.
    return GetHashAlgorithmByOID(oid->GetContent());
}

// maskGenAlgorithm: SEQUENCE { OID id-mgf1, SEQUENCE { hash OID [, NULL] } }; the MGF hash.
int32_t ReadMGF(TVrASN1CustomTag* t) {
    if (t == nullptr || !t->CheckType(0x30, true)) {
        Raise(kAlgIdInvalidParameters);
    }
    auto* seq = static_cast<TVrASN1ConstrainedTag*>(t);
    if (seq->GetCount() != 2) {
        Raise(kAlgIdInvalidParameters);
    }
    TVrASN1SimpleTag* oid = Simple(seq, 0, 0x06);
    // Only the outer shape is tested at this point; ReadHashAlgorithm checks the inside of the
    // nested SEQUENCE.
    if (oid == nullptr || Constrained(seq, 1, 0x30) == nullptr) {
        Raise(kAlgIdInvalidParameters);
    }
    // A well-formed identifier of another mask function is reported as unsupported, not as
    // invalid, so that callers can tell the two apart.
    if (!CompareContent(oid->GetContent(), OID_MGF1)) {
        Raise(kAlgIdUnsupportedParameters);
    }
    return ReadHashAlgorithm(seq->GetField(1));
}

// Writes the structure that ReadMGF reads. The function OID is fixed to MGF1, which is why both
// SaveParameters methods refuse another FMGF before they get here.
void AddMGF(TVrASN1ConstrainedTag* tag, int32_t hashAlgorithm) {
    auto* seq = AddConstrained(tag, 0x30);
    AddSimple(seq, 0x06, OID_MGF1);
    AddHashAlgorithm(seq, hashAlgorithm);
}

// A context tag [n] holding exactly one element, or null.
TVrASN1ConstrainedTag* ContextTag(TVrASN1CustomTag* t) {
    // The mask 0xE0 keeps the class bits and the constructed bit, and 0xA0 is context-specific
    // plus constructed. 0xA1 passes with tag number 1, while a SEQUENCE, 0x30, gives 0x20 and is
    // refused. Number 0x1F marks the multi-byte tag form, which is not accepted.
    if (t == nullptr || !t->GetConstrained() || (t->TagId() & 0xE0) != 0xA0 || t->TagNum() == 0x1F) {
        return nullptr;
    }
    auto* c = static_cast<TVrASN1ConstrainedTag*>(t);
    return c->GetCount() == 1 ? c : nullptr;
}

// Used for the PSS salt length and trailer field. The result is unsigned, and the callers cast it
// to int32_t.
uint32_t ReadSmallInteger(TVrASN1CustomTag* t) {
    if (t == nullptr || !t->CheckType(0x02, false)) {
        Raise(kAlgIdInvalidParameters);
    }
    return ASN1ReadInteger(*static_cast<TVrASN1SimpleTag*>(t));
}

}  // namespace

// ----- base class ---------------------------------------------------------------------------------------

TVrAlgorithmIdentifier::TVrAlgorithmIdentifier() : FAlgorithm(ALG_UNKNOWN) {}

// The OID is read first because it decides which class to build. LoadFromTag then repeats the
// shape check, as it can also be called on an existing object. If loading raises, the unique_ptr
// frees the half-loaded object.
std::unique_ptr<TVrAlgorithmIdentifier> TVrAlgorithmIdentifier::CreateFromTag(TVrASN1ConstrainedTag* Tag) {
    const ByteArray oid = CheckShape(Tag);
    auto result = Make(FamilyOf(oid, true));
    result->LoadFromTag(Tag);
    return result;
}

// The parsed root is only a container for the top-level elements of the buffer, so the identifier
// itself is its field 0. There must be exactly one such element and it must be constructed, which
// also makes the cast valid. The new object keeps its own copies, because root is gone on return.
std::unique_ptr<TVrAlgorithmIdentifier> TVrAlgorithmIdentifier::CreateFromBuffer(const void* Buffer, int32_t Size) {
    TVrASN1ConstrainedTag root;
    if (Buffer == nullptr || Size <= 0 || !root.LoadFromBuffer(Buffer, Size) || root.GetCount() != 1 ||
        !root.GetField(0)->GetConstrained()) {
        Raise(kAlgIdInvalid);
    }
    return CreateFromTag(static_cast<TVrASN1ConstrainedTag*>(root.GetField(0)));
}

// Public-key identifiers are tried before signature identifiers, in the same order as in
// SetAlgorithm. An OID that fits no family raises in Make.
std::unique_ptr<TVrAlgorithmIdentifier> TVrAlgorithmIdentifier::CreateByAlgorithm(int32_t Algorithm) {
    ByteArray oid = GetOIDByPKAlgorithm(Algorithm);
    if (oid.empty()) {
        oid = GetOIDBySigAlgorithm(Algorithm);
    }
    return CreateByAlgorithmOID(oid);
}

// The OID has to be set after construction because one class serves many identifiers. A new RSA
// object starts as OID_RSA_ENCRYPTION, and OID_SHA256_WITH_RSA then switches its hash to
// ALG_SHA256. Parameters keep the constructor's defaults.
std::unique_ptr<TVrAlgorithmIdentifier> TVrAlgorithmIdentifier::CreateByAlgorithmOID(const ByteArray& OID) {
    auto result = Make(FamilyOf(OID, false));
    result->SetAlgorithmOID(OID);
    return result;
}

// Unlike CreateByAlgorithm, this cannot change the class of the object. If the OID found is not
// one this class accepts, SetAlgorithmOID leaves the object as it was.
void TVrAlgorithmIdentifier::SetAlgorithm(int32_t Value) {
    ByteArray oid = GetOIDByPKAlgorithm(Value);
    if (oid.empty()) {
        oid = GetOIDBySigAlgorithm(Value);
    }
    SetAlgorithmOID(oid);
}

// An OID the class does not accept is ignored without an error, so callers that need a failure
// must call CheckAlgorithmOID first, as LoadFromTag does. FAlgorithm and FAlgorithmOID are set
// together and have to stay in step.
void TVrAlgorithmIdentifier::SetAlgorithmOID(const ByteArray& Value) {
    if (!CheckAlgorithmOID(Value)) {
        return;
    }
    FAlgorithm = GetPKAlgorithmByOID(Value);
    // The public-key table comes first; only an OID it does not know is looked up as a signature
    // algorithm.
    if (FAlgorithm == ALG_UNKNOWN) {
        FAlgorithm = GetSigAlgorithmByOID(Value);
    }
    FAlgorithmOID = Value;
}

// The default for identifiers that carry no signature hash.
int32_t TVrAlgorithmIdentifier::GetSignatureHashAlgorithm() const { return ALG_UNKNOWN; }

// Copies only the fields of the base class. The overrides call this first and then copy their own
// parameters after checking the type of the source.
void TVrAlgorithmIdentifier::Assign(const TVrAlgorithmIdentifier* Source) {
    if (Source == nullptr) {
        Raise(kAlgIdInvalid);
    }
    FAlgorithmOID = Source->FAlgorithmOID;
    FAlgorithm = Source->FAlgorithm;
}

// The OID selects the concrete class, and Assign then copies the parameters, which the OID alone
// does not carry, such as a PSS salt size.
std::unique_ptr<TVrAlgorithmIdentifier> TVrAlgorithmIdentifier::Clone() const {
    auto result = CreateByAlgorithmOID(FAlgorithmOID);
    result->Assign(this);
    return result;
}

// Equality is that of the DER encoding, so parameters count as well as the OID: two PSS
// identifiers with salt sizes 20 and 32 differ. Both sides are encoded on every call, and an
// encoding error comes out of here as an exception.
bool TVrAlgorithmIdentifier::Equals(const TVrAlgorithmIdentifier* Algorithm) const {
    return Algorithm != nullptr && CompareContent(SaveToBytes(), Algorithm->SaveToBytes());
}

bool TVrAlgorithmIdentifier::IsAlgorithmSupported(int32_t Algorithm) const {
    ByteArray oid = GetOIDByAlgorithm(Algorithm);
    if (oid.empty()) {
        oid = GetOIDBySigAlgorithm(Algorithm);
    }
    return CheckAlgorithmOID(oid);
}

// Reloads an existing object from the first top-level element. The class stays the same, so an OID
// of another family raises in LoadFromTag instead of producing a different object.
void TVrAlgorithmIdentifier::LoadFromBuffer(const void* Buffer, int32_t Size) {
    TVrASN1ConstrainedTag root;
    if (Buffer == nullptr || Size <= 0 || !root.LoadFromBuffer(Buffer, Size) || root.GetCount() < 1 ||
        !root.GetField(0)->GetConstrained()) {
        Raise(kAlgIdInvalid);
    }
    LoadFromTag(static_cast<TVrASN1ConstrainedTag*>(root.GetField(0)));
}

// Here the local tag is the identifier's SEQUENCE itself, not a container around it as in the load
// methods, because SaveToTag sets the tag id on the object it is given.
bool TVrAlgorithmIdentifier::SaveToBuffer(void* Buffer, int32_t& Size) const {
    TVrASN1ConstrainedTag tag;
    SaveToTag(&tag);
    return tag.SaveToBuffer(Buffer, Size);
}

ByteArray TVrAlgorithmIdentifier::SaveToBytes() const {
    TVrASN1ConstrainedTag tag;
    SaveToTag(&tag);
    return SaveTagToBytes(tag);
}

void TVrAlgorithmIdentifier::LoadFromTag(TVrASN1ConstrainedTag* Tag) {
    const ByteArray oid = CheckShape(Tag);
    // Needed because SetAlgorithmOID ignores a foreign OID in silence; without this test the
    // parameters would be read under the previous identifier.
    if (!CheckAlgorithmOID(oid)) {
        Raise(kAlgIdUnknown);
    }
    // Set before LoadParameters, so that the parameters are read with the new identifier already
    // in place.
    SetAlgorithmOID(oid);
    LoadParameters(Tag);
}

void TVrAlgorithmIdentifier::SaveToTag(TVrASN1ConstrainedTag* Tag) const {
    // Drops whatever the caller's tag held, since fields are only ever appended below and OID and
    // parameters have to be fields 0 and 1.
    Tag->Clear();
    Tag->SetTagId(0x30);
    AddSimple(Tag, 0x06, FAlgorithmOID);
    SaveParameters(Tag);
}

// Encodes the whole identifier and returns only its second field with tag and length, so NULL
// parameters give 05 00. The result is empty when SaveParameters added nothing.
ByteArray TVrAlgorithmIdentifier::WriteParameters() const {
    TVrASN1ConstrainedTag tag;
    SaveToTag(&tag);
    if (tag.GetCount() < 2) {
        return {};
    }
    return SaveTagToBytes(*tag.GetField(1));
}

// The strictest form, for classes that do not override it: the parameters must be present and
// NULL. An absent field raises too.
void TVrAlgorithmIdentifier::LoadParameters(TVrASN1ConstrainedTag* Tag) {
    if (Tag->GetCount() != 2 || !IsNull(Tag->GetField(1))) {
        Raise(kAlgIdInvalidParameters);
    }
}

void TVrAlgorithmIdentifier::SaveParameters(TVrASN1ConstrainedTag* Tag) const { AddSimple(Tag, 0x05, {}); }

// The base class accepts no OID, so a derived class has to override this before SetAlgorithmOID or
// LoadFromTag can take effect.
bool TVrAlgorithmIdentifier::CheckAlgorithmOID(const ByteArray& /*OID*/) const { return false; }

// ----- RSA ----------------------------------------------------------------------------------------------

TVrRSAAlgorithmIdentifier::TVrRSAAlgorithmIdentifier() : FHashAlgorithm(ALG_UNKNOWN) {
    // During construction a virtual call reaches this class's own CheckAlgorithmOID, so the OID is
    // accepted. The same call in the base constructor would find the base version, which refuses
    // everything.
    SetAlgorithmOID(OID_RSA_ENCRYPTION);
}

bool TVrRSAAlgorithmIdentifier::CheckAlgorithmOID(const ByteArray& OID) const {
    return InList(OID, RSASignatureOIDs()) || CompareContent(OID, OID_MD5);
}

// Keeps FHashAlgorithm in step with the OID. The test is repeated here, although the base method
// has it too, so that a refused OID does not reset the hash.
void TVrRSAAlgorithmIdentifier::SetAlgorithmOID(const ByteArray& Value) {
    if (!CheckAlgorithmOID(Value)) {
        return;
    }
    TVrAlgorithmIdentifier::SetAlgorithmOID(Value);
    // Cleared first because plain RSA identifiers have no row in the table; otherwise the hash of
    // the previous OID would remain.
    FHashAlgorithm = ALG_UNKNOWN;
    for (const auto& [oid, hash] : RSAHashes()) {
        if (CompareContent(Value, *oid)) {
            FHashAlgorithm = hash;
        }
    }
}

bool TVrRSAAlgorithmIdentifier::GetIsPublicKeyAlgorithm() const { return FAlgorithm == CERT_ALG_RSA_ENCRYPTION; }

// The hash is changed by choosing the matching OID, which then sets FHashAlgorithm. ALG_SHA256
// selects OID_SHA256_WITH_RSA; a hash without a row falls back to plain RSA encryption, with the
// hash unknown.
void TVrRSAAlgorithmIdentifier::SetHashAlgorithm(int32_t Value) {
    for (const auto& [oid, hash] : RSAHashes()) {
        if (hash == Value) {
            SetAlgorithmOID(*oid);
            return;
        }
    }
    SetAlgorithmOID(OID_RSA_ENCRYPTION);
}

void TVrRSAAlgorithmIdentifier::Assign(const TVrAlgorithmIdentifier* Source) {
    TVrAlgorithmIdentifier::Assign(Source);
    const auto* rsa = dynamic_cast<const TVrRSAAlgorithmIdentifier*>(Source);
    if (rsa == nullptr) {
        Raise(kAlgIdInvalid);
    }
    FHashAlgorithm = rsa->FHashAlgorithm;
}

// More lenient than the base method: the parameters may be absent, NULL or an INTEGER. The
// integer's value is not kept.
void TVrRSAAlgorithmIdentifier::LoadParameters(TVrASN1ConstrainedTag* Tag) {
    if (Tag->GetCount() < 2) {
        return;
    }
    TVrASN1CustomTag* p = Tag->GetField(1);
    if (!IsNull(p) && !p->CheckType(0x02, false)) {
        Raise(kAlgIdInvalidParameters);
    }
}

// ----- RSASSA-PSS ---------------------------------------------------------------------------------------

TVrRSAPSSAlgorithmIdentifier::TVrRSAPSSAlgorithmIdentifier() {
    ResetDefaults();
    FAlgorithm = CERT_ALG_RSA_PSS;
    FAlgorithmOID = OID_RSASSA_PSS;
}

// The defaults that PKCS #1 gives to omitted fields: SHA-1, MGF1 with SHA-1, a 20-byte salt and
// trailer field 1. Loading starts from them and SaveParameters compares against the same values,
// so the two must change together.
void TVrRSAPSSAlgorithmIdentifier::ResetDefaults() {
    FHashAlgorithm = ALG_SHA1;
    FSaltSize = 20;
    FTrailerField = 1;
    FMGF = ALG_MGF1;
    FMGFHashAlgorithm = ALG_SHA1;
}

bool TVrRSAPSSAlgorithmIdentifier::CheckAlgorithmOID(const ByteArray& OID) const {
    return CompareContent(OID, OID_RSASSA_PSS);
}

void TVrRSAPSSAlgorithmIdentifier::LoadParameters(TVrASN1ConstrainedTag* Tag) {
    // Omitted fields mean their defaults, so values from an earlier load must not survive. Absent
    // or NULL parameters therefore leave the pure default set.
    ResetDefaults();
    if (Tag->GetCount() < 2 || IsNull(Tag->GetField(1))) {
        return;
    }
    TVrASN1ConstrainedTag* seq = Constrained(Tag, 1, 0x30);
    if (seq == nullptr || seq->GetCount() > 4) {
        Raise(kAlgIdInvalidParameters);
    }
    int32_t last = -1;
    for (int32_t i = 0; i < seq->GetCount(); ++i) {
        TVrASN1ConstrainedTag* ctx = ContextTag(seq->GetField(i));
        if (ctx == nullptr) {
            Raise(kAlgIdInvalidParameters);
        }
        const int32_t num = ctx->TagNum();
        // Tag numbers must rise strictly, which rules out both duplicates and a wrong order: [0],
        // [2] is accepted, while [2], [1] and [1], [1] raise. With last starting at -1, [0] is
        // allowed as the first field.
        if (num > 3 || num <= last) {
            Raise(kAlgIdInvalidParameters);
        }
        last = num;
        TVrASN1CustomTag* inner = ctx->GetField(0);
        switch (num) {
        case 0: FHashAlgorithm = ReadHashAlgorithm(inner); break;
        case 1: FMGFHashAlgorithm = ReadMGF(inner); break;
        case 2: FSaltSize = static_cast<int32_t>(ReadSmallInteger(inner)); break;
        default:
            FTrailerField = static_cast<int32_t>(ReadSmallInteger(inner));
            if (FTrailerField != 1) {
                Raise(kAlgIdUnsupportedParameters);
            }
            // Number 3 is the highest allowed, so nothing valid can follow it.
            return;
        }
    }
}

void TVrRSAPSSAlgorithmIdentifier::SaveParameters(TVrASN1ConstrainedTag* Tag) const {
    if (FMGF != ALG_MGF1) {
        Raise(kAlgIdInvalidParameters);
    }
    // The full default set is written as NULL, which LoadParameters reads back as the defaults.
    if (FHashAlgorithm == ALG_SHA1 && FSaltSize == 20 && FMGFHashAlgorithm == ALG_SHA1 && FTrailerField == 1) {
        AddSimple(Tag, 0x05, {});
        return;
    }
    auto* seq = AddConstrained(Tag, 0x30);
    if (FHashAlgorithm != ALG_SHA1) {
        AddHashAlgorithm(AddConstrained(seq, 0xA0), FHashAlgorithm);
    }
    if (FMGFHashAlgorithm != ALG_SHA1) {
        AddMGF(AddConstrained(seq, 0xA1), FMGFHashAlgorithm);
    }
    // Once a SEQUENCE is written, the salt size goes in even when it is 20. SHA-256 for both
    // hashes with a 32-byte salt gives [0], [1] and [2]; [3] is left out because the trailer field
    // is 1.
    auto* salt = AddSimple(AddConstrained(seq, 0xA2), 0x02, {});
    ASN1WriteInteger(*salt, static_cast<uint32_t>(FSaltSize));
    if (FTrailerField != 1) {
        auto* trailer = AddSimple(AddConstrained(seq, 0xA3), 0x02, {});
        ASN1WriteInteger(*trailer, static_cast<uint32_t>(FTrailerField));
    }
}

void TVrRSAPSSAlgorithmIdentifier::Assign(const TVrAlgorithmIdentifier* Source) {
    TVrAlgorithmIdentifier::Assign(Source);
    // A PSS source hands over its parameters. A plain RSA source has none to give, so the defaults
    // apply, and other classes are refused.
    if (const auto* pss = dynamic_cast<const TVrRSAPSSAlgorithmIdentifier*>(Source)) {
        FHashAlgorithm = pss->FHashAlgorithm;
        FSaltSize = pss->FSaltSize;
        FTrailerField = pss->FTrailerField;
        FMGF = pss->FMGF;
        FMGFHashAlgorithm = pss->FMGFHashAlgorithm;
    } else if (dynamic_cast<const TVrRSAAlgorithmIdentifier*>(Source) != nullptr) {
        ResetDefaults();
    } else {
        Raise(kAlgIdInvalid);
    }
}

// ----- RSAES-OAEP ---------------------------------------------------------------------------------------

TVrRSAOAEPAlgorithmIdentifier::TVrRSAOAEPAlgorithmIdentifier() {
    ResetDefaults();
    FAlgorithm = CERT_ALG_RSA_OAEP;
    FAlgorithmOID = OID_RSAES_OAEP;
}

// An empty label stands for the default, an omitted pSourceAlgorithm field. FWriteDefaults is not
// touched, as it controls only how the parameters are written.
void TVrRSAOAEPAlgorithmIdentifier::ResetDefaults() {
    FHashAlgorithm = ALG_SHA1;
    FMGF = ALG_MGF1;
    FMGFHashAlgorithm = ALG_SHA1;
    FStrLabel.clear();
}

bool TVrRSAOAEPAlgorithmIdentifier::CheckAlgorithmOID(const ByteArray& OID) const {
    return CompareContent(OID, OID_RSAES_OAEP);
}

void TVrRSAOAEPAlgorithmIdentifier::LoadParameters(TVrASN1ConstrainedTag* Tag) {
    // As with PSS, fields missing from the input have to end up as defaults and not as values of
    // an earlier load.
    ResetDefaults();
    if (Tag->GetCount() < 2 || IsNull(Tag->GetField(1))) {
        return;
    }
    TVrASN1ConstrainedTag* seq = Constrained(Tag, 1, 0x30);
    if (seq == nullptr || seq->GetCount() > 3) {
        Raise(kAlgIdInvalidParameters);
    }
    for (int32_t i = 0; i < seq->GetCount(); ++i) {
        TVrASN1ConstrainedTag* ctx = ContextTag(seq->GetField(i));
        if (ctx == nullptr) {
            Raise(kAlgIdInvalidParameters);
        }
        TVrASN1CustomTag* inner = ctx->GetField(0);
        const int32_t num = ctx->TagNum();
        // The hash is accepted only as the first field; [0] at a later position falls through to
        // the error branch.
        if (num == 0 && i == 0) {
            FHashAlgorithm = ReadHashAlgorithm(inner);
        } else if (num == 1) {
            FMGFHashAlgorithm = ReadMGF(inner);
        } else if (num == 2) {
            if (inner == nullptr || !inner->CheckType(0x30, true)) {
                Raise(kAlgIdInvalidParameters);
            }
            auto* src = static_cast<TVrASN1ConstrainedTag*>(inner);
            TVrASN1SimpleTag* oid = Simple(src, 0, 0x06);
            TVrASN1SimpleTag* label = Simple(src, 1, 0x04);
            // One test covers all shape errors, since Simple gives null for a missing or mistyped
            // field. Only then is the source OID compared, with its own unsupported error.
            if (src->GetCount() != 2 || oid == nullptr || label == nullptr) {
                Raise(kAlgIdInvalidParameters);
            }
            if (!CompareContent(oid->GetContent(), OID_P_SPECIFIED)) {
                Raise(kAlgIdUnsupportedParameters);
            }
            const ByteArray bytes = label->GetContent();
            // Each label byte becomes one character with the same value, with no text decoding:
            // byte E9 becomes U+00E9, which SaveParameters turns back into E9.
            FStrLabel.assign(bytes.begin(), bytes.end());
            // The label is the last field the structure can have, so reading ends here.
            return;
        } else {
            Raise(kAlgIdInvalidParameters);
        }
    }
}

void TVrRSAOAEPAlgorithmIdentifier::SaveParameters(TVrASN1ConstrainedTag* Tag) const {
    if (FMGF != ALG_MGF1) {
        Raise(kAlgIdInvalidParameters);
    }
    // FWriteDefaults turns off this short form. With default values it gives [0] with SHA-1 and
    // [1] with MGF1 over SHA-1 written out, where the flag unset gives a plain NULL.
    if (!FWriteDefaults && FHashAlgorithm == ALG_SHA1 && FMGFHashAlgorithm == ALG_SHA1 && FStrLabel.empty()) {
        AddSimple(Tag, 0x05, {});
        return;
    }
    auto* seq = AddConstrained(Tag, 0x30);
    if (FWriteDefaults || FHashAlgorithm != ALG_SHA1) {
        AddHashAlgorithm(AddConstrained(seq, 0xA0), FHashAlgorithm);
    }
    if (FWriteDefaults || FMGFHashAlgorithm != ALG_SHA1) {
        AddMGF(AddConstrained(seq, 0xA1), FMGFHashAlgorithm);
    }
    // Not tied to FWriteDefaults: an empty label is left out even when the other defaults are
    // written.
    if (!FStrLabel.empty()) {
        auto* src = AddConstrained(AddConstrained(seq, 0xA2), 0x30);
        AddSimple(src, 0x06, OID_P_SPECIFIED);
        ByteArray label;
        for (char16_t c : FStrLabel) {
            label.push_back(static_cast<uint8_t>(c & 0xFF));
        }
        AddSimple(src, 0x04, label);
    }
}

// Follows the same scheme as the PSS version: an OAEP source passes on hash, label and mask
// settings, an RSA source leads to the defaults, and other classes raise.
void TVrRSAOAEPAlgorithmIdentifier::Assign(const TVrAlgorithmIdentifier* Source) {
    TVrAlgorithmIdentifier::Assign(Source);
    if (const auto* oaep = dynamic_cast<const TVrRSAOAEPAlgorithmIdentifier*>(Source)) {
        FHashAlgorithm = oaep->FHashAlgorithm;
        FStrLabel = oaep->FStrLabel;
        FMGF = oaep->FMGF;
        FMGFHashAlgorithm = oaep->FMGFHashAlgorithm;
    } else if (dynamic_cast<const TVrRSAAlgorithmIdentifier*>(Source) != nullptr) {
        ResetDefaults();
    } else {
        Raise(kAlgIdInvalid);
    }
}

}  // namespace vr
