// Signature creation: a new entry, then at save time the form dictionary, the field with its widget and
// the signature dictionary with a zero-filled /Contents window and a fixed-width /ByteRange placeholder.
#include <algorithm>
#include <unordered_set>

#include "signing/pdf/document/pdf_document.h"

namespace vr {

namespace {
// Prepares a document for signing in two stages. AddSignature only records an entry;
// PreCalculateSignatures later builds the objects for it, working from the catalog to the form,
// the field list, the field, the page and at last the signature dictionary. It serves one pending
// entry per call, the first whose FCalculated is false, and does not set that flag itself.
// SetupSignatureInfo leaves zero-filled placeholders and stores pointers to them in the entry, so
// the real values can be put in once the file layout is known.
bool IsDict(TVrPDFObject* o) { return o && o->Kind() == TPDFKind::Dictionary; }
bool IsArray(TVrPDFObject* o) { return o && o->Kind() == TPDFKind::Array; }
// Yields null for anything but a reference. Errors from loading are not caught here, unlike in the
// Target of pdfresolve, so a broken object stops the signing.
TVrPDFIndirect* Target(TVrPDFObject* ref) {
    auto* r = As<TVrPDFRef>(ref);
    return r ? r->loadObj() : nullptr;
}
TVrPDFName* NewName(TVrPDFFile* f, const String& v) {
    auto* n = new TVrPDFName(f);
    n->wName(v);
    return n;
}
TVrPDFReal* NewInt(TVrPDFFile* f, int64_t v) {
    auto* n = new TVrPDFReal(f);
    n->SetInt64(v);
    return n;
}
}  // namespace

// Returns the index of the new entry. No PDF object is created yet, so the caller can still fill
// in the entry's properties before saving.
int32_t TVrPDFDocument::AddSignature() {
    if (FEncrypted) throw EVrPDFDocumentError(kPDFCannotSignEncryptedCode, sPDFCannotSignEncrypted);
    // A document that was decrypted can be signed only if it was decrypted in dmSign mode.
    if (FDecrypted && DecryptionMode != TSgPDFDecryptionMode::dmSign) {
        throw EVrPDFDocumentError(kPDFCannotSignDecryptedCode, sPDFCannotSignDecrypted);
    }
    if (FSignatureUpdatePerformed) throw EVrPDFSignatureError(kPDFModifiedAfterUpdateCode, sPDFModifiedAfterUpdate);
    FSignatureEntries.push_back(std::make_unique<TVrPDFSignature>(this));
    return SignatureCount() - 1;
}

TVrPDFDictionary* TVrPDFDocument::NewDictionary() {
    auto* d = new TVrPDFDictionary(FPDFFile.get());
    // Like every simple value, a new container ends its line.
    d->SetAfter(FPDFFile->pdf_eol());
    d->SetRender(true);
    return d;
}

TVrPDFArray* TVrPDFDocument::NewArray() {
    auto* a = new TVrPDFArray(FPDFFile.get());
    a->SetAfter(FPDFFile->pdf_eol());
    a->SetRender(true);
    return a;
}

// Takes the lowest free number and records the name, so two calls cannot return the same one. With
// Signature1 and Signature3 in use it returns Signature2, and the next call returns Signature4.
String TVrPDFDocument::GenerateSignatureName() {
    for (int64_t n = 1;; ++n) {
        String name = u"Signature" + WidenOf(std::to_string(n));
        if (FUsedSignatureNames.IndexOf(name) < 0) {
            FUsedSignatureNames.Add(name);
            return name;
        }
    }
}

// The hex flag changes only how the string is written out; the encoded bytes are the same either
// way.
void TVrPDFDocument::AddTextString(TVrPDFDictionary* d, const char* key, const String& text, bool hex) {
    AddStringObjectToDictionary(d, WidenOf(key), EncodeTextString(text),
                                hex ? TPDFStringEncoding::seHexadecimal : TPDFStringEncoding::seBinary);
}

// Looks at the immediate parent only, so a page dictionary that is not itself the content of an
// indirect object gives null.
TVrPDFIndirect* TVrPDFDocument::PageHolder(TVrPDFDictionary* page) {
    TVrPDFObject* p = page ? page->Parent() : nullptr;
    return As<TVrPDFIndirect>(p);
}

void TVrPDFDocument::SetupAcrobatWorkaroundForSignature(TVrPDFDictionary* form) {
    TVrPDFFile* f = FPDFFile.get();
    ByteArray da;
    // PreCalculateSignatures has already replaced a missing or non-string DA by the time it calls
    // this, so just the empty string is left to handle.
    if (GetStringObjectFromDictionary(form, u"DA", da) && da.empty()) {
        form->RemoveItemByName("DA");
        AddStringObjectToDictionary(form, u"DA", ToBytes("/Helv 0 Tf 0 g "), TPDFStringEncoding::seBinary);
    }
    int32_t n, g;
    TVrPDFDictionary* enc = NewDictionary();
    enc->Add("Type", NewName(f, u"Encoding"));
    enc->Add("Differences", NewArray());
    CreateIndirectObject(enc, n, g);
    // Each number is saved at once because n is reused by the next CreateIndirectObject. The
    // references to these objects are written with generation 0 instead of g, which relies on new
    // objects getting that generation.
    int32_t encNum = n;
    TVrPDFDictionary* helv = NewDictionary();
    helv->Add("Subtype", NewName(f, u"Type1"));
    helv->Add("Name", NewName(f, u"Helv"));
    helv->Add("BaseFont", NewName(f, u"Helvetica"));
    helv->Add("Type", NewName(f, u"Font"));
    helv->Add("Encoding", CreateReference(encNum, 0));
    CreateIndirectObject(helv, n, g);
    int32_t helvNum = n;
    TVrPDFDictionary* zadb = NewDictionary();
    zadb->Add("Subtype", NewName(f, u"Type1"));
    zadb->Add("Name", NewName(f, u"ZaDb"));
    zadb->Add("BaseFont", NewName(f, u"ZapfDingbats"));
    zadb->Add("Type", NewName(f, u"Font"));
    CreateIndirectObject(zadb, n, g);
    int32_t zadbNum = n;
    TVrPDFDictionary* dr = NewDictionary();
    TVrPDFDictionary* fonts = NewDictionary();
    fonts->Add("Helv", CreateReference(helvNum, 0));
    fonts->Add("ZaDb", CreateReference(zadbNum, 0));
    dr->Add("Font", fonts);
    TVrPDFDictionary* encs = NewDictionary();
    encs->Add("PDFDocEncoding", CreateReference(encNum, 0));
    dr->Add("Encoding", encs);
    // The caller checks that the form has no DR yet; without that check this would add a second
    // one.
    form->Add("DR", dr);
}

// Gives other pages their own Annots array when they share one indirect array with the page being
// signed. If pages A, B and C all point to object 12 and A is signed, B and C each get a new
// array, while A keeps 12. Nothing happens when the signed page holds its array directly.
void TVrPDFDocument::ExcludeDuplicateAnnotsReferences(TVrPDFIndirect* pageObject) {
    auto* page = pageObject ? As<TVrPDFDictionary>(pageObject->Obj()) : nullptr;
    auto* annotsRef = page ? As<TVrPDFRef>(page->GetItemByName("Annots")) : nullptr;
    TVrPDFIndirect* shared = Target(annotsRef);
    if (!shared || !IsArray(shared->Obj())) return;
    auto* a = static_cast<TVrPDFArray*>(shared->Obj());
    for (auto& info : FPageInfos) {
        if (!info->HasAnnots()) continue;
        TVrPDFDictionary* other = info->PageObj();
        if (!other || other == page) continue;
        TVrPDFIndirect* t = Target(other->GetItemByName("Annots"));
        // Sharing is detected by comparing the loaded objects themselves, not the contents of the
        // arrays, so equal but separate lists are left alone.
        if (t != shared) continue;
        TVrPDFArray* copy = NewArray();
        copy->SetBetween(ToBytes(" "));
        for (int64_t i = 0; i < a->Count(); ++i) {
            if (auto* r = As<TVrPDFRef>(a->Items(i))) copy->Add(CreateReference(r->ObjNumber(), r->GenNumber()));
        }
        int32_t n, g;
        CreateIndirectObject(copy, n, g);
        other->SetItemByName("Annots", CreateReference(n, g));
        other->SetRender(true);
        if (TVrPDFIndirect* h = PageHolder(other)) h->XrefAdd();
    }
}

// Makes sure the page holds a direct array of its own before adding to it. A referenced array is
// copied into the page, so the original object stays as it was for anyone else using it; a missing
// or unusable value is replaced by a new array.
void TVrPDFDocument::AppendToPageAnnots(TVrPDFDictionary* page, TVrPDFRef* fieldRef) {
    TVrPDFObject* annots = page->GetItemByName("Annots");
    TVrPDFArray* list = nullptr;
    if (auto* r = As<TVrPDFRef>(annots)) {
        // The target is fetched before the key is removed, because r belongs to the entry being
        // removed and must not be used afterwards.
        TVrPDFIndirect* t = Target(r);
        page->RemoveItemByName("Annots");
        list = t && IsArray(t->Obj()) ? static_cast<TVrPDFArray*>(t->Obj()->CreateCopy()) : NewArray();
        page->Add("Annots", list);
    } else if (IsArray(annots)) {
        list = static_cast<TVrPDFArray*>(annots);
    } else {
        if (annots) page->RemoveItemByName("Annots");
        list = NewArray();
        page->Add("Annots", list);
    }
    list->SetBetween(ToBytes(" "));
    // The reference passed in must be a new one, not one already held by another container, since
    // an object has a single parent.
    list->Add(fieldRef);
    list->SetRender(true);
    page->SetRender(true);
}

// The catalog and form are brought into shape on every call, even when no entry is pending.
// Problems are reported by throwing, and changes made to the objects up to that point are not
// undone here.
void TVrPDFDocument::PreCalculateSignatures() {
    TVrPDFFile* f = FPDFFile.get();
    f->SetNewLine("\r\n");
    bool seenFirst = false;
    for (auto& e : FSignatureEntries) {
        bool relevant =
            e->SignatureType == TSgPDFSignatureType::stDocument || e->SignatureType == TSgPDFSignatureType::stMDP;
        if (!relevant) continue;
        // A pending stMDP entry has to come before every other stDocument or stMDP entry. The
        // order stDocument, stMDP throws here, while stMDP, stDocument gets past this check. An
        // stMDP entry already calculated is let through in any position.
        if (seenFirst && e->SignatureType == TSgPDFSignatureType::stMDP && !e->FCalculated) {
            throw EVrPDFError(kPDFOneMDPCode, sPDFOneMDP);
        }
        seenFirst = true;
    }
    // Catalog.
    TVrPDFDictionary* trailer = f->Trailer();
    TVrPDFIndirect* rootObj = trailer ? Target(trailer->GetItemByName("Root")) : nullptr;
    if (!rootObj || !IsDict(rootObj->Obj())) throw EVrPDFDocumentError(kPDFInvalidRootCode, sPDFInvalidRoot);
    auto* catalog = static_cast<TVrPDFDictionary*>(rootObj->Obj());
    // For objects that were already in the file, XrefAdd on the holder goes together with
    // SetRender on the content. The form, the page and the catalog all follow this pattern, and a
    // new change to an existing object should too.
    rootObj->XrefAdd();
    catalog->SetRender(true);
    // Form dictionary.
    TVrPDFDictionary* form = nullptr;
    TVrPDFObject* af = catalog->GetItemByName("AcroForm");
    if (auto* r = As<TVrPDFRef>(af)) {
        TVrPDFIndirect* t = Target(r);
        if (t && IsDict(t->Obj())) {
            form = static_cast<TVrPDFDictionary*>(t->Obj());
            t->XrefAdd();
        } else if (!t) {
            // A reference that leads to no object counts as having no form, and a new one is made
            // below. A reference to something other than a dictionary is an error instead.
            catalog->RemoveItemByName("AcroForm");
            af = nullptr;
        } else {
            throw EVrPDFDocumentError(kPDFInvalidAcroFormCode, sPDFInvalidAcroForm);
        }
    } else if (IsDict(af)) {
        form = static_cast<TVrPDFDictionary*>(af);
    } else if (af) {
        throw EVrPDFDocumentError(kPDFInvalidAcroFormCode, sPDFInvalidAcroForm);
    }
    if (!form) {
        form = NewDictionary();
        int32_t n, g;
        CreateIndirectObject(form, n, g);
        catalog->Add("AcroForm", CreateReference(n, g));
    }
    form->SetRender(true);
    if (!As<TVrPDFString>(form->GetItemByName("DA"))) {
        // Removing first matters when DA exists with the wrong type, as the key would otherwise be
        // there twice.
        form->RemoveItemByName("DA");
        AddStringObjectToDictionary(form, u"DA", ToBytes("/Helv 0 Tf 0 g "), TPDFStringEncoding::seBinary);
    }
    TVrPDFArray* fields = nullptr;
    TVrPDFObject* fo = form->GetItemByName("Fields");
    if (auto* r = As<TVrPDFRef>(fo)) {
        TVrPDFIndirect* t = Target(r);
        // Stricter than for AcroForm: a Fields reference that leads nowhere is refused, not
        // replaced by an empty list.
        if (!t || !IsArray(t->Obj())) throw EVrPDFDocumentError(kPDFInvalidAcroFormCode, sPDFInvalidAcroForm);
        fields = static_cast<TVrPDFArray*>(t->Obj());
        t->XrefAdd();
    } else if (IsArray(fo)) {
        fields = static_cast<TVrPDFArray*>(fo);
    } else if (!fo) {
        fields = NewArray();
        int32_t n, g;
        CreateIndirectObject(fields, n, g);
        form->Add("Fields", CreateReference(n, g));
    } else {
        throw EVrPDFDocumentError(kPDFInvalidAcroFormCode, sPDFInvalidAcroForm);
    }
    fields->SetBetween(ToBytes(" "));
    TVrPDFObject* sf = form->GetItemByName("SigFlags");
    if (auto* num = As<TVrPDFReal>(sf)) {
        // An existing number is overwritten, not combined with its old value; any other type is
        // refused.
        num->i2e(3);
    } else if (sf) {
        throw EVrPDFDocumentError(kPDFInvalidAcroFormCode, sPDFInvalidAcroForm);
    } else {
        form->Add("SigFlags", NewInt(f, 3));
    }
    form->SetRender(true);
    // An existing DR is left untouched, so the form keeps the resources it already has.
    if ((AssemblyOptions & aoAcrobatFriendlyAcroForm) && !form->GetItemByName("DR")) {
        SetupAcrobatWorkaroundForSignature(form);
    }
    // The first pending entry.
    TVrPDFSignature* entry = nullptr;
    size_t entryIndex = 0;
    for (size_t i = 0; i < FSignatureEntries.size(); ++i) {
        if (!FSignatureEntries[i]->FCalculated) {
            entry = FSignatureEntries[i].get();
            entryIndex = i;
            break;
        }
    }
    if (!entry) return;
    // Stays null unless the field is created below. The widget code relies on this to tell a new
    // field from one that already existed.
    TVrPDFRef* fieldRef = nullptr;
    auto* field = As<TVrPDFDictionary>(entry->FObject);
    if (!field) {
        field = NewDictionary();
        int32_t n, g;
        CreateIndirectObject(field, n, g);
        fieldRef = CreateReference(n, g);
        fields->Add(fieldRef);
        fields->SetRender(true);
        // Remembering the field in the entry makes a later call reuse it instead of adding another
        // one to the form.
        entry->FObject = field;
    }
    TVrPDFSecurityHandler* handler = entry->Handler();
    // An empty field gets no signature dictionary, so it needs no handler.
    if (!entry->EmptyField) {
        if (!handler) throw EVrPDFDocumentError(kPDFHandlerNotAssignedCode, sPDFHandlerNotAssigned);
        if (!handler->IsSignatureHandler()) {
            throw EVrPDFDocumentError(kPDFHandlerNotForSigningCode, sPDFHandlerNotForSigning);
        }
        // Runs before the handler is asked for its properties and size estimate in
        // SetupSignatureInfo, so it is the place to prepare what those depend on.
        handler->PreInitializeSigning(f);
    }
    TVrPDFIndirect* fieldHolder = As<TVrPDFIndirect>(field->Parent());
    if (entry->FPreserveFieldInfo) {
        if (fieldHolder) fieldHolder->XrefAdd();
    } else {
        // Everything the field held before is dropped here, so whatever it still needs must be
        // added again below.
        field->Clear();
        field->Add("FT", NewName(f, u"Sig"));
        String name = entry->SignatureName.empty() ? GenerateSignatureName() : entry->SignatureName;
        entry->SignatureName = name;
        // An empty name in the lock list stands for this field itself, and only the first one is
        // filled in. With the name Signature1, the list A, empty, empty becomes A, Signature1,
        // empty.
        for (String& lf : entry->LockFields) {
            if (lf.empty()) {
                lf = name;
                break;
            }
        }
        AddTextString(field, "T", name, false);
    }
    if (entry->SignatureType == TSgPDFSignatureType::stMDP ||
        (entry->SignatureType == TSgPDFSignatureType::stDocument &&
         entry->LockAction != TSgPDFFieldMDPAction::fmaUnknown)) {
        // Field locks are not part of this library.
        throw EVrPDFDocumentError(kPDFUnsupportedFormatCode, sPDFUnsupportedDocumentFormat);
    }
    // Page.
    TVrPDFIndirect* pageObject = nullptr;
    TVrPDFDictionary* page = nullptr;
    if (!FPageInfos.empty()) {
        // A page number outside the document is moved to the nearest page: with 3 pages, -1
        // becomes 0 and 7 becomes 2. Without pages the clamp would have no valid range, hence the
        // check above; pageObject then stays null and the widget part is skipped.
        int32_t p = std::clamp<int32_t>(entry->Page, 0, PageInfoCount() - 1);
        page = FPageInfos[static_cast<size_t>(p)]->PageObj();
        pageObject = PageHolder(page);
    }
    TVrPDFSignatureWidgetProps& w = entry->WidgetProps();
    if (!(w.ShowOnAllPages && entry->SignatureType != TSgPDFSignatureType::stMDP)) {
        ExcludeDuplicateAnnotsReferences(pageObject);
    }
    // A preserved field keeps its present widget keys unless the caller asks for the existing
    // appearance to be ignored.
    if (pageObject && (!entry->FPreserveFieldInfo || w.IgnoreExistingAppearance)) {
        field->SetItemByName("Type", NewName(f, u"Annot"));
        field->SetItemByName("Subtype", NewName(f, u"Widget"));
        // True only for a later entry that follows an stMDP entry in first place, never for that
        // first entry itself.
        bool firstIsMDP = entryIndex > 0 && FSignatureEntries[0]->SignatureType == TSgPDFSignatureType::stMDP;
        if (firstIsMDP && Adobe8Compatibility) {
            if (!entry->Invisible) throw EVrPDFSignatureError(kPDFAdobe8Code, sPDFAdobe8);
            field->SetItemByName("F", NewInt(f, 128));
        } else if (!(firstIsMDP && entry->FPreserveFieldInfo)) {
            // Reached for ordinary signatures. A preserved field that follows a leading stMDP
            // entry keeps its own F value.
            field->SetItemByName("F", NewInt(f, EncodeWidgetProps(w)));
        }
        field->SetItemByName("P", CreateReference(pageObject->ObjNumber(), pageObject->GenNumber()));
        if (!entry->Invisible) {
            // Visible appearances are not part of this library.
            throw EVrPDFDocumentError(kPDFUnsupportedFormatCode, sPDFUnsupportedDocumentFormat);
        }
        field->RemoveItemByName("AP");
        field->Add("AP", NewDictionary());
        if (entry->Options & psoAddAnnotationForInvisibleSignature) {
            if (fieldRef) {
                // Creates a second reference to the same field, because fieldRef already belongs
                // to the Fields array.
                AppendToPageAnnots(page, CreateReference(fieldRef->ObjNumber(), fieldRef->GenNumber()));
            } else if (auto* ar = As<TVrPDFRef>(page->GetItemByName("Annots"))) {
                TVrPDFIndirect* t = Target(ar);
                if (t && IsArray(t->Obj())) page->SetItemByName("Annots", t->Obj()->CreateCopy());
            }
        }
        // The old rectangle survives only when the field is preserved and AutoPos is set.
        if (!(entry->FPreserveFieldInfo && w.AutoPos)) {
            field->RemoveItemByName("Rect");
            // [x1 y1 x2 y2] on one line; all four are 0 for an invisible widget.
            TVrPDFArray* rect = NewArray();
            rect->SetBefore(ByteArray());
            for (int k = 0; k < 4; ++k) {
                TVrPDFReal* z = NewInt(f, 0);
                // Only the first three numbers are followed by a space, so nothing stands between
                // the last one and the closing bracket.
                z->SetAfter(k < 3 ? ToBytes(" ") : ByteArray());
                rect->Add(z);
            }
            rect->SetRender(true);
            field->Add("Rect", rect);
        }
        page->SetRender(true);
        pageObject->XrefAdd();
    }
    if (!entry->EmptyField) {
        TVrPDFDictionary* sig = NewDictionary();
        SetupSignatureInfo(entry, sig);
        int32_t n, g;
        CreateIndirectObject(sig, n, g);
        field->Add("V", CreateReference(n, g));
        // Ranges kept from before would not match the new dictionary, whose ByteRange still holds
        // placeholders.
        if (entry->SignatureType == TSgPDFSignatureType::stDocument) entry->ClearByteRanges();
    }
    field->SetRender(true);
    // Comes last, after every change to the field. The holder is null when the field does not sit
    // directly in an indirect object.
    if (fieldHolder) fieldHolder->Refresh();
}

// Needs an entry with a handler, which the caller has checked. The handler writes its own keys
// first, and Type is added only if it has not set one.
void TVrPDFDocument::SetupSignatureInfo(TVrPDFSignature* entry, TVrPDFDictionary* d) {
    TVrPDFFile* f = FPDFFile.get();
    TVrPDFSecurityHandler* h = entry->Handler();
    h->SaveCustomSignatureProps(d);
    h->SaveBaseSignatureProps(d);
    if (!d->GetItemByName("Type")) d->Add("Type", NewName(f, u"Sig"));
    // The sum is made in 64 bits so that two large values cannot overflow, and a negative
    // ExtraSpace cannot take it below zero. An estimate of 4096 with an ExtraSpace of 512 reserves
    // 4608 bytes, written as 9216 hex digits.
    int64_t n = int64_t(h->GetEstimatedSignatureSize(false)) + entry->ExtraSpace;
    if (n < 0) n = 0;
    auto* contents = new TVrPDFString(f);
    // Hexadecimal gives each byte exactly two digits, so the zeros can be replaced by a signature
    // of the same length without moving anything after them.
    contents->Encoding = TPDFStringEncoding::seHexadecimal;
    contents->wStrBytes(ByteArray(static_cast<size_t>(n), 0));
    d->Add("Contents", contents);
    // The entry only points into the dictionary here and for the range below, so these pointers
    // are good only as long as those objects exist.
    entry->FContentsObj = contents;
    auto* range = new TVrPDFArray(f);
    range->SetBefore(ByteArray());
    for (int k = 0; k < 4; ++k) {
        TVrPDFReal* z = NewInt(f, 0);
        // One digit and ten spaces make each slot 11 characters wide. A later value such as 48213
        // takes 5 of them and leaves 6 spaces; up to 10 digits fit with a space still separating
        // the next number.
        z->SetAfter(ByteArray(10, ' '));
        range->Add(z);
    }
    range->SetAfter(f->pdf_eol());
    range->SetRender(true);
    d->Add("ByteRange", range);
    entry->FByteRangeObj = range;
    String name = entry->AuthorName;
    // With psoSuppressEmptyAuthorName set, an empty author leaves the Name key out altogether.
    if (name.empty() && !(entry->Options & psoSuppressEmptyAuthorName)) name = u"Not specified";
    if (!name.empty()) AddTextString(d, "Name", name, entry->UseHexEncoding);
    String date = EncodePDFDate(entry->SigningTime, (AssemblyOptions & aoAdjustTimesToUTC) != 0);
    AddStringObjectToDictionary(d, u"M", ToBytes(NarrowOf(date)), TPDFStringEncoding::seBinary);
    if (!entry->Location.empty()) AddTextString(d, "Location", entry->Location, entry->UseHexEncoding);
    if (!entry->Reason.empty()) AddTextString(d, "Reason", entry->Reason, entry->UseHexEncoding);
    if (!entry->ContactInfo.empty()) AddTextString(d, "ContactInfo", entry->ContactInfo, entry->UseHexEncoding);
    // Custom data is stored as the bytes given, in its own encoding, without the text conversion
    // and hex setting used for the fields above.
    if (!entry->CustomData.empty())
        AddStringObjectToDictionary(d, SignatureCustomDataName, entry->CustomData, entry->CustomDataEncoding);
    d->SetRender(true);
}

}  // namespace vr
