// Following references inside the document room: a reference that does not load, or a chain of them
// that leads back to itself, ends as nothing, so crafted files cannot make a walk loop.
#pragma once

#include "signing/pdf/pdf_objects.h"

namespace vr::pdfresolve {

// The indirect object a reference names; nil for anything else and for a reference that fails to load.
inline TVrPDFIndirect* Target(TVrPDFObject* o) {
    if (!o || o->Kind() != TPDFKind::Ref) return nullptr;
    try {
        return static_cast<TVrPDFRef*>(o)->loadObj();
    } catch (...) {
        RethrowIfNotRecoverable();
        return nullptr;
    }
}

inline TVrPDFObject* Follow(TVrPDFObject* o) {
    for (int hops = 0; o && o->Kind() == TPDFKind::Ref && hops < kPDFMaxLoadDepth; ++hops) {
        TVrPDFIndirect* ind = Target(o);
        if (!ind) return nullptr;
        o = ind->Obj();
    }
    return o && o->Kind() == TPDFKind::Ref ? nullptr : o;
}

inline TVrPDFDictionary* DictOf(TVrPDFObject* o) {
    o = Follow(o);
    return o && o->Kind() == TPDFKind::Dictionary ? static_cast<TVrPDFDictionary*>(o) : nullptr;
}

inline TVrPDFArray* ArrayOf(TVrPDFObject* o) {
    o = Follow(o);
    return o && o->Kind() == TPDFKind::Array ? static_cast<TVrPDFArray*>(o) : nullptr;
}

// The indirect object a direct object stands in (itself when it is one); nil for an object not held
// by one. The walk up is bounded, as nesting is.
inline TVrPDFIndirect* HolderOf(TVrPDFObject* o) {
    for (int guard = 0; o && guard < kPDFMaxNestingDepth; ++guard, o = o->Parent()) {
        if (o->Kind() == TPDFKind::Indirect) return static_cast<TVrPDFIndirect*>(o);
    }
    return nullptr;
}

}  // namespace vr::pdfresolve
