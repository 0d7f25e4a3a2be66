// After the update is saved: the /ByteRange placeholder gets the real ranges, the ranges are digested
// through the signature's handler, and the signature is written in hexadecimal into the /Contents
// window. Every write replaces exactly the bytes of its placeholder.
#include <algorithm>

#include "signing/pdf/document/pdf_document.h"

namespace vr {

namespace {
// The offset of an object in the file: its own offset and those of its containers.
int64_t AbsoluteOffset(TVrPDFObject* o) {
    int64_t sum = 0;
    for (int guard = 0; o && guard < kPDFMaxNestingDepth; ++guard) {
        sum += o->Offset();
        if (o->Kind() == TPDFKind::Indirect) return sum;
        o = o->Parent();
    }
    RaiseInternal(u"VrPDFDocument.InsertActualSignatureInformation.2");
}
}  // namespace

String SuffixString(const String& s, int32_t count, char16_t ch) {
    if (count <= 0 || ch == 0) return s;
    return s + String(static_cast<size_t>(count), ch);
}

void TVrPDFDocument::WriteChunkToStream(TStream& stream, const ByteArray& data, int64_t count, int64_t offset) {
    int64_t keep = stream.Position();
    stream.SetPosition(offset);
    stream.WriteBuffer(data.data(), count);
    stream.SetPosition(keep);
}

void TVrPDFDocument::HashStreamChunk(TVrPDFSecurityHandler* handler, int64_t offset, int64_t count) {
    // Large reads: the document may be hundreds of megabytes read through a file descriptor.
    ByteArray buffer(static_cast<size_t>(std::min<int64_t>(std::max<int64_t>(count, 1), 1 << 20)));
    FStream->SetPosition(offset);
    while (count > 0) {
        int64_t got = FStream->Read(buffer.data(), std::min<int64_t>(count, static_cast<int64_t>(buffer.size())));
        if (got <= 0) break;
        handler->HashBlock(buffer.data(), 0, got);
        count -= got;
    }
}

void TVrPDFDocument::InsertActualSignatureInformation() {
    TVrPDFSignature* entry = nullptr;
    for (auto& e : FSignatureEntries) {
        if (!e->FCalculated && !e->EmptyField) {
            entry = e.get();
            break;
        }
    }
    if (!entry) return;
    TVrPDFSecurityHandler* h = entry->Handler();
    if (!h) throw EVrPDFDocumentError(kPDFHandlerNotAssignedCode, sPDFHandlerNotAssigned);
    if (entry->SignatureType == TSgPDFSignatureType::stMDP) {
        // Reference digests belong to certification, which this library does not write.
        throw EVrPDFDocumentError(kPDFUnsupportedFormatCode, sPDFUnsupportedDocumentFormat);
    }
    TVrPDFString* contents = entry->FContentsObj;
    TVrPDFArray* range = entry->FByteRangeObj;
    if (!contents || !range) RaiseInternal(u"VrPDFDocument.InsertActualSignatureInformation.1");
    int64_t p = AbsoluteOffset(contents);
    int64_t c = contents->Size();
    int64_t q = AbsoluteOffset(range);
    if (range->Size() != 46) RaiseInternal(u"VrPDFDocument.InsertActualSignatureInformation.1");
    int64_t L = FStream->Size();
    std::string text =
        "[0 " + std::to_string(p) + " " + std::to_string(p + c) + " " + std::to_string(L - (p + c)) + "]";
    if (text.size() > 46) RaiseInternal(u"VrPDFDocument.InsertActualSignatureInformation.1");
    text.resize(46, ' ');
    WriteChunkToStream(*FStream, ToBytes(text), 46, q);
    h->InitializeSigning(FPDFFile.get());
    h->BeginHashCalculation();
    HashStreamChunk(h, 0, p);
    HashStreamChunk(h, p + c, L - (p + c));
    ByteArray digest;
    h->EndHashCalculation(digest);
    ByteArray signature;
    if (FAsyncMode) {
        // Two-phase signing is not part of this library.
        throw EVrPDFDocumentError(kPDFUnsupportedFormatCode, sPDFUnsupportedDocumentFormat);
    }
    h->SignHash(digest.data(), 0, signature, static_cast<int64_t>(digest.size()));
    size_t n = static_cast<size_t>((c - 2) / 2);
    if (signature.size() > n) throw EVrPDFDocumentError(kPDFSignatureTooLargeCode, sPDFSignatureTooLarge);
    signature.resize(n, 0);
    static const char* hex = "0123456789ABCDEF";
    ByteArray out;
    out.reserve(2 * n + 2);
    out.push_back('<');
    for (uint8_t b : signature) {
        out.push_back(static_cast<uint8_t>(hex[b >> 4]));
        out.push_back(static_cast<uint8_t>(hex[b & 15]));
    }
    out.push_back('>');
    if (static_cast<int64_t>(out.size()) != c) RaiseInternal(u"VrPDFDocument.InsertActualSignatureInformation.3");
    WriteChunkToStream(*FStream, out, c, p);
    h->SigningCompleted(entry->FObject);
}

}  // namespace vr
