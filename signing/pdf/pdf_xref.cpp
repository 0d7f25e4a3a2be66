// Cross-reference entries and the sorted lists of entries and references.
#include "signing/pdf/pdf_xref.h"

#include <algorithm>

#include "signing/pdf/pdf_file.h"

namespace vr {

// Keeps lists in order of one 64-bit key, generation above object number, so that lookups can use
// binary search. The reference array holds its references in the inherited array and again in a
// key-sorted vector, and its overrides change both. The entry list takes entries singly, as a
// merged batch or as a whole replacement. Entries and their list register with the owning file on
// creation, so dropping an entry from the list only forgets a pointer.
TVrPDFXrefEntry::TVrPDFXrefEntry(TVrPDFFile* owner) : FOwner(owner) {
    if (!owner) throw EAssertionFailed(u"Cross-reference entry without owner");
    owner->RegisterOwned(this);
}

// Ties on generation fall back to the object number, which for non-negative numbers is the same
// order as PdfRefKey.
int XrefSortByGen(const TVrPDFXrefEntry* a, const TVrPDFXrefEntry* b) {
    if (a->GenN != b->GenN) return a->GenN < b->GenN ? -1 : 1;
    return a->ObjN < b->ObjN ? -1 : (a->ObjN > b->ObjN ? 1 : 0);
}

int XrefSortByObj(const TVrPDFXrefEntry* a, const TVrPDFXrefEntry* b) {
    return a->ObjN < b->ObjN ? -1 : (a->ObjN > b->ObjN ? 1 : 0);
}

int XrefSortByOfs(const TVrPDFXrefEntry* a, const TVrPDFXrefEntry* b) {
    return a->Ofs < b->Ofs ? -1 : (a->Ofs > b->Ofs ? 1 : 0);
}

// ----- sorted reference array -----------------------------------------------------------------------
TVrPDFRefSortedArray::TVrPDFRefSortedArray(TVrPDFFile* owner) : TVrPDFArray(owner) { FKind = TPDFKind::RefSortedArray; }

int64_t TVrPDFRefSortedArray::KeyOf(const TVrPDFRef* r) { return PdfRefKey(r->ObjNumber(), r->GenNumber()); }

// Returns the index on a hit, otherwise -mid - 2 for the last slot probed, or -1 when the list is
// empty. With keys 5 and 9, a search for 7 probes slots 0 and 1 and returns -3.
int64_t TVrPDFRefSortedArray::InternalFind(int32_t objNumber, int32_t genNumber) const {
    int64_t key = PdfRefKey(objNumber, genNumber);
    int64_t lo = 0;
    int64_t hi = static_cast<int64_t>(FSortedList.size()) - 1;
    int64_t mid = -1;
    while (lo <= hi) {
        mid = lo + (hi - lo) / 2;
        int64_t d = KeyOf(FSortedList[static_cast<size_t>(mid)]) - key;
        if (d == 0) return mid;
        if (d < 0) {
            lo = mid + 1;
        } else {
            hi = mid - 1;
        }
    }
    return -mid - 2;
}

void TVrPDFRefSortedArray::AddRef(TVrPDFObject* obj) {
    if (!obj) return;
    auto* ref = dynamic_cast<TVrPDFRef*>(obj);
    if (!ref) {
        throw EVrPDFTypeError(kPDFErrorBase + 5, sPDFInvalidRootType, String(u"TVrPDFObject"));
    }
    int64_t key = KeyOf(ref);
    // FMaxValue is the highest key ever added and is not lowered on removal, so a key above it
    // surely belongs at the end. Filling in ascending order thus needs no searches.
    if (key > FMaxValue) {
        FMaxValue = key;
        FSortedList.push_back(ref);
        return;
    }
    int64_t r = InternalFind(ref->ObjNumber(), ref->GenNumber());
    // Two references with the same object and generation number are refused, even if they are
    // different objects.
    if (r >= 0) throw EVrPDFError(kPDFErrorBase + 1, sPDFInternalError);
    if (r == -1) {
        FSortedList.push_back(ref);
        return;
    }
    // Undoes the encoding to get the last probed slot, which is next to the insertion point; the
    // new key goes before or after it. With 5 and 9 held, key 7 gives slot 1 and stays there,
    // while 12 also gives slot 1 but moves on to 2.
    size_t p = static_cast<size_t>(-r - 2);
    if (KeyOf(FSortedList[p]) < key) ++p;
    FSortedList.insert(FSortedList.begin() + static_cast<std::ptrdiff_t>(p), ref);
}

void TVrPDFRefSortedArray::RemoveRef(TVrPDFObject* obj) {
    if (!obj) return;
    auto* ref = dynamic_cast<TVrPDFRef*>(obj);
    if (!ref) throw EVrPDFTypeError(kPDFErrorBase + 5, sPDFInvalidRootType, String(u"TVrPDFObject"));
    // The match is by number, not by pointer; a reference that is not in the sorted list is
    // ignored.
    int64_t r = InternalFind(ref->ObjNumber(), ref->GenNumber());
    if (r >= 0) FSortedList.erase(FSortedList.begin() + static_cast<std::ptrdiff_t>(r));
}

void TVrPDFRefSortedArray::Add(TVrPDFObject* v) {
    // Runs first because it throws on a wrong type or a duplicate, and then the inherited array is
    // still unchanged. A null skips the sorted list but is still passed on.
    AddRef(v);
    TVrPDFArray::Add(v);
}

void TVrPDFRefSortedArray::Insert(TVrPDFObject* v, int32_t position) {
    AddRef(v);
    TVrPDFArray::Insert(v, position);
}

void TVrPDFRefSortedArray::Remove(TVrPDFObject* v) {
    RemoveRef(v);
    TVrPDFArray::Remove(v);
}

void TVrPDFRefSortedArray::setItems(int64_t index, TVrPDFObject* v) {
    // The old reference must leave the sorted list first, or a replacement with the same numbers
    // would be refused as a duplicate.
    RemoveRef(getItems(index));
    AddRef(v);
    TVrPDFArray::setItems(index, v);
}

void TVrPDFRefSortedArray::Clear() {
    TVrPDFArray::Clear();
    // FMaxValue stays as it was; lower keys added later simply take the search path, which handles
    // an empty list.
    FSortedList.clear();
}

TVrPDFObject* TVrPDFRefSortedArray::CreateCopy() { throw EVrPDFError(kPDFErrorBase + 1, sPDFFailedToClone); }

void TVrPDFRefSortedArray::RemoveAll(const std::unordered_set<TVrPDFObject*>& refs) {
    std::erase_if(FSortedList, [&](TVrPDFRef* r) { return refs.count(r) != 0; });
    // Both lists are filtered by pointer. The removed objects are detached from their parent here,
    // not deleted.
    std::erase_if(flist, [&](const auto& p) {
        if (!refs.count(p.second)) return false;
        p.second->SetParent(nullptr);
        return true;
    });
    Refresh();
}

TVrPDFRef* TVrPDFRefSortedArray::Find(int32_t objNumber, int32_t genNumber) const {
    int64_t r = InternalFind(objNumber, genNumber);
    return r >= 0 ? FSortedList[static_cast<size_t>(r)] : nullptr;
}

// ----- sections -------------------------------------------------------------------------------------
TVrPDFXRef::TVrPDFXRef(TVrPDFFile* owner) : TVrPDFCpxObj(owner) { FKind = TPDFKind::XRef; }

void TVrPDFXRef::SetTrailer(TVrPDFDictionary* t, bool adopt) {
    fTrailer = t;
    // Without adoption the dictionary's present parent is left untouched.
    if (t && adopt) t->SetParent(this);
}

// ----- entry list -----------------------------------------------------------------------------------
TVrPDFXRefs::TVrPDFXRefs(TVrPDFFile* owner) : FOwner(owner) {
    if (!owner) throw EAssertionFailed(u"Cross-reference list without owner");
    owner->RegisterOwned(this);
}

// The sign is that of the given numbers against the entry: -1 when the entry's key is the larger.
int TVrPDFXRefs::Compare(const TVrPDFXrefEntry* e, int32_t objNumber, int32_t genNumber) {
    int64_t a = PdfRefKey(e->ObjN, e->GenN);
    int64_t b = PdfRefKey(objNumber, genNumber);
    return a > b ? -1 : (a < b ? 1 : 0);
}

int64_t TVrPDFXRefs::Find(int32_t objNumber, int32_t genNumber) const {
    int64_t key = PdfRefKey(objNumber, genNumber);
    auto it = std::lower_bound(FEntries.begin(), FEntries.end(), key,
                               [](const TVrPDFXrefEntry* e, int64_t k) { return PdfRefKey(e->ObjN, e->GenN) < k; });
    if (it != FEntries.end() && PdfRefKey((*it)->ObjN, (*it)->GenN) == key) return it - FEntries.begin();
    return -1;
}

int64_t TVrPDFXRefs::AddXRef(int32_t objNumber, int32_t genNumber, int64_t offset, bool raiseExceptionIfExists,
                             bool overwriteIfExists) {
    int64_t key = PdfRefKey(objNumber, genNumber);
    // One search serves both purposes: it finds an equal key or the place where a new entry keeps
    // the order.
    auto it = std::lower_bound(FEntries.begin(), FEntries.end(), key,
                               [](const TVrPDFXrefEntry* e, int64_t k) { return PdfRefKey(e->ObjN, e->GenN) < k; });
    if (it != FEntries.end() && PdfRefKey((*it)->ObjN, (*it)->GenN) == key) {
        // Raising takes precedence over overwriting; with neither flag set the entry is kept and
        // -1 returned.
        if (raiseExceptionIfExists) throw EVrPDFError(kPDFErrorBase + 0x1B, sPDFObjectExists, objNumber, genNumber);
        if (overwriteIfExists) {
            (*it)->Ofs = offset;
            return it - FEntries.begin();
        }
        return -1;
    }
    auto* e = new TVrPDFXrefEntry(FOwner);
    e->ObjN = objNumber;
    e->GenN = genNumber;
    e->Ofs = offset;
    it = FEntries.insert(it, e);
    return it - FEntries.begin();
}

int64_t TVrPDFXRefs::AddXRef(int32_t objNumber, int32_t genNumber, int32_t streamObjNumber, int32_t streamObjIndex,
                             bool raiseExceptionIfExists, bool overwriteIfExists) {
    int64_t r = AddXRef(objNumber, genNumber, int64_t(0), raiseExceptionIfExists, overwriteIfExists);
    // The index is fresh from the call above, so it points at the entry just added or overwritten;
    // -1 means an existing one was kept.
    if (r != -1) FEntries[static_cast<size_t>(r)]->SetObjStream(streamObjNumber, streamObjIndex);
    return r;
}

// The index must be in range, as it is not checked here. Later entries move down by one, so
// indexes obtained earlier no longer hold.
void TVrPDFXRefs::RemoveXRef(int64_t index) { FEntries.erase(FEntries.begin() + index); }

void TVrPDFXRefs::Merge(std::vector<Pending>& batch, bool overwrite) {
    if (batch.empty()) return;
    auto before = [](const Pending& a, const Pending& b) {
        return PdfRefKey(a.objN, a.genN) < PdfRefKey(b.objN, b.genN);
    };
    // A table is mostly written in order already.
    if (!std::is_sorted(batch.begin(), batch.end(), before)) std::stable_sort(batch.begin(), batch.end(), before);
    // Within the batch keep the first (or the last, when overwriting) of each key, in place.
    std::vector<Pending>& uniq = batch;
    size_t kept = 0;
    for (size_t k = 0; k < batch.size(); ++k) {
        if (kept > 0 &&
            PdfRefKey(uniq[kept - 1].objN, uniq[kept - 1].genN) == PdfRefKey(batch[k].objN, batch[k].genN)) {
            if (overwrite) uniq[kept - 1] = batch[k];
            continue;
        }
        // The write position never passes the read position, so compacting in place loses nothing.
        uniq[kept++] = batch[k];
    }
    uniq.resize(kept);
    std::vector<TVrPDFXrefEntry*> merged;
    merged.reserve(FEntries.size() + uniq.size());
    size_t i = 0;
    size_t j = 0;
    auto make = [this](const Pending& p) {
        auto* e = new TVrPDFXrefEntry(FOwner);
        e->ObjN = p.objN;
        e->GenN = p.genN;
        // A compressed object is located by its stream and index, so its offset is stored as 0.
        e->Ofs = p.compressed ? 0 : p.ofs;
        if (p.compressed) e->SetObjStream(p.streamObj, p.streamIndex);
        return e;
    };
    // Both inputs are sorted without repeats, so taking the smaller head each time keeps the
    // result sorted and unique.
    while (i < FEntries.size() || j < uniq.size()) {
        if (j >= uniq.size()) {
            merged.push_back(FEntries[i++]);
        } else if (i >= FEntries.size()) {
            merged.push_back(make(uniq[j++]));
        } else {
            int64_t a = PdfRefKey(FEntries[i]->ObjN, FEntries[i]->GenN);
            int64_t b = PdfRefKey(uniq[j].objN, uniq[j].genN);
            if (a < b) {
                merged.push_back(FEntries[i++]);
            } else if (b < a) {
                merged.push_back(make(uniq[j++]));
            } else {
                if (overwrite) {
                    // Overwriting puts a new entry object in the list, so a pointer fetched
                    // earlier still refers to the replaced one.
                    merged.push_back(make(uniq[j]));
                } else {
                    merged.push_back(FEntries[i]);
                }
                // Both sides advance on an equal key, otherwise it would appear twice.
                ++i;
                ++j;
            }
        }
    }
    FEntries.swap(merged);
    // The batch is used up and comes back empty, ready for refilling.
    batch.clear();
}

void TVrPDFXRefs::Assign(std::vector<TVrPDFXrefEntry*> entries) {
    // Find and AddXRef search by this order, so the input may come in any order. Repeated keys are
    // not removed here.
    std::sort(entries.begin(), entries.end(), [](const TVrPDFXrefEntry* a, const TVrPDFXrefEntry* b) {
        return PdfRefKey(a->ObjN, a->GenN) < PdfRefKey(b->ObjN, b->GenN);
    });
    FEntries.swap(entries);
}

}  // namespace vr
