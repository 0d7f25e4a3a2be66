// What a document learns about a file when it is loaded: linearization, the last object number, the
// pages, the requirements, the encryption flag, the signatures and the empty signature fields.
#include <algorithm>
#include <cmath>
#include <random>
#include <unordered_map>
#include <unordered_set>

#include "signing/pdf/document/pdf_document.h"
#include "signing/pdf/document/pdf_resolve.h"
#include "signing/pdf/pdf_file.h"
#include "signing/pdf/pdf_plain_copy.h"

namespace vr {

namespace {
using pdfresolve::ArrayOf;
using pdfresolve::DictOf;
using pdfresolve::Follow;
// Reads a loaded file's trailer, catalog and page tree into the records the document exposes.
// ExtractFileInformation settles linearization, the last object number, the pages and the
// requirements; ExtractSecurityInformation settles the encryption flag and, for an unencrypted
// file, lists signatures and empty fields. The page list has to be filled before the second step,
// because widgets are matched to page indexes through it, and the first step also clears the used
// signature names that the second one adds to. Pages may be recorded without keeping their
// dictionaries, in which case a reference is held and loaded on demand.
TVrPDFDictionary* Entry(TVrPDFDictionary* d, const char* key) { return d ? DictOf(d->GetItemByName(key)) : nullptr; }
TVrPDFArray* ArrayEntry(TVrPDFDictionary* d, const char* key) { return d ? ArrayOf(d->GetItemByName(key)) : nullptr; }
String NameEntry(TVrPDFDictionary* d, const char* key, const String& def) {
    String r;
    GetNameObjectFromDictionary(d, WidenOf(key), def, r);
    return r;
}
// A missing entry and an empty string both come back as an empty result, so callers that must tell
// them apart have to look at the dictionary itself.
String TextEntry(TVrPDFDictionary* d, const char* key) {
    ByteArray b;
    if (!GetStringObjectFromDictionary(d, WidenOf(key), b)) return String();
    return DecodeTextString(b);
}
// The four numbers of a direct array of exactly four direct numbers.
bool FourNumbers(TVrPDFObject* o, double v[4]) {
    if (!o || o->Kind() != TPDFKind::Array) return false;
    auto* a = static_cast<TVrPDFArray*>(o);
    if (a->Count() != 4) return false;
    for (int i = 0; i < 4; ++i) {
        auto* n = As<TVrPDFReal>(a->Items(i));
        // By now v may already hold some of the numbers, so callers must not use it after false.
        if (!n) return false;
        v[i] = n->rReal();
    }
    return true;
}
// Halves go away from zero: 10.5 becomes 11 and -10.5 becomes -11.
int32_t Rounded(double v) { return static_cast<int32_t>(std::llround(v)); }
bool IsSigField(TVrPDFDictionary* d) {
    String ft = NameEntry(d, "FT", u"");
    if (ft.size() != 3) return false;
    auto lower = [](char16_t c) {
        // Folds ASCII capitals alone, so that "Sig", "SIG" and "sig" all name a signature field.
        return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c;
    };
    return lower(ft[0]) == u's' && lower(ft[1]) == u'i' && lower(ft[2]) == u'g';
}
TSgPDFFieldMDPAction ActionOf(const String& s) {
    if (s == u"All") return TSgPDFFieldMDPAction::fmaAll;
    if (s == u"Include") return TSgPDFFieldMDPAction::fmaInclude;
    if (s == u"Exclude") return TSgPDFFieldMDPAction::fmaExclude;
    return TSgPDFFieldMDPAction::fmaUnknown;
}
// Levels build on each other: 3 allows form filling and comments, 2 form filling alone. Every
// other number, including the -1 passed for a missing /P, allows nothing.
TSgPDFSignatureAllowedChanges ChangesOfP(int32_t p) {
    return p == 3 ? (sacFillInForms | sacComment) : p == 2 ? sacFillInForms : 0;
}

// The leaves of a page tree in document order; each node is visited once, so cycles end.
std::vector<TVrPDFDictionary*> FlattenPages(TVrPDFDictionary* pages) {
    std::vector<TVrPDFDictionary*> out;
    std::unordered_set<TVrPDFDictionary*> seen;
    std::vector<TVrPDFDictionary*> stack{pages};
    while (!stack.empty()) {
        TVrPDFDictionary* n = stack.back();
        stack.pop_back();
        if (!seen.insert(n).second) continue;
        // The default makes a node without /Type an inner node, so its kids are still searched; it
        // never becomes a page by omission.
        if (NameEntry(n, "Type", u"Pages") != u"Pages") {
            out.push_back(n);
            continue;
        }
        TVrPDFArray* kids = ArrayEntry(n, "Kids");
        if (!kids) continue;
        // Kids go on the stack backwards so that they come off forwards: for [A B C] the pushes
        // are C, B, A, and A with its whole subtree is finished before B.
        for (int64_t i = kids->Count() - 1; i >= 0; --i) {
            if (TVrPDFDictionary* k = DictOf(kids->Items(i))) stack.push_back(k);
        }
    }
    return out;
}
}  // namespace

void TVrPDFDocument::ExtractFileInformation(bool pages) {
    FLinearized = false;
    const auto& refs = FPDFFile->Root()->Sorted();
    TVrPDFDictionary* first = nullptr;
    if (!refs.empty()) {
        // A first object that fails to load leaves first null, and the file then counts as not
        // linearized instead of failing to open.
        try {
            if (TVrPDFIndirect* ind = refs[0]->loadObj()) first = As<TVrPDFDictionary>(ind->Obj());
        } catch (...) {
            RethrowIfNotRecoverable();
        }
    }
    if (first && first->Kind() == TPDFKind::Dictionary) {
        try {
            double lin = GetRealObjectFromDictionary(first, u"Linearized", 0);
            if (std::llround(lin) == 1) {
                // The values are thrown away; the calls are made for their checks. Once
                // /Linearized rounds to 1, a recoverable failure here or a missing /H is turned
                // into the invalid linearization error below, and FLinearized stays false.
                for (const char16_t* k : {u"L", u"O", u"E", u"N", u"T"})
                    GetRealObjectFromDictionary(first, k, 0, true);
                if (!ArrayEntry(first, "H")) RaiseSilent();
                FLinearized = true;
            }
        } catch (...) {
            RethrowIfNotRecoverable();
            throw EVrPDFDocumentError(kPDFInvalidLinearizationCode, sPDFInvalidLinearization);
        }
    }
    FLastObjectNum = 0;
    if (auto* size = As<TVrPDFReal>(FPDFFile->Trailer() ? FPDFFile->Trailer()->GetItemByName("Size") : nullptr)) {
        // /Size is one more than the highest object number, so a size of 120 gives 119.
        FLastObjectNum = size->e2i() - 1;
    }
    // A /Size that is too small must not hide existing objects: size 10 with an object 14 in the
    // file gives 14, not 9.
    FLastObjectNum = std::max(FLastObjectNum, FPDFFile->GetLastObjectNum());
    FUsedSignatureNames.Clear();
    if (pages) ExtractPagesInformation();
    ExtractRequirementsInformation();
    // Asks the file, not FEncrypted, because that flag is set by ExtractSecurityInformation and
    // may still describe an earlier state here.
    if (!FPDFFile->IsEncrypted()) ExtractAttachedFilesInformation();
}

namespace {
// The boxes (each of four numbers, or none) and rotation of a page.
void FillPageBoxes(TVrPDFPageInfo& info, const double* media, const double* crop, int32_t rotate) {
    // A null box leaves its fields as they were. The rotation is stored along with the media box,
    // so a page without a usable one gets no rotation either.
    if (const double* v = media) {
        info.FMediaLLX = v[0];
        info.FMediaLLY = v[1];
        info.FMediaURX = v[2];
        info.FMediaURY = v[3];
        // Corners are rounded before subtracting, so the size agrees with the rounded corners:
        // from 0.4 to 100.6 gives 101 - 0 = 101, while rounding the difference 100.2 would give
        // 100.
        info.FWidth = Rounded(v[2]) - Rounded(v[0]);
        info.FHeight = Rounded(v[3]) - Rounded(v[1]);
        info.FRotate = rotate;
    }
    if (const double* v = crop) {
        info.FCropLLX = v[0];
        info.FCropLLY = v[1];
        info.FCropURX = v[2];
        info.FCropURY = v[3];
    }
}

// The boxes and rotation of a page as found on the dictionary where the walk up the tree stopped.
void FillPageInfo(TVrPDFPageInfo& info, TVrPDFObject* media, TVrPDFObject* crop, int32_t rotate) {
    double m[4], c[4];
    bool hasMedia = FourNumbers(media, m), hasCrop = FourNumbers(crop, c);
    FillPageBoxes(info, hasMedia ? m : nullptr, hasCrop ? c : nullptr, rotate);
}

// The record of a loaded leaf page: the boxes found walking up from it through /Parent.
std::unique_ptr<TVrPDFPageInfo> PageInfoOf(TVrPDFDictionary* page) {
    auto info = std::make_unique<TVrPDFPageInfo>();
    info->FPageObj = page;
    TVrPDFObject* media = nullptr;
    TVrPDFObject* crop = nullptr;
    int32_t rotate = 0;
    std::unordered_set<TVrPDFDictionary*> seen;
    // The seen set ends the climb when /Parent links form a loop.
    for (TVrPDFDictionary* d = page; d && seen.insert(d).second;) {
        String type = NameEntry(d, "Type", u"");
        TVrPDFObject* m = Follow(d->GetItemByName("MediaBox"));
        TVrPDFObject* c = Follow(d->GetItemByName("CropBox"));
        // Both boxes and the rotation are replaced together at each level, so the record describes
        // one dictionary, not a mix of several. For a page with its own /MediaBox array that is
        // the page itself, which is why PageReader can read such a page without its parents.
        media = m && m->Kind() == TPDFKind::Array ? m : nullptr;
        crop = c && c->Kind() == TPDFKind::Array ? c : nullptr;
        rotate = GetIntObjectFromDictionary(d, u"Rotate", 0);
        // The climb also ends at a dictionary whose type is neither Page nor Pages, whether or not
        // a box was found.
        if (media || (type != u"Page" && type != u"Pages")) break;
        d = DictOf(d->GetItemByName("Parent"));
    }
    FillPageInfo(*info, media, crop, rotate);
    return info;
}

// Reads leaf pages aside: the page object is parsed into a scratch file whose objects are freed at
// once, so that opening a document of many pages does not keep every page dictionary in memory. Only
// a plain case is taken: an unloaded object of the table, read without any repair, a dictionary of
// /Type /Page with its own /MediaBox array, and none of the entries the page record reads given as a
// reference. Anything else is left to the ordinary load, which behaves as before. A page in the
// plainest form (as a full rewrite copies it, its boxes and rotation plain numbers) is not even
// parsed: its entries are taken from a scan of its bytes, which gives what the parse would.
class PageReader {
public:
    // The scratch file reads from the same stream as the main file, so both share one read
    // position.
    explicit PageReader(TVrPDFFile& file) : F(file), scratch(file.Stream()) { scratch.ValuesOnly = true; }

    // On true, info is complete and names the page by reference. On false the caller drops info
    // and loads the page in the ordinary way, so a refusal costs time but loses no page.
    bool Read(TVrPDFRef* ref, TVrPDFPageInfo& info) {
        // An object already in memory is used from there. The check is made on the given reference
        // and again on the table's own one, since either may have been loaded.
        if (ref->Loaded()) return false;
        TVrPDFRef* root = F.FindObj(ref->ObjNumber(), ref->GenNumber());
        if (!root || root->Loaded()) return false;
        TVrPDFXrefEntry* e = F.GetXRefEntry(ref->ObjNumber(), ref->GenNumber());
        TStream* s = F.Stream();
        // Entries of another type, such as objects kept in object streams, have no usable offset
        // of their own. The bounds check keeps an offset outside the stream from being read.
        if (!e || !s || e->EntryType() != TPDFXrefEntryType::etGeneric || e->Ofs <= 0 || e->Ofs >= s->Size())
            return false;
        const int64_t keep = s->Position();
        bool ok = false;
        try {
            // The byte scan comes first because it creates no objects. The scratch file is used,
            // and then cleared, when the scan declines.
            ok = ReadPlain(*s, e->Ofs, ref->ObjNumber(), ref->GenNumber(), info);
            if (!ok) {
                ok = ReadAt(*s, e->Ofs, ref->ObjNumber(), ref->GenNumber(), info);
                scratch.Clear(true);
            }
        } catch (...) {
            RethrowIfNotRecoverable();
            ok = false;
            scratch.Clear(true);
        }
        // Put back whether or not the read succeeded, so that a caller in the middle of reading
        // the shared stream is not moved.
        s->SetPosition(keep);
        if (ok) {
            // The parsed dictionary is gone after scratch.Clear, so the record must not point to
            // it. It keeps the main file's reference, from which PageObj can load the page later.
            info.FPageRef = ref;
            info.FPageObj = nullptr;
        }
        return ok;
    }

private:
    // True only where ReadAt would read the page aside with the same record; false leaves it to ReadAt.
    bool ReadPlain(TStream& s, int64_t ofs, int32_t n, int32_t g, TVrPDFPageInfo& info) {
        // Pages are small and often far apart: a small window, not a large read per page.
        if (!window) window = std::make_unique<PdfSourceWindow>(s, 16 * 1024);
        if (!PlainDictionaryEntries(*window, ofs, n, g, entries)) return false;
        static const char* const keys[] = {"Type", "MediaBox", "CropBox", "Rotate", "Annots"};
        const PdfPlainEntry* found[5] = {};
        for (const PdfPlainEntry& en : entries) {
            for (int k = 0; k < 5; ++k) {
                // The first entry with a given key wins. The stored pointers lead into entries,
                // which therefore must not change before the record is filled.
                if (!found[k] && window->Text(en.key, en.keyEnd) == keys[k]) found[k] = &en;
            }
        }
        auto text = [this](const PdfPlainEntry* en) {
            return window->Text(en->value, en->valueEnd);
        };
        if (!found[0] || text(found[0]) != "/Page") return false;
        double media[4], crop[4];
        if (!found[1] || !FourPlainNumbers(text(found[1]), media)) return false;
        // A missing /CropBox is fine, but one that is present in another form sends the page to
        // ReadAt. Ignoring it would give a record that differs from the parsed one.
        if (found[2] && !FourPlainNumbers(text(found[2]), crop)) return false;
        int32_t rotate = 0;
        if (found[3] && !PlainInt(text(found[3]), rotate)) return false;
        FillPageBoxes(info, media, found[2] ? crop : nullptr, rotate);
        info.FAnnots = found[4] != nullptr;
        return true;
    }
    // "[a b c d]" of four numbers with only white space around them.
    static bool FourPlainNumbers(const std::string& t, double v[4]) {
        // For "[0 0 612 792]" the brackets are set aside by starting i at 1 and ending before the
        // last character; the loop then takes one number per turn and leaves at the closing
        // bracket with count 4.
        if (t.size() < 2 || t.front() != '[' || t.back() != ']') return false;
        int count = 0;
        size_t i = 1, end = t.size() - 1;
        while (true) {
            while (i < end && cndSps(static_cast<uint8_t>(t[i])))
                ++i;
            if (i == end) break;
            size_t j = i;
            while (j < end && (t[j] == '-' || t[j] == '.' || (t[j] >= '0' && t[j] <= '9')))
                ++j;
            // Refuses an empty token, a number with something other than white space after it, and
            // a fifth number. In "[0 0 612 7R]" the token "7" is followed by R, so the scan gives
            // up. Testing count here also keeps the write to v within its four places.
            if (j == i || (j < end && !cndSps(static_cast<uint8_t>(t[j]))) || count == 4) return false;
            if (!PdfNumberValue(std::string_view(t).substr(i, j - i), v[count++])) return false;
            i = j;
        }
        return count == 4;
    }
    static bool PlainInt(const std::string& t, int32_t& v) {
        size_t i = !t.empty() && t[0] == '-' ? 1 : 0;
        // The first test refuses "" and a lone "-". The second allows nine digits at most, so x
        // cannot pass 999999999 and the arithmetic stays within 32 bits; a longer number is left
        // to the parser.
        if (t.size() <= i || t.size() - i > 9) return false;
        int32_t x = 0;
        for (size_t k = i; k < t.size(); ++k) {
            if (t[k] < '0' || t[k] > '9') return false;
            x = x * 10 + (t[k] - '0');
        }
        v = i ? -x : x;
        return true;
    }

    bool ReadAt(TStream& s, int64_t ofs, int32_t n, int32_t g, TVrPDFPageInfo& info) {
        s.SetPosition(ofs);
        TVrPDFIndirect* ind = scratch.ReadNumberedObj(s, n, g);
        if (!ind || scratch.PromptReassemble()) return false;
        TVrPDFObject* v = ind->Obj();
        if (!v || v->Kind() != TPDFKind::Dictionary) return false;
        auto* d = static_cast<TVrPDFDictionary*>(v);
        // These entries are needed by value, and the scratch objects are discarded right after the
        // read, so a reference sends the page to the ordinary load. /Annots is not in the list
        // because its presence alone is recorded.
        for (const char* k : {"Type", "MediaBox", "CropBox", "Rotate"}) {
            TVrPDFObject* x = d->GetItemByName(k);
            if (x && x->Kind() == TPDFKind::Ref) return false;
        }
        if (NameEntry(d, "Type", u"") != u"Page") return false;
        TVrPDFObject* m = d->GetItemByName("MediaBox");
        if (!m || m->Kind() != TPDFKind::Array) return false;
        TVrPDFObject* c = d->GetItemByName("CropBox");
        FillPageInfo(info, m, c && c->Kind() == TPDFKind::Array ? c : nullptr,
                     GetIntObjectFromDictionary(d, u"Rotate", 0));
        info.FAnnots = d->GetItemByName("Annots") != nullptr;
        return true;
    }

    // Held by reference, so the reader must not outlive the file; ExtractPagesInformation keeps it
    // for one walk.
    TVrPDFFile& F;
    TVrPDFFile scratch;
    std::unique_ptr<PdfSourceWindow> window;
    std::vector<PdfPlainEntry> entries;
};
}  // namespace

// Rebuilds the page list from nothing. The position in FPageInfos is the zero-based page number
// stored for signatures and empty fields, so the order of the walk matters and not just the set of
// pages.
void TVrPDFDocument::ExtractPagesInformation() {
    FPageInfos.clear();
    TVrPDFDictionary* catalog = GetDocumentCatalog();
    TVrPDFDictionary* pages = Entry(catalog, "Pages");
    if (!pages) return;
    // The leaves in document order, each node once (so cycles end), as FlattenPages walks them; a leaf
    // read aside is known by its reference, which stands for the one object it loads.
    std::unique_ptr<PageReader> reader;
    // The pages of an encrypted file all take the ordinary load, since the reader works on the raw
    // bytes of the stream.
    if (!FPDFFile->IsEncrypted()) reader = std::make_unique<PageReader>(*FPDFFile);
    struct Node {
        TVrPDFDictionary* dict;
        std::unique_ptr<TVrPDFPageInfo> aside;
    };
    std::unordered_set<TVrPDFDictionary*> seen;
    std::unordered_set<int64_t> seenAside;
    std::vector<Node> stack;
    stack.push_back({pages, nullptr});
    while (!stack.empty()) {
        // Moved out before the pop, because node owns the record and the pushes further down may
        // reallocate the stack.
        Node node = std::move(stack.back());
        stack.pop_back();
        if (node.aside) {
            TVrPDFRef* r = node.aside->FPageRef;
            // Duplicates are dropped when popped, not when pushed, so the earliest place in the
            // document wins: for kids [P1 P2 P1] the list becomes P1, P2.
            if (seenAside.insert(PdfRefKey(r->ObjNumber(), r->GenNumber())).second)
                FPageInfos.push_back(std::move(node.aside));
            continue;
        }
        TVrPDFDictionary* n = node.dict;
        if (!seen.insert(n).second) continue;
        if (auto* holder = As<TVrPDFIndirect>(n->Parent())) {
            // Loaded for another path of the tree: the same object as a leaf read aside.
            if (seenAside.count(PdfRefKey(holder->ObjNumber(), holder->GenNumber()))) continue;
        }
        if (NameEntry(n, "Type", u"Pages") != u"Pages") {
            FPageInfos.push_back(PageInfoOf(n));
            continue;
        }
        TVrPDFArray* kids = ArrayEntry(n, "Kids");
        if (!kids) continue;
        for (int64_t i = kids->Count() - 1; i >= 0; --i) {
            TVrPDFObject* kid = kids->Items(i);
            // A kid written directly into the array has no object number to be read aside or
            // recognised by, so it goes straight to DictOf. An inner node is refused by Read
            // because of its type and is loaded there too.
            if (reader && kid && kid->Kind() == TPDFKind::Ref) {
                auto info = std::make_unique<TVrPDFPageInfo>();
                if (reader->Read(static_cast<TVrPDFRef*>(kid), *info)) {
                    stack.push_back({nullptr, std::move(info)});
                    continue;
                }
            }
            if (TVrPDFDictionary* k = DictOf(kid)) stack.push_back({k, nullptr});
        }
    }
}

// Turns the reference into a loaded dictionary on first use. The reference is dropped after a
// successful load; if it does not lead to a dictionary it stays, null is returned, and the next
// call tries again. Callers must be ready for null.
TVrPDFDictionary* TVrPDFPageInfo::PageObj() {
    if (!FPageObj && FPageRef) {
        FPageObj = DictOf(FPageRef);
        if (FPageObj) FPageRef = nullptr;
    }
    return FPageObj;
}

// Answers from the flag noted while reading aside when the page is not loaded, so asking does not
// bring the page into memory.
bool TVrPDFPageInfo::HasAnnots() {
    if (PageLoaded()) return FPageObj && FPageObj->GetItemByName("Annots");
    return FAnnots;
}

// Compares without loading the page: an unloaded record matches when the dictionary's holder has
// the same object and generation number. A dictionary held directly by something other than an
// indirect object cannot match an unloaded record.
bool TVrPDFPageInfo::IsPage(TVrPDFDictionary* page) {
    if (!page) return false;
    if (PageLoaded()) return FPageObj == page;
    auto* holder = As<TVrPDFIndirect>(page->Parent());
    return holder && holder->ObjNumber() == FPageRef->ObjNumber() && holder->GenNumber() == FPageRef->GenNumber();
}

void TVrPDFDocument::ExtractRequirementsInformation() {
    FDocumentRequirements.clear();
    TVrPDFArray* reqs = GetDocumentRequirementsArray();
    if (!reqs) return;
    for (int64_t i = 0; i < reqs->Count(); ++i) {
        TVrPDFDictionary* d = DictOf(reqs->Items(i));
        if (!d) continue;
        String s = NameEntry(d, "S", u"");
        // A requirement without a type is left out, so indexes into the list need not equal
        // positions in the file's array.
        if (s.empty()) continue;
        auto r = std::make_unique<TVrPDFRequirement>();
        r->RequirementType = s;
        if (TVrPDFArray* rh = ArrayEntry(d, "RH")) {
            for (int64_t k = 0; k < rh->Count(); ++k) {
                if (TVrPDFDictionary* h = DictOf(rh->Items(k))) {
                    r->Handlers.push_back({NameEntry(h, "S", u""), TextEntry(h, "Script")});
                }
            }
        }
        FDocumentRequirements.push_back(std::move(r));
    }
}

// Clears the earlier results first, so that running it again does not list signatures twice. For
// an encrypted file the lists are not refilled.
void TVrPDFDocument::ExtractSecurityInformation() {
    ClearSecurityInformation();
    // Any /Encrypt entry makes the document encrypted, also one that does not resolve: such a file is
    // refused rather than signed into something no reader can open.
    TVrPDFDictionary* t = FPDFFile->Trailer();
    FEncrypted = t && t->GetItemByName("Encrypt") != nullptr;
    if (!FEncrypted) ExtractFileSignatureInformation();
}

namespace {
// Every field dictionary of the trees once, each parent before its kids.
void ExpandFields(std::vector<TVrPDFDictionary*>& list) {
    std::vector<TVrPDFDictionary*> work = list;
    list.clear();
    std::unordered_set<TVrPDFDictionary*> inList;
    // Works as an inserting walk: kids are placed right behind their parent and reached next. With
    // work [F1 F2] and F1 holding K1 and K2, m = 0 inserts at 1 and then 2, giving F1, K1, K2, F2.
    for (size_t m = 0; m < work.size(); ++m) {
        TVrPDFDictionary* node = work[m];
        if (TVrPDFArray* kids = ArrayEntry(node, "Kids")) {
            size_t c = 0;
            for (int64_t i = 0; i < kids->Count(); ++i) {
                ++c;
                TVrPDFDictionary* k = DictOf(kids->Items(i));
                // A kid already listed, or still waiting further on, is not queued again and keeps
                // that later place. A node that names itself as its kid is queued once more, and
                // the inList test at the end of the loop drops the repeat.
                if (!k || inList.count(k) ||
                    std::find(work.begin() + static_cast<long>(m) + 1, work.end(), k) != work.end())
                    continue;
                size_t at = m + c;
                // Skipped kids still advance c, so the wanted place can lie past the end, where
                // insert would be invalid; the kid is appended instead.
                if (at >= work.size())
                    work.push_back(k);
                else
                    work.insert(work.begin() + static_cast<long>(at), k);
            }
        }
        if (inList.insert(node).second) list.push_back(node);
    }
}
}  // namespace

// The field dictionaries of the form and of the widgets on pages, each once, in the order the
// signatures and the empty fields are listed.
std::vector<TVrPDFDictionary*> TVrPDFDocument::SignatureFieldWalk(TVrPDFDictionary* catalog) {
    std::vector<TVrPDFDictionary*> work;
    if (TVrPDFArray* fields = ArrayEntry(Entry(catalog, "AcroForm"), "Fields")) {
        for (int64_t i = 0; i < fields->Count(); ++i) {
            if (TVrPDFDictionary* d = DictOf(fields->Items(i))) work.push_back(d);
        }
    }
    if (ExtractSignaturesFromPages) {
        if (TVrPDFDictionary* pages = Entry(catalog, "Pages")) {
            std::vector<TVrPDFDictionary*> list;
            if (!FPageInfos.empty()) {
                for (auto& p : FPageInfos) {
                    // Pages without annotations are passed over before PageObj is called, so those
                    // read aside stay unloaded.
                    if (p->HasAnnots()) list.push_back(p->PageObj());
                }
            } else {
                // Without a page list the tree is walked directly, which loads every page
                // dictionary it reaches.
                list = FlattenPages(pages);
            }
            for (TVrPDFDictionary* page : list) {
                TVrPDFArray* annots = ArrayEntry(page, "Annots");
                if (!annots) continue;
                for (int64_t i = 0; i < annots->Count(); ++i) {
                    TVrPDFDictionary* a = DictOf(annots->Items(i));
                    // An annotation with kids is taken even if it is not a signature field, since
                    // one may lie below it. The result therefore holds other fields too, and
                    // callers must test each with IsSigField.
                    if (a && (a->GetItemByName("Kids") || IsSigField(a))) work.push_back(a);
                }
            }
        }
    }
    ExpandFields(work);
    return work;
}

void TVrPDFDocument::ExtractFileSignatureInformation() {
    TVrPDFDictionary* t = FPDFFile->Trailer();
    auto* rootRef = t ? As<TVrPDFRef>(t->GetItemByName("Root")) : nullptr;
    TVrPDFDictionary* catalog = rootRef ? DictOf(rootRef) : nullptr;
    if (!catalog) return;
    // Builds one entry and adds it once it has been read in full. A malformed signature is left
    // out, and the others are still listed.
    auto guarded = [this](TVrPDFDictionary* sig, TVrPDFDictionary* field, const String& name) {
        auto entry = std::make_unique<TVrPDFSignature>(this);
        try {
            ExtractSignatureInformation(sig, field, entry.get());
        } catch (...) {
            RethrowIfNotRecoverable();
            return;
        }
        entry->FCalculated = true;
        entry->FObject = sig;
        entry->SignatureName = name;
        FSignatureEntries.push_back(std::move(entry));
    };
    // Listed before the fields, so a field whose /V is this same dictionary is later found as
    // processed. No field is known here, so null is passed and the widget is searched for. The
    // remainder keeps the number to nine digits at most: 4000000123 gives the suffix 123.
    if (TVrPDFDictionary* ur3 = Entry(Entry(catalog, "Perms"), "UR3")) {
        // Any uniform source serves for a name.
        uint32_t r = std::random_device()();
        guarded(ur3, nullptr, u"UsageRightsSignature-" + WidenOf(std::to_string(r % 1000000000u)));
    }
    std::vector<TVrPDFDictionary*> work = SignatureFieldWalk(catalog);
    for (TVrPDFDictionary* d : work) {
        if (!IsSigField(d)) continue;
        String name = TextEntry(d, "T");
        // Names of signed and of empty fields are both recorded, even where the signature itself
        // is then left out as malformed.
        if (!name.empty()) FUsedSignatureNames.Add(name);
        TVrPDFObject* v = d->GetItemByName("V");
        // A reference to a dictionary means signed, and no /V at all means empty. A field whose /V
        // is anything else, such as a reference that leads nowhere, goes into neither list.
        if (auto* vr = As<TVrPDFRef>(v)) {
            TVrPDFDictionary* s = DictOf(vr);
            if (!s) continue;
            bool processed = std::any_of(FSignatureEntries.begin(), FSignatureEntries.end(),
                                         [s](const auto& e) { return e->FObject == s; });
            if (!processed) guarded(s, d, name);
        } else if (!v) {
            auto info = std::make_unique<TVrPDFSignatureInfo>();
            info->FFieldName = name;
            info->FMappingName = TextEntry(d, "TM");
            info->FAlternateName = TextEntry(d, "TU");
            info->FAnnotObject = d;
            int32_t ff = GetIntObjectFromDictionary(d, u"Ff", 0);
            // The three lowest bits map one to one, so 3 gives read-only and required.
            info->FFieldFlags = (ff & 1 ? ffReadOnly : 0) | (ff & 2 ? ffRequired : 0) | (ff & 4 ? ffNoExport : 0);
            if (TVrPDFDictionary* sv = Entry(d, "SV")) {
                // Keeps the nine low bits: a value of 0x203 is stored as 3.
                info->FRequiredConstraints = static_cast<uint32_t>(GetIntObjectFromDictionary(sv, u"Ff", 0)) & 0x1FF;
                info->FRequiredFilter = NameEntry(sv, "Filter", u"");
                auto names = [](TVrPDFArray* a, std::vector<String>& out) {
                    if (!a) return;
                    for (int64_t i = 0; i < a->Count(); ++i) {
                        if (auto* n = As<TVrPDFName>(a->Items(i))) out.push_back(n->rName());
                    }
                };
                names(ArrayEntry(sv, "SubFilter"), info->FRequiredSubfilters);
                std::vector<String> digests;
                names(ArrayEntry(sv, "DigestMethod"), digests);
                for (const String& dm : digests) {
                    // A name outside these five is dropped, so an empty list can mean that no
                    // digest was asked for or that none of those named was recognised.
                    if (dm == u"SHA1")
                        info->FRequiredDigestAlgorithms.push_back(0x7101);
                    else if (dm == u"SHA256")
                        info->FRequiredDigestAlgorithms.push_back(0x7104);
                    else if (dm == u"SHA384")
                        info->FRequiredDigestAlgorithms.push_back(0x7105);
                    else if (dm == u"SHA512")
                        info->FRequiredDigestAlgorithms.push_back(0x7106);
                    else if (dm == u"RIPEMD160")
                        info->FRequiredDigestAlgorithms.push_back(0x7109);
                }
                if (TVrPDFArray* reasons = ArrayEntry(sv, "Reasons")) {
                    for (int64_t i = 0; i < reasons->Count(); ++i) {
                        if (auto* s = As<TVrPDFString>(reasons->Items(i))) info->FRequiredReasons.push_back(s->rStr());
                    }
                }
                if (TVrPDFDictionary* ts = Entry(sv, "TimeStamp")) {
                    ByteArray url;
                    GetStringObjectFromDictionary(ts, u"URL", url);
                    // The address is widened byte by byte, not decoded as a text string like the
                    // field names above.
                    info->FTSPURL = WidenOf(ToStr(url));
                    info->FTimestampRequired = GetIntObjectFromDictionary(ts, u"Ff", 0) == 1;
                }
                names(ArrayEntry(sv, "LegalAttestation"), info->FLegalAttestations);
                info->FAddRevInfo = GetBooleanObjectFromDictionary(sv, u"AddRevInfo", false);
            }
            if (TVrPDFDictionary* lock = Entry(d, "Lock")) {
                // A lock without /P gives no allowed changes, through the default of -1.
                info->FRequiredAllowedChanges = ChangesOfP(GetIntObjectFromDictionary(lock, u"P", -1));
                String action = NameEntry(lock, "Action", u"");
                if (!action.empty()) {
                    info->FRequiredLockAction = ActionOf(action);
                    if (TVrPDFArray* f = ArrayEntry(lock, "Fields")) {
                        for (int64_t i = 0; i < f->Count(); ++i) {
                            if (auto* s = As<TVrPDFString>(f->Items(i))) info->FRequiredLockFields.push_back(s->rStr());
                        }
                    }
                }
            }
            // Starts from the lack of an appearance; the rectangle below can still turn a field
            // with an appearance invisible when its rounded width or height is 0.
            info->FInvisible = !Entry(d, "AP");
            if (TVrPDFDictionary* p = Entry(d, "P")) {
                for (size_t i = 0; i < FPageInfos.size(); ++i) {
                    if (FPageInfos[i]->IsPage(p)) {
                        info->FPage = static_cast<int32_t>(i);
                        break;
                    }
                }
            }
            // The rectangle is stored as a corner and a size: [100 50 300 120] gives offset 100,
            // 50, width 200 and height 70. If /Rect is not four direct numbers, these fields keep
            // their initial values.
            double r[4];
            if (FourNumbers(d->GetItemByName("Rect"), r)) {
                info->FOffsetX = Rounded(r[0]);
                info->FOffsetY = Rounded(r[1]);
                info->FWidth = Rounded(r[2]) - info->FOffsetX;
                info->FHeight = Rounded(r[3]) - info->FOffsetY;
                if (info->FWidth == 0 || info->FHeight == 0) info->FInvisible = true;
            }
            FEmptySigFields.push_back(std::move(info));
        }
    }
}

using pdfresolve::HolderOf;

// An empty field is named across a reload by the number of the object holding its dictionary and
// its place among the empty fields that object holds; {-1, 0} when it has no holder.
std::vector<std::pair<int64_t, int32_t>> TVrPDFDocument::EmptySignatureFieldKeys() const {
    std::vector<std::pair<int64_t, int32_t>> keys;
    std::unordered_map<int64_t, int32_t> seen;
    for (const auto& f : FEmptySigFields) {
        TVrPDFIndirect* ind = HolderOf(f->FAnnotObject);
        int64_t key = ind ? PdfRefKey(ind->ObjNumber(), ind->GenNumber()) : -1;
        // The counter tells apart several fields written inside one object: two under the same
        // holder get places 0 and 1. These places follow the list order, which
        // RefindEmptySignatureFields must reproduce.
        keys.emplace_back(key, ind ? seen[key]++ : 0);
    }
    return keys;
}

void TVrPDFDocument::RefindEmptySignatureFields(const std::vector<std::pair<int64_t, int32_t>>& keys) {
    if (FEmptySigFields.empty()) return;
    std::unordered_map<int64_t, std::vector<TVrPDFDictionary*>> byHolder;
    TVrPDFDictionary* t = FPDFFile->Trailer();
    auto* rootRef = t ? As<TVrPDFRef>(t->GetItemByName("Root")) : nullptr;
    if (TVrPDFDictionary* catalog = rootRef ? DictOf(rootRef) : nullptr) {
        for (TVrPDFDictionary* d : SignatureFieldWalk(catalog)) {
            // The same test that made a field empty in ExtractFileSignatureInformation, applied to
            // the same walk. If the two differed, the places within a holder would shift and a key
            // could find the wrong field.
            if (!IsSigField(d) || d->GetItemByName("V")) continue;
            if (TVrPDFIndirect* ind = HolderOf(d)) byHolder[PdfRefKey(ind->ObjNumber(), ind->GenNumber())].push_back(d);
        }
    }
    for (size_t i = 0; i < FEmptySigFields.size(); ++i) {
        TVrPDFDictionary* d = nullptr;
        // A key of -1 has no holder to look up, and a record beyond the end of keys has none at
        // all; both end with a null dictionary.
        if (i < keys.size() && keys[i].first >= 0) {
            auto it = byHolder.find(keys[i].first);
            if (it != byHolder.end() && static_cast<size_t>(keys[i].second) < it->second.size())
                d = it->second[static_cast<size_t>(keys[i].second)];
        }
        // A field no longer found is cleared: nothing matches it any more.
        FEmptySigFields[i]->FAnnotObject = d;
    }
}

TVrPDFDictionary* TVrPDFDocument::FindSignatureWidget(TVrPDFDictionary* sig) {
    TVrPDFDictionary* t = FPDFFile->Trailer();
    auto* rootRef = t ? As<TVrPDFRef>(t->GetItemByName("Root")) : nullptr;
    TVrPDFArray* fields = ArrayEntry(rootRef ? Entry(DictOf(rootRef), "AcroForm") : nullptr, "Fields");
    if (!fields) return nullptr;
    std::unordered_set<TVrPDFDictionary*> visited;
    // Iterative, last to first, kids before the node's own value.
    struct Frame {
        TVrPDFDictionary* node;
        TVrPDFArray* kids;
        int64_t next;
    };
    for (int64_t i = fields->Count() - 1; i >= 0; --i) {
        TVrPDFDictionary* top = DictOf(fields->Items(i));
        if (!top || !visited.insert(top).second) continue;
        // Each frame keeps the index of the next kid to visit, counting down, and -1 when there is
        // none left. A node's own /V is compared after its kids are used up, so a matching kid is
        // preferred to its parent.
        std::vector<Frame> stack{{top, ArrayEntry(top, "Kids"), -1}};
        stack.back().next = stack.back().kids ? stack.back().kids->Count() - 1 : -1;
        while (!stack.empty()) {
            Frame& f = stack.back();
            if (f.kids && f.next >= 0) {
                TVrPDFDictionary* k = DictOf(f.kids->Items(f.next--));
                // The visited set spans all top-level fields, so a subtree shared by two of them
                // is searched once and loops end. The push may move the stack's storage, so f must
                // not be used after it.
                if (k && visited.insert(k).second) {
                    TVrPDFArray* kk = ArrayEntry(k, "Kids");
                    stack.push_back({k, kk, kk ? kk->Count() - 1 : -1});
                }
                continue;
            }
            if (DictOf(f.node->GetItemByName("V")) == sig) return f.node;
            stack.pop_back();
        }
    }
    return nullptr;
}

// Fills e from the signature dictionary s and its field d, which may be null. Structural faults
// raise before a handler is made, so an entry dropped by the caller for such a fault leaves none
// in FActivatedSecurityHandlers. The signature type has to be settled before the handler loads its
// properties, as it is passed to both loads.
void TVrPDFDocument::ExtractSignatureInformation(TVrPDFDictionary* s, TVrPDFDictionary* d, TVrPDFSignature* e) {
    String filter, sub;
    GetNameObjectFromDictionary(s, u"Filter", u"", filter, true);
    GetNameObjectFromDictionary(s, u"SubFilter", u"", sub);
    ByteArray contents;
    GetStringObjectFromDictionary(s, u"Contents", contents, true);
    // The string object itself is kept, not just its bytes, so the lookup above serves as a check
    // and its result is not used further.
    auto* c = As<TVrPDFString>(Follow(s->GetItemByName("Contents")));
    if (!c) throw EVrPDFDocumentError(kPDFInvalidSignatureInfoCode, sPDFInvalidSignatureInfo);
    e->FContentsObj = c;
    ByteArray cert;
    // /Cert may be one string or an array. The values are not kept; an array is asked for when
    // there is no non-empty string, and it is mandatory for adbe.x509.rsa_sha1, which carries its
    // certificates there.
    if (!(GetStringObjectFromDictionary(s, u"Cert", cert) && !cert.empty())) {
        GetArrayObjectFromDictionary(s, u"Cert", sub == u"adbe.x509.rsa_sha1");
    }
    TVrPDFArray* br = ArrayEntry(s, "ByteRange");
    if (!br) RaiseSilent();
    if (TVrPDFArray* refs = ArrayEntry(s, "Reference")) {
        for (int64_t i = 0; i < refs->Count(); ++i) {
            TVrPDFDictionary* rd = DictOf(refs->Items(i));
            if (!rd) throw EVrPDFDocumentError(kPDFInvalidSignatureInfoCode, sPDFInvalidSignatureInfo);
            TVrPDFSigRefEntry* re = e->AddEntry();
            re->LoadFromDictionary(rd);
            // Each reference overwrites this, so the last one decides the hash algorithm, while
            // the first one decides the signature type below.
            e->MDPHashAlgorithm = re->FDigestMethod;
            if (re->FTransformMethod == TSgPDFTransformMethod::tmDocMDP) e->AllowedChanges = ChangesOfP(re->FP);
        }
    }
    TSgPDFSignatureType t = TSgPDFSignatureType::stDocument;
    if (e->GetSigRefEntryCount() > 0) {
        switch (e->GetSigRefEntries(0)->FTransformMethod) {
        case TSgPDFTransformMethod::tmDocMDP:
        case TSgPDFTransformMethod::tmFieldMDP: t = TSgPDFSignatureType::stMDP; break;
        case TSgPDFTransformMethod::tmUR:
        case TSgPDFTransformMethod::tmUR3: t = TSgPDFSignatureType::stUsageRights; break;
        case TSgPDFTransformMethod::tmIdentity: t = TSgPDFSignatureType::stObject; break;
        default: t = TSgPDFSignatureType::stUnknown;
        }
    }
    e->ExplicitElementSignature = false;
    if (t == TSgPDFSignatureType::stMDP) {
        int32_t f = -1, dm = -1;
        for (int32_t i = 0; i < e->GetSigRefEntryCount(); ++i) {
            if (e->GetSigRefEntries(i)->FTransformMethod == TSgPDFTransformMethod::tmFieldMDP) f = i;
            if (e->GetSigRefEntries(i)->FTransformMethod == TSgPDFTransformMethod::tmDocMDP) dm = i;
        }
        // A field lock without a document-level rule is an ordinary document signature with a
        // lock. A single FieldMDP reference gives f = 0, dm = -1 and becomes stDocument with its
        // lock copied; DocMDP followed by FieldMDP gives dm = 0, f = 1 and stays stMDP.
        if (f >= 0 && dm < 0) {
            TVrPDFSigRefEntry* fe = e->GetSigRefEntries(f);
            e->ExplicitElementSignature = true;
            e->ExplicitElement = fe->FData;
            e->LockAction = fe->FAction;
            e->LockFields = fe->FFields;
            t = TSgPDFSignatureType::stDocument;
        }
    }
    e->CustomData.clear();
    GetStringObjectFromDictionary(s, SignatureCustomDataName, e->CustomData);
    e->SigningTime = DecodePDFDate(TextEntry(s, "M"));
    // A field handed in saves the search. If none is found either, the entry stays invisible with
    // page -1.
    TVrPDFDictionary* widget = d ? d : FindSignatureWidget(s);
    int32_t page = -1;
    bool invisible = true;
    if (widget) {
        invisible = !Entry(widget, "AP");
        if (TVrPDFDictionary* p = Entry(widget, "P")) {
            for (size_t i = 0; i < FPageInfos.size(); ++i) {
                if (FPageInfos[i]->IsPage(p)) {
                    page = static_cast<int32_t>(i);
                    break;
                }
            }
        }
        double r[4];
        if (FourNumbers(widget->GetItemByName("Rect"), r)) {
            TVrPDFSignatureWidgetProps& w = e->WidgetProps();
            // Automatic placement is switched off so that the position and size read from the file
            // are the ones that count.
            w.AutoSize = w.AutoPos = false;
            w.OffsetX = Rounded(r[0]);
            w.OffsetY = Rounded(r[1]);
            w.Width = Rounded(r[2]) - w.OffsetX;
            w.Height = Rounded(r[3]) - w.OffsetY;
            if (w.Width == 0 || w.Height == 0) invisible = true;
        }
    }
    e->AuthorName = TextEntry(s, "Name");
    e->ContactInfo = TextEntry(s, "ContactInfo");
    e->Location = TextEntry(s, "Location");
    e->Reason = TextEntry(s, "Reason");
    e->SignatureType = t;
    e->Invisible = invisible;
    e->Page = page;
    // The array is a list of offset and length pairs, so an odd count cannot be split: [0 840 960
    // 240] becomes 840 bytes from 0 and 240 bytes from 960.
    if (br->Count() % 2 != 0) throw EVrPDFDocumentError(kPDFInvalidSignatureInfoCode, sPDFInvalidSignatureInfo);
    for (int64_t i = 0; i < br->Count(); i += 2) {
        auto* a = As<TVrPDFReal>(br->Items(i));
        auto* b = As<TVrPDFReal>(br->Items(i + 1));
        if (!a || !b) throw EVrPDFDocumentError(kPDFInvalidSignatureInfoCode, sPDFInvalidSignatureInfo);
        e->AddByteRange(std::llround(a->rReal()), std::llround(b->rReal()));
    }
    // With handlers switched off the entry is still complete in its descriptive fields and is
    // listed without one.
    if (!ActivateSecurityHandlers) {
        e->SetHandler(nullptr);
        return;
    }
    TVrPDFSecurityHandler* h = nullptr;
    try {
        // The raw pointer is put in FActivatedSecurityHandlers and also given to the entry, so
        // both refer to the same object. A recoverable failure to make a handler leaves h null,
        // and the signature is still listed.
        h = GetSignatureSecurityHandler(filter, sub).release();
    } catch (...) {
        RethrowIfNotRecoverable();
    }
    if (h) FActivatedSecurityHandlers.push_back(h);
    e->SetHandler(h);
    if (!h) return;
    // Set before the loads, so that the handler can reach its document while it reads the
    // dictionary.
    h->FDocument = this;
    try {
        h->LoadBaseSignatureProps(s, t);
        h->LoadCustomSignatureProps(s, t);
    } catch (...) {
        // A recoverable failure keeps the entry and its handler with whatever was loaded so far;
        // if the base properties fail, the custom ones are not tried.
        RethrowIfNotRecoverable();
    }
}

}  // namespace vr
