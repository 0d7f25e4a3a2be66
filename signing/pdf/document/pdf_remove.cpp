// Removal of signatures and empty signature fields marked for it: the field leaves the form, the
// objects the option names are freed, and one sweep of the document drops references to them.
#include <algorithm>

#include "signing/pdf/document/pdf_document.h"
#include "signing/pdf/document/pdf_resolve.h"
#include "signing/pdf/pdf_xref.h"

namespace vr {

namespace {
// Deeper than any form or page tree a producer writes; a file nested deeper is refused (the field
// walk) or the element skipped (the sweep), never a stack overflow.
constexpr int kMaxRemovalDepth = 256;

using pdfresolve::ArrayOf;
using pdfresolve::DictOf;
constexpr auto LoadTarget = pdfresolve::Target;
constexpr auto Resolve = pdfresolve::Follow;
bool IsRef(TVrPDFObject* o) { return o && o->Kind() == TPDFKind::Ref; }
// Callers check IsRef first, because the cast is unchecked. The generation is part of the key, so
// references 12 0 and 12 1 stay distinct.
int64_t KeyOf(TVrPDFObject* ref) {
    auto* r = static_cast<TVrPDFRef*>(ref);
    return PdfRefKey(r->ObjNumber(), r->GenNumber());
}
void Free(TVrPDFObject* ref) {
    if (TVrPDFIndirect* ind = LoadTarget(ref)) ind->XrefFree();
}
// Used when a directly held child has changed: the object to write again is the indirect one that
// the reference leads to. A reference that doesn't load is ignored.
void MarkTarget(TVrPDFObject* ref) {
    if (TVrPDFIndirect* ind = LoadTarget(ref)) ind->XrefAdd();
}
// Follows a reference to the string if there is one. On false, out is left as it was, and callers
// must not compare it.
bool ContentsOf(TVrPDFDictionary* d, ByteArray& out) {
    auto* s = As<TVrPDFString>(Resolve(d->GetItemByName("Contents")));
    if (!s) return false;
    out = s->StrBytes();
    return true;
}
}  // namespace

void TVrPDFDocument::RemoveSignature(int32_t index, TSgPDFSignatureRemoveOption option) {
    if (FSignatureUpdatePerformed) throw EVrPDFSignatureError(kPDFModifiedAfterUpdateCode, sPDFModifiedAfterUpdate);
    TVrPDFSignature* s = GetSignatureEntry(index);
    // A signature not yet calculated only loses its list entry, so no removal record is made.
    // Later entries move down by one, so indexes the caller holds above this one are stale
    // afterwards.
    if (!s->FCalculated) {
        FSignatureEntries.erase(FSignatureEntries.begin() + index);
        return;
    }
    // Marking the same signature twice keeps the first record, so the option of the second call
    // has no effect.
    for (auto& r : FRemovedSignatures) {
        if (r->FSignature == s) return;
    }
    auto r = std::make_unique<TVrPDFRemovedSignatureInfo>();
    r->FSignature = s;
    r->FRemoveOption = option;
    FRemovedSignatures.push_back(std::move(r));
}

void TVrPDFDocument::RemoveEmptySignatureField(int32_t index, TSgPDFSignatureRemoveOption option) {
    if (FSignatureUpdatePerformed) throw EVrPDFSignatureError(kPDFModifiedAfterUpdateCode, sPDFModifiedAfterUpdate);
    TVrPDFSignatureInfo* info = GetEmptySignatureField(index);
    for (auto& r : FRemovedSignatures) {
        if (r->FSignatureInfo == info) return;
    }
    auto r = std::make_unique<TVrPDFRemovedSignatureInfo>();
    // A record has either FSignatureInfo or FSignature set, never both. RemoveField relies on this
    // to choose between matching by annotation and matching by signature value.
    r->FSignatureInfo = info;
    r->FRemoveOption = option;
    FRemovedSignatures.push_back(std::move(r));
}

// Drops the pending marks only. An uncalculated signature that RemoveSignature already erased does
// not come back.
void TVrPDFDocument::ClearRemovedSignatures() { FRemovedSignatures.clear(); }

void TVrPDFDocument::RemoveDeletedSignatures() {
    if (FRemovedSignatures.empty()) return;
    TVrPDFDictionary* trailer = FPDFFile->Trailer();
    TVrPDFObject* rootRef = trailer ? trailer->GetItemByName("Root") : nullptr;
    TVrPDFDictionary* catalog = IsRef(rootRef) ? DictOf(rootRef) : nullptr;
    if (!catalog) return;
    MarkTarget(rootRef);
    catalog->SetRender(true);
    TVrPDFObject* formEntry = catalog->GetItemByName("AcroForm");
    TVrPDFDictionary* form = DictOf(formEntry);
    if (!form) throw EVrPDFDocumentError(kPDFInvalidAcroFormCode, sPDFInvalidAcroForm);
    if (IsRef(formEntry)) MarkTarget(formEntry);
    form->SetRender(true);
    TVrPDFObject* fieldsEntry = form->GetItemByName("Fields");
    TVrPDFArray* fields = ArrayOf(fieldsEntry);
    if (!fields) throw EVrPDFDocumentError(kPDFInvalidAcroFormCode, sPDFInvalidAcroForm);
    if (IsRef(fieldsEntry)) MarkTarget(fieldsEntry);
    fields->SetRender(true);

    FRemovalVisited.clear();
    FFreedRefs.clear();
    FFieldRemoved = false;
    // Once every marked item is out the rest of the walk could change nothing.
    for (int64_t i = fields->Count() - 1; i >= 0 && !FRemovedSignatures.empty(); --i)
        RemoveField(fields->Items(i), fields, 0);
    // A signature field that some producers list only in its page's /Annots, not in /Fields, is found
    // there: a marked item is never left in the document while the save goes on as if removed.
    // Only widgets outside the form tree: a field of the form that the walk left (one removal per
    // /Kids array and run) stays for the next run.
    if (!FRemovedSignatures.empty()) {
        // Puts every dictionary reachable through /Kids into FRemovalVisited, so RemoveField
        // returns at once for those widgets when it meets them again in /Annots. An explicit stack
        // is used, so deep nesting costs heap rather than call stack.
        std::vector<TVrPDFObject*> stack;
        for (int64_t i = 0; i < fields->Count(); ++i)
            stack.push_back(fields->Items(i));
        while (!stack.empty()) {
            TVrPDFDictionary* d = DictOf(stack.back());
            stack.pop_back();
            if (!d) continue;
            FRemovalVisited.insert(d);
            TVrPDFArray* kids = ArrayOf(d->GetItemByName("Kids"));
            for (int64_t i = 0; kids && i < kids->Count(); ++i) {
                TVrPDFDictionary* k = DictOf(kids->Items(i));
                if (k && !FRemovalVisited.count(k)) stack.push_back(k);
            }
        }
    }
    for (size_t p = 0; p < FPageInfos.size() && !FRemovedSignatures.empty(); ++p) {
        if (!FPageInfos[p]->HasAnnots()) continue;
        TVrPDFDictionary* page = FPageInfos[p]->PageObj();
        TVrPDFObject* annotsEntry = page ? page->GetItemByName("Annots") : nullptr;
        TVrPDFArray* annots = ArrayOf(annotsEntry);
        if (!annots) continue;
        bool changed = false;
        // Runs backwards so that taking out entry i leaves the lower indexes still to be visited
        // unchanged. The |= always makes the call, so a page with several marked widgets loses
        // them all in one pass.
        for (int64_t i = annots->Count() - 1; i >= 0; --i)
            changed |= RemoveField(annots->Items(i), annots, 0);
        if (!changed) continue;
        // An /Annots array that is its own object is written by itself. An inline one is part of
        // the page dictionary, so the page object has to be written instead.
        if (IsRef(annotsEntry)) {
            MarkTarget(annotsEntry);
        } else {
            page->SetRender(true);
            if (auto* ind = As<TVrPDFIndirect>(page->Parent())) ind->XrefAdd();
        }
    }
    // The sweep uses the same set for its own walk. Without this reset it would pass over the
    // dictionaries that the field walk had already seen.
    FRemovalVisited.clear();
    if (!FFreedRefs.empty()) SweepFreed(trailer, 0);
    FRemovalVisited.clear();
    FFreedRefs.clear();
    // Marks that matched nothing cause no save and stay in FRemovedSignatures.
    if (FFieldRemoved) FPDFFile->Save();
}

// Handles the children first, then tests e itself. True means container changed and the caller
// must see that its holder gets written; false can also mean that a change below was already
// marked on an indirect object.
bool TVrPDFDocument::RemoveField(TVrPDFObject* e, TVrPDFArray* container, int depth) {
    if (depth > kMaxRemovalDepth) throw EVrPDFDocumentError(kPDFInvalidAcroFormCode, sPDFInvalidAcroForm);
    TVrPDFDictionary* f = DictOf(e);
    // The visited set ends cycles in /Kids and keeps a field from being handled twice.
    if (!f || !FRemovalVisited.insert(f).second) return false;
    bool result = false;
    TVrPDFObject* kidsEntry = f->GetItemByName("Kids");
    if (TVrPDFArray* kids = ArrayOf(kidsEntry)) {
        bool removed = false;
        for (int64_t i = kids->Count() - 1; i >= 0 && !removed; --i)
            removed = RemoveField(kids->Items(i), kids, depth + 1);
        if (removed) {
            // Finds the nearest indirect object around the changed /Kids. If /Kids is a reference,
            // its array is marked; if it is inline and e is a reference, the field is marked. If
            // both are inline, container is rendered and true passes the duty one level up.
            if (IsRef(kidsEntry)) {
                MarkTarget(kidsEntry);
            } else {
                f->SetRender(true);
                if (IsRef(e))
                    MarkTarget(e);
                else
                    container->SetRender(true), result = true;
            }
        }
    }
    TVrPDFDictionary* v = DictOf(f->GetItemByName("V"));
    auto match = FRemovedSignatures.end();
    for (auto it = FRemovedSignatures.begin(); it != FRemovedSignatures.end(); ++it) {
        TVrPDFRemovedSignatureInfo* r = it->get();
        if (r->FSignature && v) {
            auto* mine = As<TVrPDFDictionary>(r->FSignature->FObject);
            ByteArray a, b;
            // The same signature may have been loaded as a different dictionary object, so equal
            // /Contents bytes count as a match too. Two dictionaries that both lack /Contents
            // don't match this way.
            if (mine == v || (mine && ContentsOf(v, a) && ContentsOf(mine, b) && a == b)) {
                match = it;
                break;
            }
        } else if (r->FSignatureInfo && r->FSignatureInfo->FAnnotObject == f) {
            match = it;
            break;
        }
    }
    if (match == FRemovedSignatures.end()) return result;
    TVrPDFRemovedSignatureInfo* r = match->get();
    if (r->FSignature && IsRef(f->GetItemByName("V"))) Free(f->GetItemByName("V"));
    switch (r->FRemoveOption) {
    case TSgPDFSignatureRemoveOption::sroFull:
        // Only this option records a key, so only it leads to a SweepFreed run. A field written
        // inline has no object to free and simply leaves with its container entry.
        if (IsRef(e)) {
            Free(e);
            FFreedRefs.insert(KeyOf(e));
        }
        break;
    case TSgPDFSignatureRemoveOption::sroKeepField:
        if (IsRef(f->GetItemByName("AP"))) Free(f->GetItemByName("AP"));
        break;
    case TSgPDFSignatureRemoveOption::sroKeepAppearance: break;
    }
    container->Remove(e);
    container->SetRender(true);
    // r belongs to the record that match points at, so this lookup has to come before the erase
    // below.
    if (r->FSignature) {
        // The signature is no longer part of the document.
        auto it = std::find_if(FSignatureEntries.begin(), FSignatureEntries.end(),
                               [r](const auto& entry) { return entry.get() == r->FSignature; });
        if (it != FSignatureEntries.end()) FSignatureEntries.erase(it);
    }
    FRemovedSignatures.erase(match);
    FFieldRemoved = true;
    return true;
}

// Returns true only when x is held directly and changed, which tells the caller to render its own
// object as well.
bool TVrPDFDocument::SweepFreed(TVrPDFObject* x, int depth) {
    if (depth > kMaxRemovalDepth) throw EVrPDFDocumentError(kPDFInvalidAcroFormCode, sPDFInvalidAcroForm);
    TVrPDFObject* o = x;
    if (IsRef(x)) {
        TVrPDFIndirect* ind = LoadTarget(x);
        if (!ind || !ind->Obj()) return false;
        o = ind->Obj();
    }
    // The resolved object is stored, not the reference, so an object reached by several paths, or
    // through a /Parent loop, is swept once.
    FRemovalVisited.insert(o);
    bool result = false;
    if (o->Kind() == TPDFKind::Array || o->Kind() == TPDFKind::Dictionary) {
        auto* a = static_cast<TVrPDFArray*>(o);
        for (int64_t i = a->Count() - 1; i >= 0; --i) {
            TVrPDFObject* el = a->Items(i);
            if (!el) continue;
            if (IsRef(el) && FFreedRefs.count(KeyOf(el))) {
                String type;
                if (o->Kind() == TPDFKind::Dictionary &&
                    GetNameObjectFromDictionary(static_cast<TVrPDFDictionary*>(o), u"Type", u"", type) &&
                    type == u"OBJR") {
                    // A structure element's pointer to a freed annotation goes as a whole.
                    a->Clear();
                    if (auto* parent = dynamic_cast<TVrPDFArray*>(o->Parent());
                        parent && parent->Kind() == TPDFKind::Array) {
                        parent->Remove(o);
                        parent->SetRender(true);
                    } else if (IsRef(x)) {
                        // The emptied dictionary is an object of its own, so its key joins the
                        // freed set and references to it met later in the sweep are dropped too.
                        FFreedRefs.insert(KeyOf(x));
                    }
                    result = true;
                    break;
                }
                a->Remove(el);
                result = true;
                continue;
            }
            TVrPDFObject* next = el;
            if (IsRef(el)) {
                TVrPDFIndirect* ind = LoadTarget(el);
                if (!ind || !ind->Obj()) continue;
                next = ind->Obj();
            }
            if (FRemovalVisited.count(next) || result) continue;
            // The trailer starts at depth 0, so a call at depth 256 still runs and one at 257
            // throws. The catch in the 256 caller then skips just that element, provided the error
            // is recoverable, and the loop goes on.
            try {
                result = SweepFreed(el, depth + 1);
            } catch (...) {
                RethrowIfNotRecoverable();
            }
        }
        if (result) a->SetRender(true);
    } else if (o->Kind() == TPDFKind::Stream) {
        // A stream's entries are held in its dictionary, so a change there is reported as a change
        // of the stream.
        if (auto* d = static_cast<TVrPDFStream*>(o)->Dict(); d && !FRemovalVisited.count(d)) {
            try {
                result = SweepFreed(d, depth + 1);
            } catch (...) {
                RethrowIfNotRecoverable();
            }
        }
    }
    // A change stops rising at the first reference: that object is marked for writing, and its
    // holder, whose reference is still the same, needs no rewrite. For 5 0 R leading to a
    // dictionary with a changed inline array, object 5 is marked and the caller gets false.
    if (result && IsRef(x)) {
        MarkTarget(x);
        result = false;
    }
    return result;
}

}  // namespace vr
