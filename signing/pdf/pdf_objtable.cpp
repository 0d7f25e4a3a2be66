// The object table: references built from the entries, objects loaded on demand (also from object
// streams), and the repair of a damaged file by scanning it.
#include <algorithm>
#include <cstring>

#include "signing/pdf/pdf_file.h"
#include "signing/pdf/pdf_filters.h"
#include "signing/pdf/pdf_lexer.h"
#include "signing/pdf/pdf_values.h"

namespace vr {

namespace {
// Every failed DoProgress check in the read passes ends here, so a cancelled load leaves by
// exception and not by a return value.
[[noreturn]] void Interrupted() { throw EVrPDFError(kPDFErrorBase + 5, sPDFInterrupted); }
}  // namespace

// Marks an object as being loaded for the duration of a scope; a nested request for the same object is
// a reference cycle, and chains of nested loads are bounded.
class PdfLoadGuard {
public:
    PdfLoadGuard(TVrPDFFile& f, int32_t objN, int32_t genN) : F(f), key(PdfRefKey(objN, genN)) {
        // Both tests come before the insert. A throwing constructor gets no destructor call, so a
        // refused request must leave the set and the depth as they were; the outer guard that
        // holds the same key still removes it later.
        if (F.FLoading.count(key) || F.FLoadDepth >= kPDFMaxLoadDepth) {
            throw EVrPDFParseError(kPDFErrorBase + 0x21, sPDFReferenceCycle, objN, genN);
        }
        F.FLoading.insert(key);
        ++F.FLoadDepth;
    }
    ~PdfLoadGuard() {
        F.FLoading.erase(key);
        --F.FLoadDepth;
    }
    // A copy would erase the key and lower the depth a second time when it goes out of scope.
    PdfLoadGuard(const PdfLoadGuard&) = delete;
    PdfLoadGuard& operator=(const PdfLoadGuard&) = delete;

private:
    TVrPDFFile& F;
    int64_t key;
};

// The parser reaches back into the table only for a stream length given as a reference.
TVrPDFObject* TVrPDFFile::Read1Obj(TStream& s) {
    return PdfParseOne(*this, s, [this](TStream& st, int32_t n, int32_t g) { return LoadObjByRef(st, n, g); });
}

void TVrPDFFile::ReadObjs(TStream& s, TVrPDFArray* container, int kind) {
    PdfParseMany(*this, s, container, kind,
                 [this](TStream& st, int32_t n, int32_t g) { return LoadObjByRef(st, n, g); });
}

// Fills fRoot from the table in two passes. Entries with a file offset go first and are checked
// against the file; entries held in object streams follow, and are added just where no reference
// with the same numbers is left.
void TVrPDFFile::ReadRootObjs() {
    // The trailer's Root has to be a reference; a dictionary written directly in its place is
    // rejected like a missing one.
    if (!fTrailer || !As<TVrPDFRef>(fTrailer->GetItemByName("Root"))) {
        throw EVrPDFParseError(kPDFErrorBase + 0xE, sPDFBadTrailer);
    }
    if (!DoProgress(0)) Interrupted();
    const auto& entries = FXrefs->Entries();
    int64_t count = static_cast<int64_t>(entries.size());
    fRoot->Reserve(static_cast<size_t>(fRoot->Count() + count));
    auto addRef = [this](TVrPDFXrefEntry* e) {
        auto* r = new TVrPDFRef(this);
        r->SetNumbers(e->ObjN, e->GenN);
        fRoot->Add(r);
    };
    for (int64_t i = 0; i < count; ++i) {
        TVrPDFXrefEntry* e = entries[static_cast<size_t>(i)];
        if (e->EntryType() == TPDFXrefEntryType::etGeneric && e->Ofs > 0) {
            addRef(e);
            // The first pass reports 0 to 49 and the second 50 to 99. With 200 entries, i = 100
            // gives 25 here and 75 in the second pass. The product is 64-bit, so large tables do
            // not overflow it.
            if (!DoProgress(static_cast<int32_t>(i * 50 / count))) Interrupted();
        }
    }
    // This has to stand between the passes: a reference dropped here no longer hides an object
    // stream entry with the same numbers from the Find below.
    VerifyRefObjs(*fStream);
    for (int64_t i = 0; i < count; ++i) {
        TVrPDFXrefEntry* e = entries[static_cast<size_t>(i)];
        if (e->EntryType() == TPDFXrefEntryType::etObjStream && !fRoot->Find(e->ObjN, e->GenN)) addRef(e);
        if (!DoProgress(static_cast<int32_t>(50 + i * 50 / count))) Interrupted();
    }
    DoProgress(100);
}

// Settles which entry is right when several claim the same offset: the object header found there
// decides, and references with other numbers leave fRoot. If 5 0 and 9 0 both point to 1200 and
// the file has "9 0 obj" there, the reference to 5 0 is dropped. The table entries themselves
// stay.
void TVrPDFFile::VerifyRefObjs(TStream& s) {
    std::vector<TVrPDFXrefEntry*> list;
    for (TVrPDFXrefEntry* e : FXrefs->Entries()) {
        if (e->EntryType() == TPDFXrefEntryType::etGeneric) list.push_back(e);
    }
    std::stable_sort(list.begin(), list.end(),
                     [](const TVrPDFXrefEntry* a, const TVrPDFXrefEntry* b) { return XrefSortByOfs(a, b) < 0; });
    int64_t size = s.Size();
    int64_t lastOfs = -1;
    int32_t hdrN = 0, hdrG = 0;
    std::unordered_set<TVrPDFObject*> drop;
    for (size_t i = 0; i < list.size(); ++i) {
        TVrPDFXrefEntry* e = list[i];
        if (e->Ofs <= 0 || e->Ofs >= size) continue;
        // Sorting has put equal offsets side by side, so looking at both neighbours finds every
        // member of a group. Entries with an offset of their own are not read here, which keeps
        // the check cheap; ReadNumberedObj compares their numbers when they are loaded.
        bool shared = (i > 0 && list[i - 1]->Ofs == e->Ofs) || (i + 1 < list.size() && list[i + 1]->Ofs == e->Ofs);
        if (!shared) continue;
        // The header is read once per group and reused for the following entries. The initial -1
        // cannot match, since offsets of zero or less were skipped above.
        if (e->Ofs != lastOfs) {
            int64_t keep = s.Position();
            TVrPDFObject* o1 = nullptr;
            TVrPDFObject* o2 = nullptr;
            try {
                s.SetPosition(e->Ofs);
                o1 = Read1Obj(s);
                o2 = Read1Obj(s);
            } catch (...) {
                s.SetPosition(keep);
                throw;
            }
            s.SetPosition(keep);
            if (!IsIntNumber(o1) || !IsIntNumber(o2)) throw EVrPDFParseError(kPDFErrorBase + 0xC, sPDFIndirectExpected);
            hdrN = static_cast<TVrPDFReal*>(o1)->e2i();
            hdrG = static_cast<TVrPDFReal*>(o2)->e2i();
            // The two numbers served for the comparison alone and are given up newest first, the
            // reverse of the order in which they were read.
            DiscardRecent(o2);
            DiscardRecent(o1);
            lastOfs = e->Ofs;
        }
        if (e->ObjN != hdrN || e->GenN != hdrG) {
            if (TVrPDFRef* r = fRoot->Find(e->ObjN, e->GenN)) drop.insert(r);
        }
    }
    // Removed together: one pass, however many entries share offsets.
    if (!drop.empty()) fRoot->RemoveAll(drop);
}

// Returns null when there is no entry or the offset lies outside the stream, and throws when
// something is there but cannot be read. The stream position is put back on success and on a PDF
// error, because the call may come from the middle of parsing another object, for a stream length.
TVrPDFIndirect* TVrPDFFile::LoadObjByRef(TStream& s, int32_t objNumber, int32_t genNumber) {
    TVrPDFXrefEntry* e = GetXRefEntry(objNumber, genNumber);
    if (!e) return nullptr;
    if (e->EntryType() == TPDFXrefEntryType::etObjStream) {
        if (SkipObjLoadingFromObjStream) return nullptr;
        PdfLoadGuard guard(*this, objNumber, genNumber);
        return LoadObjFromObjStream(objNumber, e->FStreamObj, e->FStreamIndex);
    }
    int64_t ofs = e->Ofs;
    if (ofs <= 0 || ofs >= s.Size()) return nullptr;
    int64_t keep = s.Position();
    try {
        // The guard lives inside the try block so that it is released before the handler runs.
        // Otherwise the retry at the end would find its own key still marked and report a cycle.
        PdfLoadGuard guard(*this, objNumber, genNumber);
        s.SetPosition(ofs);
        TVrPDFIndirect* ind = ReadNumberedObj(s, objNumber, genNumber);
        s.SetPosition(keep);
        return ind;
    } catch (const EVrPDFError& err) {
        s.SetPosition(keep);
        bool repairable = dynamic_cast<const EVrPDFParseError*>(&err) || dynamic_cast<const EVrPDFSilentError*>(&err);
        // This condition bounds the recursion: no rescan starts inside another one, and after a
        // completed rescan errors go straight to the caller.
        if (!repairable || FXRefRebuilded || FRebuilding) throw;
        // A cycle is not something a rescan can mend; still, the rescan runs once and the retry
        // then fails for good.
    }
    RebuildXRef(s);
    // The call starts again from the numbers, since the rebuild has cleared the table that e was
    // taken from.
    return LoadObjByRef(s, objNumber, genNumber);
}

// Expects number, generation and indirect object in that order at the current position. A mismatch
// is thrown as a parse error, the kind LoadObjByRef answers with a rescan: if the table leads to
// "13 0 obj" when 12 0 was asked for, the offsets are taken to be wrong.
TVrPDFIndirect* TVrPDFFile::ReadNumberedObj(TStream& s, int32_t objNumber, int32_t genNumber) {
    PdfReadRun run(*this, s, [this](TStream& st, int32_t n, int32_t g) { return LoadObjByRef(st, n, g); });
    TVrPDFObject* o1 = run.Next();
    TVrPDFObject* o2 = run.Next();
    if (!IsIntNumber(o1) || !IsIntNumber(o2)) throw EVrPDFParseError(kPDFErrorBase + 0xC, sPDFIndirectExpected);
    int32_t n = static_cast<TVrPDFReal*>(o1)->e2i();
    int32_t g = static_cast<TVrPDFReal*>(o2)->e2i();
    if (n != objNumber || g != genNumber) {
        throw EVrPDFParseError(kPDFErrorBase + 0x16, sPDFPossibleXRefError, objNumber, genNumber, n, g);
    }
    DiscardRecent(o2);
    DiscardRecent(o1);
    auto* ind = As<TVrPDFIndirect>(run.Next());
    if (!ind) throw EVrPDFParseError(kPDFErrorBase + 0xC, sPDFIndirectExpected);
    ind->SetNumbersShallow(objNumber, genNumber);
    if (ind->Obj()) ind->Obj()->SetParent(nullptr);
    return ind;
}

// The first request parses the whole object stream and keeps the result in the stream object;
// later requests are a lookup by object number. The index recorded in the table is not used. Null
// means that the holder could not be had, the number is not listed, or its member was unreadable.
TVrPDFIndirect* TVrPDFFile::LoadObjFromObjStream(int32_t objNumber, int32_t streamObjNumber, int32_t /*index*/) {
    TVrPDFRef* ref = fRoot->Find(streamObjNumber, 0);
    if (!ref) return nullptr;
    TVrPDFIndirect* holder = ref->loadObj();
    if (!holder) return nullptr;
    auto* st = As<TVrPDFStream>(holder->Obj());
    if (!st) return nullptr;
    if (!st->FObjStreamParsed) {
        TVrPDFDictionary* dict = st->Dict();
        String type;
        GetNameObjectFromDictionary(dict, u"Type", String(), type, true);
        if (type != u"ObjStm") throw EVrPDFError(kPDFErrorBase + 7, sPDFInvalidObjStream);
        int32_t n = GetIntObjectFromDictionary(dict, u"N", 0, true);
        int32_t first = GetIntObjectFromDictionary(dict, u"First", 0, true);
        String filter;
        GetNameObjectFromDictionary(dict, u"Filter", String(), filter);
        // The filter may also be given as an array, in which case its first name is taken.
        if (filter.empty()) {
            if (auto* a = As<TVrPDFArray>(ResolveEntry(dict, "Filter"))) {
                if (auto* nm = As<TVrPDFName>(a->getItems(0))) filter = nm->rName();
            }
        }
        ByteArray raw = st->rStream();
        ByteArray data = filter == u"FlateDecode" ? FlateDecode(raw) : raw;
        if (n < 0 || first < 0) throw EVrPDFError(kPDFErrorBase + 7, sPDFInvalidObjStream);
        // The members are parsed from a memory stream that lives as long as the file, since objects
        // read from it may keep pointing at it.
        auto* ms = new TMemoryStream(data);
        RegisterOwned(ms);
        // Built aside and stored only when complete, so that a failed parse leaves no half state.
        std::vector<int32_t> numbers;
        std::vector<int64_t> offsets;
        std::vector<TVrPDFIndirect*> objs;
        // The data starts with n pairs of object number and offset. Unlike a broken member, a
        // broken pair fails the whole stream, because the pairs after it could no longer be told
        // apart.
        for (int32_t i = 0; i < n; ++i) {
            TVrPDFObject* a = Read1Obj(*ms);
            TVrPDFObject* b = Read1Obj(*ms);
            if (!IsIntNumber(a) || !IsIntNumber(b)) throw EVrPDFError(kPDFErrorBase + 7, sPDFInvalidObjStream);
            numbers.push_back(static_cast<TVrPDFReal*>(a)->e2i());
            offsets.push_back(static_cast<TVrPDFReal*>(b)->e2i());
        }
        for (int32_t i = 0; i < n; ++i) {
            // Offsets count from First, not from the start of the data. With First 11 and the
            // pairs "11 0 12 25", object 11 starts at 11 and object 12 at 36. The sum is 64-bit,
            // so large values cannot wrap round into the valid range.
            int64_t at = offsets[static_cast<size_t>(i)] + int64_t(first);
            TVrPDFObject* m = nullptr;
            if (at >= 0 && at < ms->Size()) {
                ms->SetPosition(at);
                try {
                    m = Read1Obj(*ms);
                } catch (...) {
                    // One broken member leaves only its own slot empty.
                    RethrowIfNotRecoverable();
                    m = nullptr;
                }
            }
            TVrPDFIndirect* ind = nullptr;
            if (m) {
                if (m->After().empty()) m->SetAfter(pdf_eol());
                ind = new TVrPDFIndirect(this);
                ind->SetObjShallow(m);
                ind->FCompressed = true;
                ind->FStreamObjNumber = streamObjNumber;
                ind->FStreamObjIndex = i;
                // Objects in an object stream have generation 0 by definition, so the pairs carry
                // no generation.
                ind->SetNumbersShallow(numbers[static_cast<size_t>(i)], 0);
            }
            // Null is stored too: FObjNumbers, FObjOffsets and FObjs share one index, and a
            // skipped slot would shift all later members.
            objs.push_back(ind);
        }
        st->FDecompressed = std::move(data);
        st->FObjNumbers = std::move(numbers);
        st->FObjOffsets = std::move(offsets);
        st->FObjs = std::move(objs);
        st->FObjIndex.clear();
        for (size_t i = 0; i < st->FObjNumbers.size(); ++i)
            st->FObjIndex.emplace(st->FObjNumbers[i], i);
        st->FObjStreamParsed = true;
    }
    auto it = st->FObjIndex.find(objNumber);
    return it == st->FObjIndex.end() ? nullptr : st->FObjs[it->second];
}

// Reads the file from the start, notes where each numbered object begins, and builds a new table
// and trailer from that. The trailer comes from the first readable cross-reference stream, else
// from the last section seen, else from the catalog.
void TVrPDFFile::RebuildXRef(TStream& s) {
    struct Flag {
        bool& f;
        explicit Flag(bool& x) : f(x) { f = true; }
        // The flag is cleared on exceptions as well; left set, it would block every later repair
        // in LoadObjByRef.
        ~Flag() { f = false; }
    } rebuilding(FRebuilding);
    // Nothing of a failed cross-reference parse survives: the scan finds the sections again, and a
    // stale /Prev or stream form would otherwise be written into the next update.
    FXrefs->Clear();
    FXRefStreamsUsed = false;
    FXRefStreamObj = nullptr;
    fTrailer = nullptr;
    fLastXrefPos = 0;
    // Up to the last end marker the scan recovers from errors and goes on; behind it a second,
    // less patient loop takes what it can.
    int64_t E = SearchForEOFOffset(s, s.Size());
    s.SetPosition(0);
    std::vector<TVrPDFXRefs::Pending> batch;
    TVrPDFObject* prev[3] = {nullptr, nullptr, nullptr};  // [0] newest
    TVrPDFXRef* lastSection = nullptr;
    TVrPDFRef* catalog = nullptr;
    int32_t maxObj = 0;
    int64_t size = s.Size();
    auto push = [&](TVrPDFObject* o) {
        prev[2] = prev[1];
        prev[1] = prev[0];
        prev[0] = o;
    };
    // An object such as "7 0 obj" arrives as 7, 0 and then the indirect object. When the third one
    // comes in, prev[1] is 7 and prev[0] is 0, and the entry's offset is where the 7 was read.
    // Hence push comes last.
    auto take = [&](TVrPDFObject* o) {
        if (auto* x = As<TVrPDFXRef>(o)) lastSection = x;
        auto* ind = As<TVrPDFIndirect>(o);
        if (ind && IsIntNumber(prev[1]) && IsIntNumber(prev[0])) {
            int32_t n = static_cast<TVrPDFReal*>(prev[1])->e2i();
            int32_t g = static_cast<TVrPDFReal*>(prev[0])->e2i();
            if (n >= 0 && g >= 0) {
                batch.push_back({n, g, prev[1]->OrigOffset(), false, 0, 0});
                maxObj = std::max(maxObj, n);
                // Remember the catalog, in case the trailer is lost.
                if (auto* d = As<TVrPDFDictionary>(ind->Obj())) {
                    auto* t = As<TVrPDFName>(d->GetItemByName("Type"));
                    if (t && t->NameStr() == "Catalog") {
                        // A later catalog replaces an earlier one, so the one nearest the end of
                        // the file wins, as with appended updates.
                        catalog = new TVrPDFRef(this);
                        catalog->SetNumbers(n, g);
                    }
                }
            }
        }
        push(o);
    };
    // Returns the position just behind the keyword, or -1 if it is not the next word. The end of
    // the file also counts as the end of the word.
    auto keywordAt = [&](int64_t p, const char* kw) {
        PdfLexer L(s);
        while (p < size && cndSps(L.At(p)))
            ++p;
        int64_t n = static_cast<int64_t>(std::strlen(kw));
        if (!L.Matches(p, kw, n)) return int64_t(-1);
        if (p + n < size && cndNsps(L.At(p + n))) return int64_t(-1);
        return p + n;
    };
    // After a parse error, scanning goes on at the next line (a truncated or garbled object then costs
    // only itself).
    auto resync = [&](int64_t from) {
        PdfLexer L(s);
        // Starting one byte further on guarantees progress even when the failed read began on a
        // line break. The position is left on the break itself, which the next read passes over.
        int64_t p = from + 1;
        while (p < size && L.At(p) != '\r' && L.At(p) != '\n')
            ++p;
        s.SetPosition(p);
    };
    while (s.Position() < E) {
        int64_t startPos = s.Position();
        TVrPDFObject* o = nullptr;
        try {
            o = Read1Obj(s);
        } catch (...) {
            RethrowIfNotRecoverable();
            int64_t after = keywordAt(startPos, "startxref");
            // A startxref right after an indirect object or a comment suggests that the object
            // before it is a cross-reference stream and no classic section with a trailer.
            if (after >= 0 && (As<TVrPDFIndirect>(prev[0]) || As<TVrPDFComment>(prev[0]))) {
                FXRefStreamsUsed = true;
                FXrefs->Merge(batch, true);
                TVrPDFXRef* xs = nullptr;
                // After the indirect object has been pushed, prev[2] is its object number, so its
                // offset is the start of the whole "n g obj" header.
                if (prev[2]) {
                    try {
                        xs = ReadCrossRefStream(s, prev[2]->OrigOffset());
                    } catch (...) {
                        RethrowIfNotRecoverable();
                        xs = nullptr;
                    }
                }
                if (xs) {
                    FXRefStreamObj = xs;
                    // The first stream's trailer is kept, while FXRefStreamObj moves on to the
                    // latest stream that could be read.
                    if (!fTrailer) fTrailer = xs->Trailer();
                }
                // ReadCrossRefStream may have moved the position. Going on behind the keyword
                // keeps the loop from failing at the same place again.
                s.SetPosition(after);
                push(nullptr);
                continue;
            }
            resync(startPos);
            continue;
        }
        if (!o) break;
        take(o);
    }
    if (!fTrailer && lastSection) fTrailer = lastSection->Trailer();
    // Picks up objects behind the last end marker, as in an update that was cut short. There is no
    // resync here: the first recoverable error ends the loop and what was found before it is kept.
    while (s.Position() < size) {
        TVrPDFObject* o = nullptr;
        try {
            o = Read1Obj(s);
        } catch (...) {
            RethrowIfNotRecoverable();
            break;
        }
        if (!o) break;
        take(o);
    }
    FXrefs->Merge(batch, true);
    if (!fTrailer && lastSection) fTrailer = lastSection->Trailer();
    if (!fTrailer && catalog) {
        // No trailer survived: make one from the catalog the scan found.
        auto* t = new TVrPDFDictionary(this);
        auto* sz = new TVrPDFReal(this);
        // Size is one more than the highest object number: if the scan met 41 as the highest, it
        // becomes 42.
        sz->i2e(maxObj + 1);
        t->Add("Size", sz);
        t->Add("Root", catalog);
        t->SetRender(true);
        fTrailer = t;
        FTrailerMade = true;
    }
    FPromptReassemble = true;
    // Set before ReadRootObjs below, so that a load error from there on cannot start another
    // rescan.
    FXRefRebuilded = true;
    // Existing references were built from the old table and have to be made anew. An empty fRoot
    // is left alone.
    if (fRoot->Count() > 0) {
        fRoot->Clear();
        ReadRootObjs();
    }
}

// Walks back line by line from lastPosition and returns the end of the last line that holds just
// %%EOF, or a bare %%, apart from blanks and zero bytes around it. Without such a line the result
// is the stream size, so the caller scans everything.
int64_t TVrPDFFile::SearchForEOFOffset(TStream& f, int64_t lastPosition) {
    PdfLexer L(f);
    int64_t size = L.size;
    int64_t e = std::min(lastPosition, size);
    while (e > 0) {
        int64_t b = e;
        while (b > 0 && L.At(b - 1) != '\r' && L.At(b - 1) != '\n')
            --b;
        int64_t tb = b;
        int64_t te = e;
        while (tb < te && (L.At(tb) == 0 || L.At(tb) == 9 || L.At(tb) == 32))
            ++tb;
        while (te > tb && (L.At(te - 1) == 0 || L.At(te - 1) == 9 || L.At(te - 1) == 32))
            --te;
        if ((te - tb == 5 && L.Matches(tb, "%%EOF", 5)) || (te - tb == 2 && L.Matches(tb, "%%", 2))) return te;
        if (b == 0) break;
        e = b - 1;
        // CR LF counts as one line break. For "%%EOF\r\n" the first round sees an empty line at 7,
        // e becomes 6 and then 5, and the next round matches the marker and returns 5.
        if (e > 0 && L.At(e) == '\n' && L.At(e - 1) == '\r') --e;
    }
    return size;
}

bool TVrPDFFile::IsEncrypted() {
    // Any /Encrypt entry counts: a dangling reference must not let an encrypted file pass as plain.
    if (!fTrailer) return false;
    TVrPDFObject* o = fTrailer->GetItemByName("Encrypt");
    // An explicit null has the same meaning in PDF as a missing entry.
    return o && !As<TVrPDFNull>(o);
}

// Finds the position in fRoot of the reference whose loaded object is obj, comparing by identity.
// A reference or indirect object is first unwrapped to its content, which may load it. Returns -1
// if there is nothing to look for or no match.
int32_t TVrPDFFile::GetRootObjectIndex(TVrPDFObject* obj) {
    if (auto* r = As<TVrPDFRef>(obj)) obj = r->loadObj();
    if (auto* ind = As<TVrPDFIndirect>(obj)) obj = ind->Obj();
    if (!obj) return -1;
    for (int64_t i = 0; i < fRoot->Count(); ++i) {
        auto* r = As<TVrPDFRef>(fRoot->getItems(i));
        // References not yet loaded are passed over, so the search itself does not pull further
        // objects from the file.
        if (r && r->Loaded() && r->Target() && r->Target()->Obj() == obj) return static_cast<int32_t>(i);
    }
    return -1;
}

// Entries of all types count, and an empty table gives 0.
int32_t TVrPDFFile::GetLastObjectNum() const {
    int32_t m = 0;
    for (TVrPDFXrefEntry* e : FXrefs->Entries())
        m = std::max(m, e->ObjN);
    return m;
}

}  // namespace vr
