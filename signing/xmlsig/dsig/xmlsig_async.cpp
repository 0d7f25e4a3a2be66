/*
 * Turns the state of a pending signature into bytes and back, and builds the state that starts
 * such an operation. Saving writes the magic and then the fields in a fixed order; loading takes
 * them in that same order through a cursor, so a field added on one side must be added at the same
 * place on the other. The parameters travel as one field that holds a run of smaller ones.
 * Whatever does not fit, down to a byte left over at the end, raises the bad-state error, so no
 * half-read state gets out.
 */
#include "signing/xmlsig/dsig/xmlsig_async.h"

#include <algorithm>

namespace vr {

namespace {

// The byte form: a magic, then fields each as a 32-bit big-endian length and its bytes; texts in UTF-16
// code units, two bytes each, big-endian.
constexpr uint8_t kMagic[] = {'V', 'X', 'D', 'C', 1};
// Bounds what a forged state can make the reader allocate.
constexpr uint32_t kMaxField = 1u << 24;

// The length goes out high byte first: 258 bytes get the prefix 00 00 01 02.
void PutBytes(ByteArray& out, const ByteArray& b) {
    const uint32_t n = static_cast<uint32_t>(b.size());
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<uint8_t>(n >> shift));
    out.insert(out.end(), b.begin(), b.end());
}

void PutText(ByteArray& out, const String& s) {
    ByteArray b;
    for (char16_t c : s) {
        b.push_back(static_cast<uint8_t>(c >> 8));
        b.push_back(static_cast<uint8_t>(c));
    }
    PutBytes(out, b);
}

[[noreturn]] void Bad() { throw EVrXMLSecurityError(kXMLErrBadAsyncState, u"Bad asynchronous operation state"); }

struct Reader {
    const ByteArray& in;
    size_t pos = 0;
    ByteArray Bytes() {
        // The subtraction cannot wrap, because pos starts inside the buffer and moves only over
        // bytes already checked.
        if (in.size() - pos < 4) Bad();
        uint32_t n = 0;
        for (int i = 0; i < 4; ++i)
            n = (n << 8) | in[pos++];
        // Both tests come before the copy, so a length that promises more than is there allocates
        // nothing.
        if (n > kMaxField || in.size() - pos < n) Bad();
        ByteArray b(in.begin() + static_cast<std::ptrdiff_t>(pos), in.begin() + static_cast<std::ptrdiff_t>(pos + n));
        pos += n;
        return b;
    }
    String Text() {
        const ByteArray b = Bytes();
        // An odd count would make the loop below read one byte past the end.
        if (b.size() % 2 != 0) Bad();
        String s;
        for (size_t i = 0; i < b.size(); i += 2)
            s += static_cast<char16_t>((b[i] << 8) | b[i + 1]);
        return s;
    }
    bool Flag() {
        const ByteArray b = Bytes();
        if (b.size() != 1 || b[0] > 1) Bad();
        return b[0] == 1;
    }
};

}  // namespace

ByteArray TVrDCAsyncState::SaveToBytes() const {
    ByteArray out(std::begin(kMagic), std::end(kMagic));
    PutText(out, OperationName);
    PutBytes(out, Hash);
    PutText(out, HashAlgorithm);
    PutBytes(out, AdditionalData);
    PutBytes(out, ByteArray{static_cast<uint8_t>(IncludeKeys ? 1 : 0)});
    ByteArray pars;
    // The count is a field of its own, two bytes long: 258 parameters are written as 01 02.
    PutBytes(pars, ByteArray{static_cast<uint8_t>(Parameters.Count() >> 8), static_cast<uint8_t>(Parameters.Count())});
    for (int32_t i = 0; i < Parameters.Count(); ++i) {
        PutText(pars, Parameters.Get(i).first);
        PutText(pars, Parameters.Get(i).second);
    }
    PutBytes(out, pars);
    PutBytes(out, ByteArray{static_cast<uint8_t>(HasResponse ? 1 : 0)});
    PutBytes(out, Result);
    return out;
}

TVrDCAsyncState TVrDCAsyncState::LoadFromBytes(const ByteArray& bytes) {
    if (bytes.size() < sizeof kMagic || !std::equal(std::begin(kMagic), std::end(kMagic), bytes.begin())) Bad();
    Reader r{bytes, sizeof kMagic};
    TVrDCAsyncState s;
    s.OperationName = r.Text();
    s.Hash = r.Bytes();
    s.HashAlgorithm = r.Text();
    s.AdditionalData = r.Bytes();
    s.IncludeKeys = r.Flag();
    const ByteArray pars = r.Bytes();
    // This cursor starts at 0, since the nested field has no magic. It keeps a reference to pars,
    // which must outlive it.
    Reader p{pars};
    const ByteArray count = p.Bytes();
    if (count.size() != 2) Bad();
    const int32_t n = (count[0] << 8) | count[1];
    for (int32_t i = 0; i < n; ++i) {
        // The name is read in a statement of its own because C++ does not fix the order in which
        // arguments are evaluated.
        const String name = p.Text();
        s.Parameters.Add(name, p.Text());
    }
    if (p.pos != pars.size()) Bad();
    s.HasResponse = r.Flag();
    s.Result = r.Bytes();
    if (r.pos != bytes.size()) Bad();
    return s;
}

// The caller owns the returned state. Null pars leave the parameter list empty, and HasResponse
// stays false until SetResult is called.
TVrDCAsyncState* TVrDCDefaultRequestFactory::CreatePKCS1SignRequest(const String& operationName, const ByteArray& hash,
                                                                    const String& hashAlgorithm,
                                                                    const TVrDCParameters* pars,
                                                                    const ByteArray& additionalData, bool includeKeys) {
    auto* s = new TVrDCAsyncState();
    s->OperationName = operationName;
    s->Hash = hash;
    s->HashAlgorithm = hashAlgorithm;
    s->AdditionalData = additionalData;
    s->IncludeKeys = includeKeys;
    if (pars != nullptr) s->Parameters = *pars;
    return s;
}

}  // namespace vr
