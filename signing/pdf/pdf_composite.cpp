// Arrays, dictionaries, streams, indirect objects and references.
#include <algorithm>
#include <charconv>
#include <cstring>

#include "signing/pdf/pdf_file.h"
#include "signing/pdf/pdf_objects.h"

namespace vr {

namespace {
// The kind test has to come first, because the cast is only valid on a string object.
bool IsHexString(TVrPDFObject* o) {
    return o->Kind() == TPDFKind::String &&
           static_cast<TVrPDFString*>(o)->Encoding == TPDFStringEncoding::seHexadecimal;
}
// The text of these containers opens and closes with its own brackets, so RenderText needs no
// blank beside them.
bool IsArrayLike(TVrPDFObject* o) {
    TPDFKind k = o->Kind();
    return k == TPDFKind::Array || k == TPDFKind::Dictionary || k == TPDFKind::RefSortedArray;
}
}  // namespace

TVrPDFCpxObj::TVrPDFCpxObj(TVrPDFFile* owner) : TVrPDFObject(owner) { sp_before = std::string_view(owner->NewLine()); }

// ----- arrays ---------------------------------------------------------------------------------------
TVrPDFArray::TVrPDFArray(TVrPDFFile* owner) : TVrPDFCpxObj(owner) {
    FKind = TPDFKind::Array;
    // With sp_between empty, RenderText itself decides where two neighbours need a blank.
    sp_after.clear();
    sp_between.clear();
}

// An index out of range gives null here, whereas setItems raises; a slot that holds null looks the
// same to the caller.
TVrPDFObject* TVrPDFArray::getItems(int64_t index) {
    if (index < 0 || index >= Count()) return nullptr;
    return flist[static_cast<size_t>(index)].second;
}

void TVrPDFArray::setItems(int64_t index, TVrPDFObject* v) {
    if (index < 0 || index >= Count()) {
        throw EListError(Format(kListIndexError, {index}));
    }
    flist[static_cast<size_t>(index)].second = v;
    if (v) v->SetParent(this);
    Refresh();
}

// Shared by arrays, which pass an empty key, and dictionaries, which pass the name. While fRender
// is off only the list changes, so many items can be added and rendered once at the end.
void TVrPDFArray::AddPair(std::string key, TVrPDFObject* v) {
    flist.emplace_back(std::move(key), v);
    if (v) v->SetParent(this);
    Refresh();
}

void TVrPDFArray::Add(TVrPDFObject* v) { AddPair(std::string(), v); }

// A position equal to Count() is allowed and appends.
void TVrPDFArray::Insert(TVrPDFObject* v, int32_t position) {
    if (position < 0 || position > Count()) {
        throw EListError(Format(kListIndexError, {position}));
    }
    flist.insert(flist.begin() + position, {std::string(), v});
    if (v) v->SetParent(this);
    Refresh();
}

// Searches by pointer, not by equal value, and drops the first match only. An object that is not
// in the list raises with index -1.
void TVrPDFArray::Remove(TVrPDFObject* v) {
    auto it = std::find_if(flist.begin(), flist.end(), [v](const auto& p) { return p.second == v; });
    if (it == flist.end()) {
        throw EListError(Format(kListIndexError, {-1}));
    }
    flist.erase(it);
    if (v) v->SetParent(nullptr);
    Refresh();
}

// The elements are detached, not deleted; their lifetime does not depend on the list.
void TVrPDFArray::Clear() {
    for (auto& p : flist) {
        if (p.second) p.second->SetParent(nullptr);
    }
    flist.clear();
    Refresh();
}

// Switching on renders at once, since changes made while it was off are not yet in the text.
// Switching off keeps the last text.
void TVrPDFArray::SetRender(bool v) {
    fRender = v;
    if (v) Refresh();
}

void TVrPDFArray::Refresh() {
    if (fRender) RenderText(true);
}

// Passes assemble as false down to each element's Write; a stream, for one, then skips its own
// Refresh.
void TVrPDFArray::RenderShallow() {
    fRender = true;
    RenderText(false);
}

// The elements go to a scratch stream first, so the offsets they note count from the start of the
// body. Once the opening bracket and sp_before stand in front, all of them are shifted by that
// length.
void TVrPDFArray::RenderText(bool assemble) {
    TMemoryStream ms;
    size_t n = flist.size();
    for (size_t i = 0; i < n; ++i) {
        TVrPDFObject* el = flist[i].second;
        if (!el) continue;
        // Without a blank, 1 and 2 would be read back as 12. Names, hexadecimal strings, arrays
        // and dictionaries start or end with a delimiter, so the numbers 1 and 2 followed by the
        // name A give [1 2/A].
        if (i > 0 && sp_between.empty()) {
            TVrPDFObject* prev = flist[i - 1].second;
            if (prev && prev->After().empty() && el->Kind() != TPDFKind::Name && !IsHexString(prev) &&
                !IsHexString(el) && !IsArrayLike(prev) && !IsArrayLike(el)) {
                ms.WriteBuffer(" ", 1);
            }
        }
        el->Write(ms, assemble);
        if (!sp_between.empty() && i + 1 < n) WriteArr(ms, sp_between);
    }
    ByteArray d;
    d.reserve(static_cast<size_t>(ms.Size()) + sp_before.size() + 2);
    d.push_back('[');
    Append(d, sp_before);
    Append(d, ms.Bytes());
    d.push_back(']');
    FData = std::move(d);
    // One byte for the bracket plus sp_before: with a two-byte line end the shift is 3, and an
    // element noted at 0 lies at 3 in FData.
    int64_t shift = 1 + static_cast<int64_t>(sp_before.size());
    for (auto& p : flist) {
        if (p.second) p.second->ShiftOffset(shift);
    }
}

// A deep copy, except that a reference is copied as a reference to the same target. The list is
// filled directly rather than through Add, so the text is built once, by SetRender at the end.
TVrPDFObject* TVrPDFArray::CreateCopy() {
    auto* c = new TVrPDFArray(FFile);
    CopyBaseProps(*this, *c);
    for (auto& p : flist) {
        TVrPDFObject* e = p.second ? p.second->CreateCopy() : nullptr;
        c->flist.emplace_back(std::string(), e);
        if (e) e->SetParent(c);
    }
    c->SetRender(true);
    return c;
}

// ----- dictionaries ---------------------------------------------------------------------------------
void TVrPDFDictionary::Add(const ByteArray& name, TVrPDFObject* v) { AddPair(ToStr(name), v); }
void TVrPDFDictionary::Add(const String& name, TVrPDFObject* v) { AddPair(NarrowOf(name), v); }

// Names are compared as stored, without the slash, which RenderDict adds. Null means either no
// such entry or an entry holding null.
TVrPDFObject* TVrPDFDictionary::GetItemByName(std::string_view name) const {
    for (const auto& p : flist) {
        if (p.first == name) return p.second;
    }
    return nullptr;
}

// An existing entry keeps its place in the order; a new name goes to the end.
void TVrPDFDictionary::SetItemByName(std::string_view name, TVrPDFObject* item) {
    for (auto& p : flist) {
        if (p.first == name) {
            p.second = item;
            if (item) item->SetParent(this);
            Refresh();
            return;
        }
    }
    AddPair(std::string(name), item);
}

// A name that is absent is not an error, unlike Remove with an unknown object.
void TVrPDFDictionary::RemoveItemByName(std::string_view name) {
    if (TVrPDFObject* o = GetItemByName(name)) Remove(o);
}

// A bad index raises std::out_of_range from at(); a negative one becomes a huge unsigned value and
// fails the same way.
String TVrPDFDictionary::getNames(int64_t index) const { return WidenOf(flist.at(static_cast<size_t>(index)).first); }

void TVrPDFDictionary::Refresh() {
    if (fRender) RenderDict(true);
}

void TVrPDFDictionary::RenderShallow() {
    fRender = true;
    RenderDict(false);
}

// The blank after each name separates it from a value such as a number, and the slash of the next
// name ends that value, so nothing is written between pairs: /A 1/B 2. Offsets are corrected as in
// arrays, with two bytes for the opening brackets.
void TVrPDFDictionary::RenderDict(bool assemble) {
    TMemoryStream ms;
    for (auto& p : flist) {
        std::string key = "/" + FormatNameBytes(p.first) + " ";
        ms.WriteBuffer(key.data(), static_cast<int64_t>(key.size()));
        if (p.second) p.second->Write(ms, assemble);
    }
    ByteArray d;
    d.reserve(static_cast<size_t>(ms.Size()) + sp_before.size() + 4);
    Append(d, "<<");
    Append(d, sp_before);
    Append(d, ms.Bytes());
    Append(d, ">>");
    FData = std::move(d);
    int64_t shift = 2 + static_cast<int64_t>(sp_before.size());
    for (auto& p : flist) {
        if (p.second) p.second->ShiftOffset(shift);
    }
}

TVrPDFObject* TVrPDFDictionary::CreateCopy() {
    auto* c = new TVrPDFDictionary(FFile);
    CopyBaseProps(*this, *c);
    for (auto& p : flist) {
        TVrPDFObject* e = p.second ? p.second->CreateCopy() : nullptr;
        c->flist.emplace_back(p.first, e);
        if (e) e->SetParent(c);
    }
    c->SetRender(true);
    return c;
}

// ----- streams --------------------------------------------------------------------------------------
TVrPDFStream::TVrPDFStream(TVrPDFFile* owner) : TVrPDFCpxObj(owner) { FKind = TPDFKind::Stream; }

// The dictionary is not part of the stream's own FData; Write puts it out separately, just ahead
// of it.
void TVrPDFStream::SetDict(TVrPDFDictionary* v) {
    fDict = v;
    if (v) v->SetParent(this);
}

// Notes only where the content lies. It is read on demand, so the source must stay alive and
// unchanged until then. FData holds the text before the content and FEndData the bytes after it.
void TVrPDFStream::SetSource(TStream* source, int64_t offset, int64_t size, ByteArray endData) {
    svf = source;
    FStreamOffset = offset;
    FStreamSize = size;
    FEndData = std::move(endData);
    FStreamLoaded = false;
}

// Size and end data are kept, so the new source must hold the same content at the new offset. A
// loaded stream has its bytes in FData and no longer needs a source.
void TVrPDFStream::MoveSource(TStream* source, int64_t offset) {
    if (FStreamLoaded) return;
    svf = source;
    FStreamOffset = offset;
}

// Expects the whole text from "stream" to "endstream", not the bare content. The result of rStream
// is dropped; it runs for the verdict it leaves in ftypeerr.
void TVrPDFStream::SetData(const ByteArray& value) {
    TVrPDFObject::SetData(value);
    FStreamLoaded = true;
    rStream();
}

// The length may be a direct number or a reference such as 12 0 R, which is followed to its
// object. A caller about to change the number passes true, so that this other object is marked as
// changed too. Null when there is no dictionary or no number.
TVrPDFReal* TVrPDFStream::LengthNumber(bool markTouched) {
    if (!fDict) return nullptr;
    TVrPDFObject* o = fDict->GetItemByName("Length");
    if (auto* r = As<TVrPDFRef>(o)) {
        if (TVrPDFIndirect* ind = r->loadObj()) {
            if (markTouched) ind->XrefAdd();
            o = ind->Obj();
        }
    }
    return As<TVrPDFReal>(o);
}

// Restores the source position after reading, since others read from the same stream. After a
// short read, out holds the bytes that did arrive and the answer is false.
bool TVrPDFStream::ReadSourceContent(ByteArray& out) {
    out.clear();
    if (!svf || FStreamSize < 0) return false;
    int64_t keep = svf->Position();
    int64_t avail = svf->Size() - FStreamOffset;
    // Checked before out is resized, so a false size cannot cause a huge allocation.
    if (FStreamOffset < 0 || avail < FStreamSize) {
        return false;
    }
    out.resize(static_cast<size_t>(FStreamSize));
    svf->SetPosition(FStreamOffset);
    int64_t got = FStreamSize ? svf->Read(out.data(), FStreamSize) : 0;
    svf->SetPosition(keep);
    if (got != FStreamSize) {
        out.resize(static_cast<size_t>(std::max<int64_t>(got, 0)));
        return false;
    }
    return true;
}

// The handler works through this same stream. While FDecryptingStream is set, rStream gives it the
// stored bytes and wStream puts its result in FOrigStream instead of FData. Flag and buffer are
// reset on both ways out, or later writes would be diverted as well.
ByteArray TVrPDFStream::ObtainDecryptedContent() {
    FDecryptingStream = true;
    ByteArray result;
    try {
        FFile->OnDecryptStream(this);
        result = FOrigStream;
    } catch (...) {
        FDecryptingStream = false;
        FOrigStream.clear();
        throw;
    }
    FDecryptingStream = false;
    FOrigStream.clear();
    return result;
}

ByteArray TVrPDFStream::rStream() {
    // Stays true on each early return, which lets a caller tell malformed data from a stream that
    // is merely empty.
    ftypeerr = true;
    if (FStreamLoaded) {
        const TPDFBytes& d = FData;
        int64_t n = static_cast<int64_t>(d.size());
        // 15 is the length of the two keywords, 6 for "stream" and 9 for "endstream".
        if (n < 15 || std::memcmp(d.data(), "stream", 6) != 0) return {};
        int64_t i = 6;
        while (i < n && d[static_cast<size_t>(i)] == ' ')
            ++i;
        if (n - i < 9) return {};
        if (d[static_cast<size_t>(i)] == '\r' && i + 1 < n && d[static_cast<size_t>(i + 1)] == '\n') {
            i += 2;
        } else if (d[static_cast<size_t>(i)] == '\n' || d[static_cast<size_t>(i)] == '\r') {
            i += 1;
        }
        int64_t S = i;
        if (n - S < 9 || std::memcmp(d.data() + n - 9, "endstream", 9) != 0) return {};
        int64_t E = n - 9;
        // One line end before "endstream" is taken as a separator, not content, until the stated
        // length says otherwise.
        if (E - 2 >= S && d[static_cast<size_t>(E - 2)] == '\r' && d[static_cast<size_t>(E - 1)] == '\n') {
            E -= 2;
        } else if (E - 1 >= S && (d[static_cast<size_t>(E - 1)] == '\r' || d[static_cast<size_t>(E - 1)] == '\n')) {
            E -= 1;
        }
        int64_t N = E - S;
        if (fDict) {
            int64_t L = 0;
            if (TVrPDFReal* len = LengthNumber(false)) {
                if (!len->IsInt64(L)) L = len->e2i();
            }
            // Restores content bytes that were cut as a line end: for "ab\n" directly followed by
            // "endstream", the cut leaves 2 and a length of 3 brings the last byte back. The upper
            // bound keeps the copy inside FData.
            if (N < L && L < n - S) N = L;
        }
        ftypeerr = false;
        if (N <= 0) return {};
        return ByteArray(d.begin() + S, d.begin() + S + N);
    }
    if (svf) {
        // Stored bytes are returned as they are when there is no handler, or when the handler
        // itself is asking; calling it again would recurse.
        if (!FFile->OnDecryptStream || FDecryptingStream) {
            // Content the source no longer holds is an error, not an empty stream: a caller writing
            // it back (a changed dictionary, compression) would otherwise lose the data unnoticed.
            ByteArray out;
            if (!ReadSourceContent(out)) throw EVrPDFParseError(kPDFErrorBase + 2, sPDFInvalidStreamData);
            ftypeerr = false;
            return out;
        }
        ByteArray r = ObtainDecryptedContent();
        ftypeerr = false;
        return r;
    }
    return {};
}

// Outside decryption this replaces the content for good: the source is no longer read, and the
// dictionary's length is brought into line.
void TVrPDFStream::wStream(const ByteArray& content) {
    if (FDecryptingStream) {
        FOrigStream = content;
        return;
    }
    FStreamLoaded = true;
    ByteArray d = ToBytes("stream");
    Append(d, sp_before);
    Append(d, content);
    Append(d, fCR2);
    Append(d, "endstream");
    FData = std::move(d);
    if (!fDict) throw EAssertionFailed(u"Stream without dictionary");
    TVrPDFObject* o = fDict->GetItemByName("Length");
    TVrPDFReal* len = nullptr;
    if (!o) {
        len = new TVrPDFReal(FFile);
        fDict->SetItemByName("Length", len);
    } else {
        // If the length is a reference, the number inside the referred object is changed, and that
        // object is marked as changed.
        len = LengthNumber(true);
    }
    if (!len) throw EVrPDFError(kPDFErrorBase + 3, sPDFInvalidStreamDict);
    // Counts the content only, not the line end added before "endstream".
    len->SetInt64(static_cast<int64_t>(content.size()));
    // The dictionary's text is cached, so it has to be rendered again to show the new length.
    fDict->SetRender(true);
}

ByteArray TVrPDFStream::GetOrigStream() {
    if (!FFile->OnDecryptStream || FStreamLoaded) return FOrigStream;
    ByteArray out;
    ReadSourceContent(out);
    return out;
}

// Ignored during decryption, when FOrigStream is the buffer that collects the handler's result.
void TVrPDFStream::SetOrigStream(const ByteArray& v) {
    if (!FDecryptingStream) FOrigStream = v;
}

ByteArray TVrPDFStream::GetData() {
    if (FStreamLoaded) return FData;
    if (!svf) throw EVrPDFParseError(kPDFErrorBase + 2, sPDFInvalidStreamData);
    ByteArray content;
    if (FFile->OnDecryptStream && !FDecryptingStream) {
        content = ObtainDecryptedContent();
    } else if (!ReadSourceContent(content)) {
        throw EVrPDFParseError(kPDFErrorBase + 2, sPDFInvalidStreamData);
    }
    ByteArray r = FData;
    Append(r, content);
    Append(r, FEndData);
    return r;
}

void TVrPDFStream::Write(TStream& s, bool assemble) {
    ByteArray content;
    bool haveContent = false;
    // Decryption has to come before the dictionary is written, because it can change the length:
    // 48 stored bytes that come out as 30 need 30 in the dictionary.
    if (!FStreamLoaded && FFile->OnDecryptStream) {
        content = ObtainDecryptedContent();
        haveContent = true;
        if (!fDict) throw EAssertionFailed(u"Stream without dictionary");
        TVrPDFObject* o = fDict->GetItemByName("Length");
        TVrPDFReal* len = nullptr;
        if (!o) {
            len = new TVrPDFReal(FFile);
            fDict->SetItemByName("Length", len);
        } else {
            len = LengthNumber(true);
        }
        if (!len) throw EVrPDFError(kPDFErrorBase + 3, sPDFInvalidStreamDict);
        len->SetInt64(static_cast<int64_t>(content.size()));
        fDict->SetRender(true);
    }
    if (fDict) fDict->Write(s, assemble);
    if (FStreamLoaded) {
        TVrPDFObject::Write(s, assemble);
        return;
    }
    if (assemble) Refresh();
    // Marks where the stream's own text starts, after the dictionary. FSize runs from here through
    // FEndData and leaves out sp_after.
    FOffset = s.Position();
    WriteArr(s, FData);
    if (!svf) throw EVrPDFParseError(kPDFErrorBase + 2, sPDFInvalidStreamData);
    if (!haveContent && !ReadSourceContent(content)) {
        throw EVrPDFParseError(kPDFErrorBase + 2, sPDFInvalidStreamData);
    }
    FSize = static_cast<int64_t>(FData.size() + content.size() + FEndData.size());
    WriteArr(s, content);
    WriteArr(s, FEndData);
    if (!sp_after.empty()) WriteArr(s, sp_after);
}

// Copying an array or dictionary that directly holds a stream therefore fails as well.
TVrPDFObject* TVrPDFStream::CreateCopy() { throw EVrPDFError(kPDFErrorBase + 1, sPDFFailedToClone); }

// ----- indirect objects -----------------------------------------------------------------------------
TVrPDFIndirect::TVrPDFIndirect(TVrPDFFile* owner) : TVrPDFCpxObj(owner) { FKind = TPDFKind::Indirect; }

void TVrPDFIndirect::RenderText(bool assemble) {
    if (!fObj) throw EAssertionFailed(u"Indirect object without value");
    TMemoryStream ms;
    fObj->Write(ms, assemble);
    std::string head = std::to_string(fObjN) + " " + std::to_string(fGenN) + " obj";
    ByteArray d;
    d.reserve(head.size() + sp_before.size() + static_cast<size_t>(ms.Size()) + 6);
    Append(d, head);
    Append(d, sp_before);
    // For "12 0 obj" and a one-byte line end the prefix is 9, the distance by which offsets inside
    // the value must move.
    int64_t prefix = static_cast<int64_t>(d.size());
    Append(d, ms.Bytes());
    Append(d, "endobj");
    FData = std::move(d);
    fStale = false;
    fObj->ShiftOffset(prefix);
    // A stream's dictionary was written into the same buffer with an offset of its own, so it is
    // shifted separately.
    if (auto* st = dynamic_cast<TVrPDFStream*>(fObj)) {
        if (st->Dict()) st->Dict()->ShiftOffset(prefix);
    }
}

void TVrPDFIndirect::Refresh() { RenderText(true); }

// Rendering comes first and raises on a null value, in which case the object is not marked as
// changed.
void TVrPDFIndirect::wObj(TVrPDFObject* v) {
    fObj = v;
    if (v) v->SetParent(this);
    Refresh();
    XrefAdd();
}

// Unlike wObj, neither renders nor marks the object as changed.
void TVrPDFIndirect::SetObjShallow(TVrPDFObject* v) {
    fObj = v;
    if (v) v->SetParent(this);
}

// Renders at once, so the value must already be set; SetNumbersShallow has no such need.
void TVrPDFIndirect::wObjN(int32_t v) {
    fObjN = v;
    Refresh();
}

void TVrPDFIndirect::wGenN(int32_t v) {
    fGenN = v;
    Refresh();
}

// The old text carries the old numbers, so it is dropped and rebuilt when GetData or Write next
// needs it.
void TVrPDFIndirect::SetNumbersShallow(int32_t objN, int32_t genN) {
    fObjN = objN;
    fGenN = genN;
    FData.clear();
    fStale = true;
}

ByteArray TVrPDFIndirect::GetData() {
    if (fStale && fObj) RenderText(false);
    return FData;
}

void TVrPDFIndirect::Write(TStream& s, bool assemble) {
    if (!assemble && fStale && fObj) RenderText(false);
    TVrPDFObject::Write(s, assemble);
}

// Same layout as RenderText, but written straight to the target without a second copy in memory.
// Returns the number of bytes written. FData is not updated, hence the stale mark.
int64_t TVrPDFIndirect::WriteDirect(TStream& s) {
    if (!fObj) throw EAssertionFailed(u"Indirect object without value");
    int64_t start = s.Position();
    std::string head = std::to_string(fObjN) + " " + std::to_string(fGenN) + " obj";
    s.WriteBuffer(head.data(), static_cast<int64_t>(head.size()));
    WriteArr(s, sp_before);
    fObj->Write(s, true);
    s.WriteBuffer("endobj", 6);
    fStale = true;
    return s.Position() - start;
}

// Frees the memory of the text only; the value stays and the text can be rebuilt from it.
void TVrPDFIndirect::ReleaseText() {
    FData.clear();
    fStale = true;
}

namespace {
TVrPDFXrefEntry* FindTouched(TVrPDFFile* f, int32_t objN, int32_t genN) {
    for (TVrPDFXrefEntry* e : f->Touched()) {
        if (e->ObjN == objN && e->GenN == genN) return e;
    }
    return nullptr;
}
}  // namespace

// Marking is idempotent: an object touched twice is still written, and listed, once.
void TVrPDFIndirect::XrefAdd() {
    // An object numbered 0 0 is not listed.
    if (!FFile || (fObjN == 0 && fGenN == 0)) return;
    if (TVrPDFXrefEntry* e = FindTouched(FFile, fObjN, fGenN)) {
        // Ofs serves as a mark here: 1 for changed, 0 for freed. The last call wins, so an object
        // freed earlier counts as changed again.
        e->Ofs = 1;
        return;
    }
    auto* e = new TVrPDFXrefEntry(FFile);
    e->ObjN = fObjN;
    e->GenN = fGenN;
    e->Ofs = 1;
    FFile->Touched().push_back(e);
}

void TVrPDFIndirect::XrefFree() {
    if (!FFile || (fObjN == 0 && fGenN == 0)) return;
    if (TVrPDFXrefEntry* e = FindTouched(FFile, fObjN, fGenN)) {
        e->Ofs = 0;
        return;
    }
    auto* e = new TVrPDFXrefEntry(FFile);
    e->ObjN = fObjN;
    e->GenN = fGenN;
    e->Ofs = 0;
    FFile->Touched().push_back(e);
}

// True for a freed object too, since only the presence of an entry is tested.
bool TVrPDFIndirect::GetXrefAdded() const { return FFile && FindTouched(FFile, fObjN, fGenN) != nullptr; }

// Leaves an existing entry alone, so a freed object stays freed, where XrefAdd would turn it back
// into a changed one.
void TVrPDFIndirect::XrefAddOnce() {
    if (!GetXrefAdded()) XrefAdd();
}

TVrPDFObject* TVrPDFIndirect::CreateCopy() { throw EVrPDFError(kPDFErrorBase + 1, sPDFFailedToClone); }

// ----- references -----------------------------------------------------------------------------------
TVrPDFRef::TVrPDFRef(TVrPDFFile* owner) : TVrPDFObject(owner) { FKind = TPDFKind::Ref; }

void TVrPDFRef::Refresh() {
    char buf[32];
    // An int32 takes at most 11 characters with its sign, so two numbers, two blanks and the R
    // need 25 of the 32 bytes.
    char* p = std::to_chars(buf, buf + 12, fObjN).ptr;
    *p++ = ' ';
    p = std::to_chars(p, p + 12, fGenN).ptr;
    *p++ = ' ';
    *p++ = 'R';
    FData = std::string_view(buf, static_cast<size_t>(p - buf));
}

void TVrPDFRef::wObjN(int32_t v) {
    fObjN = v;
    Refresh();
}
void TVrPDFRef::wGenN(int32_t v) {
    fGenN = v;
    Refresh();
}
void TVrPDFRef::SetNumbers(int32_t objNum, int32_t genNum) {
    fObjN = objNum;
    fGenN = genNum;
    Refresh();
}

// References to one object share one target through the file's root list: if 12 0 R occurs twice,
// the first call loads the object and stores it in the root reference, and the second takes it
// from there. A change made through one is seen through the other.
TVrPDFIndirect* TVrPDFRef::loadObj() {
    if (fLoaded) return fObj;
    TVrPDFFile* f = FFile;
    TVrPDFRef* rootRef = f->FindObj(fObjN, fGenN);
    TVrPDFIndirect* target = nullptr;
    // The test against this prevents endless recursion when the reference is itself the one in the
    // root list.
    if (rootRef && rootRef != this && rootRef->Loaded()) target = rootRef->loadObj();
    if (!target) {
        if (TVrPDFIndirect* ind = f->LoadObjByRef(*f->Stream(), fObjN, fGenN)) {
            if (ind->Obj()) ind->Obj()->SetParent(ind);
            // Looked up again because loading can add the root entry that was absent before.
            rootRef = f->FindObj(fObjN, fGenN);
            if (!rootRef) throw EVrPDFTypeError(kPDFErrorBase + 1, sPDFInternalError);
            ind->SetParent(rootRef);
            rootRef->SetTarget(ind, true);
            target = ind;
        } else {
            // The stream may not hold an object that was put in by TVrPDFFile::Add. The root
            // reference still knows it, and it is accepted only if it is in the touched list.
            rootRef = f->FindObj(fObjN, fGenN);
            if (rootRef && rootRef != this) {
                TVrPDFIndirect* other = rootRef->loadObj();
                if (other && other->GetXrefAdded()) {
                    rootRef->SetTarget(other, true);
                    target = other;
                }
            }
        }
    }
    // A failed load leaves fLoaded false, so the next call tries again.
    if (target) {
        fObj = target;
        fLoaded = true;
    }
    return fObj;
}

// The target is shared, not cloned, so both references lead to the same object.
TVrPDFObject* TVrPDFRef::CreateCopy() {
    auto* c = new TVrPDFRef(FFile);
    CopyBaseProps(*this, *c);
    c->fObjN = fObjN;
    c->fGenN = fGenN;
    c->fObj = fObj;
    c->fLoaded = fLoaded;
    return c;
}

}  // namespace vr
