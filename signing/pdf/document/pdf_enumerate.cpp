// The document-wide walk over every string and stream, on which encryption and decryption passes
// run: top-level objects first, then everything directly inside them, each item handed to a callback.
#include <algorithm>
#include <unordered_set>

#include "signing/pdf/document/pdf_document.h"
#include "signing/pdf/document/pdf_resolve.h"
#include "signing/pdf/pdf_xref.h"

namespace vr {

namespace {
// Walks the object table and the extra objects in three stages: gather the distinct top-level
// values, unfold the values held directly in them, then hand each chosen string or stream to the
// callback. The chosen items are complete before the first callback runs, so a callback does not
// disturb the gathering. Pointer sets keep an item reached by two paths from being reported twice.
// Progress is split as 0 to 45 for gathering, 45 to 84 for unfolding and 84 upwards for callbacks,
// and a refusal from DoProgress in any stage ends the walk through this exception.
[[noreturn]] void Interrupted() { throw EVrPDFDocumentError(kPDFInterruptedCode, sPDFInterruptedByUser); }

constexpr auto Resolved = pdfresolve::Target;

// The direct values inside a container or stream (references are not followed: the objects they
// name are top-level objects of their own).
template <class F>
void ForEachValue(TVrPDFObject* o, F&& f) {
    if (o->Kind() == TPDFKind::Stream) {
        if (TVrPDFDictionary* d = static_cast<TVrPDFStream*>(o)->Dict()) {
            for (int64_t i = 0; i < d->Count(); ++i)
                f(d->Items(i));
        }
    } else if (o->Kind() == TPDFKind::Dictionary || o->Kind() == TPDFKind::Array) {
        // A dictionary is walked through its array base, so one loop over Items serves both kinds.
        auto* a = static_cast<TVrPDFArray*>(o);
        for (int64_t i = 0; i < a->Count(); ++i)
            f(a->Items(i));
    }
}
}  // namespace

void TVrPDFDocument::EnumerateStringsAndStreams(bool strings, bool streams, bool excludeObjectStreams,
                                                const std::vector<TVrPDFObject*>* extra, int32_t startIndex,
                                                const TSgPDFEnumerateCallback& callback) {
    TVrPDFRefSortedArray* root = GetDocumentRoot();
    const int64_t count = root->Count();
    std::vector<TVrPDFObject*> objects;
    std::unordered_set<TVrPDFObject*> inObjects;
    for (int64_t i = startIndex; i < count; ++i) {
        if (TVrPDFIndirect* ind = Resolved(root->Items(i))) {
            if (ind->Obj() && inObjects.insert(ind->Obj()).second) objects.push_back(ind->Obj());
        }
        if (!DoProgress(static_cast<int32_t>((i * 45) / (count - startIndex)))) Interrupted();
    }
    if (extra) {
        for (TVrPDFObject* o : *extra) {
            TVrPDFIndirect* ind = Resolved(o);
            // An extra object that is not a resolvable reference stands for itself. A reference
            // that leads nowhere is thus queued as it is, and the switch below ignores it.
            TVrPDFObject* v = ind ? ind->Obj() : o;
            if (v && inObjects.insert(v).second) objects.push_back(v);
        }
    }
    // Unwinding: the list grows while it is walked, so nesting costs no stack.
    std::vector<TVrPDFObject*> result;
    std::unordered_set<TVrPDFObject*> inResult;
    int64_t q = 0;
    for (size_t k = 0; k < objects.size(); ++k) {
        // The pointer is copied out because the push_back calls below may reallocate the vector.
        TVrPDFObject* o = objects[k];
        if (o) {
            switch (o->Kind()) {
            case TPDFKind::String:
                if (strings && inResult.insert(o).second) result.push_back(o);
                break;
            case TPDFKind::Stream:
                if (streams && inResult.insert(o).second) result.push_back(o);
                ForEachValue(o, [&](TVrPDFObject* v) { objects.push_back(v); });
                break;
            case TPDFKind::Dictionary:
            case TPDFKind::Array: ForEachValue(o, [&](TVrPDFObject* v) { objects.push_back(v); }); break;
            default: break;
            }
        }
        // The list grows during the walk, so the plain ratio can fall; the maximum keeps progress
        // from moving backwards. With two objects, the first a string, q is 50; if the second is a
        // dictionary of eight values, the ratio drops to 200 / 10 = 20, but q stays 50 and 64 is
        // reported.
        q = std::max<int64_t>(q, static_cast<int64_t>(k + 1) * 100 / static_cast<int64_t>(objects.size()));
        if (!DoProgress(static_cast<int32_t>(45 + q * 39 / 100))) Interrupted();
    }
    if (excludeObjectStreams) {
        // What lives inside object streams is encrypted with its stream, not on its own.
        std::unordered_set<TVrPDFObject*> excluded;
        std::vector<TVrPDFObject*> stack;
        // Starts at 0, not startIndex, because an extra object may also belong to an object
        // stream.
        for (int64_t i = 0; i < count; ++i) {
            auto* r = As<TVrPDFRef>(root->Items(i));
            if (!r) continue;
            TVrPDFXrefEntry* e = FPDFFile->GetXRefEntry(r->ObjNumber(), r->GenNumber());
            if (!e || e->EntryType() != TPDFXrefEntryType::etObjStream) continue;
            if (TVrPDFIndirect* ind = Resolved(r); ind && ind->Obj()) stack.push_back(ind->Obj());
        }
        while (!stack.empty()) {
            TVrPDFObject* o = stack.back();
            stack.pop_back();
            if (!o || !excluded.insert(o).second) continue;
            ForEachValue(o, [&](TVrPDFObject* v) { stack.push_back(v); });
        }
        std::vector<TVrPDFObject*> kept;
        for (TVrPDFObject* o : result) {
            if (!excluded.count(o)) kept.push_back(o);
        }
        result.swap(kept);
        FPDFFile->OnDecryptStream = nullptr;
    }
    for (size_t k = 0; k < result.size(); ++k) {
        if (callback && !callback(result[k])) RaiseInternal(u"VrPDFDocument.EnumerateStringsAndStreams.1");
        // The last item stays below 100: with four items, k = 3 gives 84 + 48 / 4 = 96.
        if (!DoProgress(
                static_cast<int32_t>(84 + static_cast<int64_t>(k) * 16 / static_cast<int64_t>(result.size())))) {
            Interrupted();
        }
    }
}

}  // namespace vr
