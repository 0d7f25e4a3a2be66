// TVrPDFDocument: life cycle (open, close with or without saving, reset, reload) and the small object
// operations the signing steps use.
#include "signing/pdf/document/pdf_document.h"
#include "signing/pdf/document/pdf_resolve.h"

#include <algorithm>

namespace vr {

// One file object serves the document for its whole life. Opening, resetting and reloading clear
// it and attach another stream instead of replacing it.
TVrPDFDocument::TVrPDFDocument() : FPDFFile(std::make_unique<TVrPDFFile>(nullptr)) {}

TVrPDFDocument::~TVrPDFDocument() {
    try {
        // Nothing is saved on destruction: a caller that wants its changes kept must call
        // Close(true) first.
        Close(false);
    } catch (...) {
        // Destruction never writes, so nothing is left half done; the failure has no one to go to.
    }
    // This covers a Close that returned early or threw. After a normal one it has no effect,
    // because the stream pointer is already null and the delete flag is off.
    ReleaseAfterClose();
    FRemovedSignatures.clear();
    FSignatureEntries.clear();
    ClearActivatedSecurityHandlers();
}

// ----- progress -------------------------------------------------------------------------------------
bool TVrPDFDocument::DoProgress(int32_t percent) {
    // The result tells the caller whether to go on. Without a handler the answer is yes.
    if (!OnProgress) return true;
    bool cancel = false;
    OnProgress(this, percent, cancel);
    return !cancel;
}

void TVrPDFDocument::InstallProgress() {
    // The file's progress is passed on with the document as sender. The handler is looked up on
    // each call, so one assigned or cleared in the middle of a run takes effect at once.
    FPDFFile->OnProgress = [this](TObject*, int32_t percent, bool& cancel) {
        if (OnProgress) OnProgress(this, percent, cancel);
    };
}

void TVrPDFDocument::RemoveProgress() { FPDFFile->OnProgress = nullptr; }

// ----- open -----------------------------------------------------------------------------------------
void TVrPDFDocument::CreateTemporaryStream() {
    // Both fields are reset before the handler runs, so one that supplies nothing leads to the
    // memory stream below. The flag records who deletes the stream: the handler decides for its
    // own, and the default one belongs to the document.
    FDestroyTempStream = false;
    FTempStream = nullptr;
    if (OnCreateTemporaryStream) OnCreateTemporaryStream(this, FTempStream, FDestroyTempStream);
    if (!FTempStream) {
        FTempStream = new TMemoryStream();
        FDestroyTempStream = true;
    }
}

void TVrPDFDocument::Open(TStream& stream) {
    // Work is done on a temporary copy, and the caller's stream is not written to until
    // Close(true). It must stay alive until then, because only a pointer to it is kept.
    Reset();
    CreateTemporaryStream();
    auto* target = dynamic_cast<TVrPDFCommitTarget*>(&stream);
    // A commit target can report that the temporary stream already holds the source, which saves
    // the copy.
    if (!target || !target->TemporaryMirrorsSource(*FTempStream)) {
        // Copying starts at the current position: a stream of 1000 bytes standing at 200 gives a
        // document of 800 bytes.
        int64_t from = stream.Position();
        int64_t count = stream.Size() - from;
        FTempStream->SetSize(count);
        FTempStream->SetPosition(0);
        if (count > 0) FTempStream->CopyFrom(stream, count);
    }
    FStream = FTempStream;
    try {
        LoadFromStream(*FTempStream);
    } catch (...) {
        // The temporary stream is released when loading fails, and FOpened stays false, so a later
        // Close does nothing.
        FStream = nullptr;
        ReleaseAfterClose();
        throw;
    }
    // These are set last, so the document counts as open only after a complete load.
    FRealStream = &stream;
    FOpened = true;
}

void TVrPDFDocument::LoadFromStream(TStream& stream) {
    // The old objects are dropped before the new stream is attached, so nothing from an earlier
    // load mixes with this one.
    FPDFFile->Clear(true);
    FPDFFile->AttachStream(&stream);
    FPDFFile->OnCreateTemporaryStream = OnCreateRewriteStream;
    InstallProgress();
    try {
        FPDFFile->Load();
    } catch (...) {
        // The hook is removed on failure as well, so it does not outlive the load.
        RemoveProgress();
        throw;
    }
    RemoveProgress();
    // A file that lost its trailer is not signed: what the rebuild guessed is not what its author wrote.
    if (FPDFFile->TrailerMade()) throw EVrPDFParseError(kPDFErrorBase + 0xE, sPDFBadTrailer);
    TVrPDFDictionary* trailer = FPDFFile->Trailer();
    bool encrypted = trailer && trailer->GetItemByName("Encrypt");
    if (encrypted && FPDFFile->ContainsObjectStreams()) {
        // The security details are read before the handler is called, so it can examine them. The
        // open is refused afterwards whatever the handler does.
        ExtractSecurityInformation();
        if (OnDecryptionInfoNeeded) OnDecryptionInfoNeeded(this);
        // Decrypting a document is not part of this library: such a file cannot be opened for signing.
        throw EVrPDFDocumentError(kPDFUnsupportedFormatCode, sPDFUnsupportedDocumentFormat);
    }
    ExtractFileInformation();
    ExtractSecurityInformation();
}

// ----- reset and release ----------------------------------------------------------------------------
void TVrPDFDocument::ReleaseAfterClose() {
    // A stream that the handler kept for itself is only forgotten here, not deleted.
    if (FDestroyTempStream) delete FTempStream;
    FTempStream = nullptr;
    FDestroyTempStream = false;
    FRealStream = nullptr;
    RemoveProgress();
    // FStream names the same object as the temporary stream, so it must not survive it.
    FStream = nullptr;
    FOpened = false;
}

void TVrPDFDocument::Reset() {
    // An open document is closed without saving, so calling Open again discards unsaved changes.
    Close(false);
    FSignatureEntries.clear();
    FLastObjectNum = 0;
    FUsedSignatureNames.Clear();
    FEncrypted = FDecrypted = false;
    FDecryptedObjectsCount = 0;
    FSignAndEncrypt = FOpened = FSignatureUpdatePerformed = FDocChangedBySecHandler = false;
    FRemovedSignatures.clear();
    ClearActivatedSecurityHandlers();
    ClearDocumentRequirements();
    ClearPageInfos();
    ClearEmptySignatureFields();
    // The attachment records point into the file's objects, so they have to go before the file is
    // cleared below.
    ClearAttachedFiles();
    // The objects of the previous file go now, while nothing refers to them any more.
    FPDFFile->Clear(true);
    // Detaching the stream keeps the file from holding on to one that was already released.
    FPDFFile->AttachStream(nullptr);
}

// ----- close ----------------------------------------------------------------------------------------
void TVrPDFDocument::Close(bool save) {
    // A second Close, or one after a failed Open, ends here.
    if (!FOpened) return;
    if (save) {
        // An updated signature value is written over the old one in place. A normal save would
        // move bytes that the signature covers.
        if (FSignatureUpdatePerformed) {
            WriteUpdatedSignature();
        } else {
            InstallProgress();
            bool any = !FSignatureEntries.empty();
            TPDFAssembleType mode = TPDFAssembleType::atReassemble;
            // Without signatures the file is written whole. With them, changes are appended, with
            // one exception: when the document is also to be encrypted and no entry is calculated
            // yet, the mode stays a whole rewrite.
            if (any || !FRemovedSignatures.empty()) {
                bool anyCalculated = std::any_of(FSignatureEntries.begin(), FSignatureEntries.end(),
                                                 [](const auto& e) { return e->FCalculated; });
                bool anyPending = std::any_of(FSignatureEntries.begin(), FSignatureEntries.end(),
                                              [](const auto& e) { return !e->FCalculated; });
                mode = anyCalculated ? TPDFAssembleType::atAppendChanges : TPDFAssembleType::atReassemble;
                if (anyPending && FSignatureEntries[0]->SignatureType == TSgPDFSignatureType::stMDP) {
                    // Certification needs the document normalised for it, which this library does not do.
                    throw EVrPDFDocumentError(kPDFUnsupportedFormatCode, sPDFUnsupportedDocumentFormat);
                }
                if (!FSignAndEncrypt) mode = TPDFAssembleType::atAppendChanges;
            }
            FPDFFile->AssembleType = mode;
            // Signatures read at open cover the bytes as they are: every save from here on appends.
            bool signedBefore = std::any_of(FSignatureEntries.begin(), FSignatureEntries.end(),
                                            [](const auto& e) { return e->FCalculated; });
            FPDFFile->SignedBytes = signedBefore;
            // Attachments are put into the object tree before the first save below, so they are
            // part of what gets written and signed.
            bool attachmentsChanged = RefreshAttachedFiles();
            if (mode == TPDFAssembleType::atReassemble) {
                // A whole rewrite has one cross-reference section, so a link to an earlier one
                // would point at bytes that no longer mean the same.
                if (FPDFFile->Trailer()) FPDFFile->Trailer()->RemoveItemByName("Prev");
                // With no signatures involved this is the only save. Otherwise the saving is left
                // to the steps below.
                if (!any && FRemovedSignatures.empty()) FPDFFile->Save();
            }
            bool pending = std::any_of(FSignatureEntries.begin(), FSignatureEntries.end(),
                                       [](const auto& e) { return !e->FCalculated; });
            if (FDecrypted && (pending || DecryptionMode == TSgPDFDecryptionMode::dmSign)) {
                // Both ways end in an error. The check only decides which: an invalid mode when a
                // signature is waiting in another mode, an unsupported format when signing was
                // asked for.
                if (DecryptionMode != TSgPDFDecryptionMode::dmSign) {
                    throw EVrPDFDocumentError(kPDFInvalidDecryptionModeCode, sPDFInvalidDecryptionMode);
                }
                // Encrypting again is not part of this library.
                throw EVrPDFDocumentError(kPDFUnsupportedFormatCode, sPDFUnsupportedDocumentFormat);
            }
            if (mode == TPDFAssembleType::atAppendChanges && (attachmentsChanged || FDocChangedBySecHandler)) {
                // The changes become an update of their own here, so the signature that follows is
                // appended after them and covers them.
                Reload(true);
            }
            bool firstPending = any && !FSignatureEntries[0]->FCalculated;
            // A damaged (rebuilt) file is always written whole: its old cross-reference data cannot be
            // chained to. An already signed one is refused instead: the rewrite would break the
            // signatures it holds.
            bool damaged = FPDFFile->PromptReassemble() || FPDFFile->XRefRebuilded();
            if (signedBefore && FPDFFile->XRefRebuilded()) {
                throw EVrPDFDocumentError(kPDFSignedAndDamagedCode, sPDFSignedAndDamaged);
            }
            if (mode == TPDFAssembleType::atAppendChanges &&
                (FDecrypted || FSignAndEncrypt || (damaged && (firstPending || FPDFFile->XRefRebuilded())))) {
                // The switch to a whole rewrite lasts for one save: Reload sets the mode back to
                // appending, so the signatures below are added as updates.
                FPDFFile->AssembleType = TPDFAssembleType::atReassemble;
                if (FPDFFile->Trailer()) FPDFFile->Trailer()->RemoveItemByName("Prev");
                Reload(true);
            }
            // The flag is cleared first so that it reflects only the removals of this save.
            FFieldRemoved = false;
            RemoveDeletedSignatures();
            std::vector<TVrPDFSignature*> pendingEntries;
            for (auto& e : FSignatureEntries) {
                if (!e->FCalculated) pendingEntries.push_back(e.get());
            }
            // The removal was saved as an update of its own: the signatures follow it.
            if (FFieldRemoved && !pendingEntries.empty()) Reload(false);
            // Signatures are made one at a time, because each must cover the bytes of those before
            // it. The space is prepared, the event is raised, the file is saved, and only then is
            // the value filled in over the saved bytes.
            for (size_t i = 0; i < pendingEntries.size(); ++i) {
                PreCalculateSignatures();
                if (OnBeforeSign) OnBeforeSign(this, pendingEntries[i]);
                FPDFFile->Save();
                InsertActualSignatureInformation();
                // The entry is marked only after its value is in place, so a failure earlier in
                // the round leaves it pending.
                pendingEntries[i]->FCalculated = true;
                // The next signature needs objects that match the bytes just written. After the
                // last one there is nothing left to prepare.
                if (i + 1 < pendingEntries.size()) Reload(false);
            }
        }
        if (!FRealStream) throw EAssertionFailed(u"Document closed without its stream");
        // The caller's stream is first written here, so an exception in the steps above leaves it
        // as it was.
        if (auto* target = dynamic_cast<TVrPDFCommitTarget*>(FRealStream)) {
            target->CommitFrom(*FTempStream);
        } else {
            int64_t size = FTempStream->Size();
            FTempStream->SetPosition(0);
            // Setting the size first cuts off the end of a longer original: a result of 4000 bytes
            // over a file of 5000 leaves no old bytes behind.
            FRealStream->SetSize(size);
            FRealStream->SetPosition(0);
            if (size > 0) FRealStream->CopyFrom(*FTempStream, size);
        }
    }
    ReleaseAfterClose();
}

void TVrPDFDocument::WriteUpdatedSignature() {
    for (auto& e : FSignatureEntries) {
        // Only the first entry with an updated value is written, and the method returns right
        // after it. If there is none, the file stays unchanged.
        if (e->FUpdatedSigValue.empty()) continue;
        TVrPDFString* c = e->FContentsObj;
        if (!c) RaiseInternal(u"VrPDFDocument.RefreshUpdatedSignatures");
        size_t n = c->StrBytes().size();
        // The value must fit the space reserved when the document was signed, since the file
        // cannot grow without moving signed bytes.
        if (e->FUpdatedSigValue.size() > n) RaiseInternal(u"VrPDFDocument.RefreshUpdatedSignatures");
        ByteArray value = e->FUpdatedSigValue;
        // Zeros fill the rest of the reserved space: with 4 bytes reserved, the value 30 82 is
        // written as <30820000>.
        value.resize(n, 0);
        static const char* hex = "0123456789ABCDEF";
        ByteArray text{'<'};
        for (uint8_t b : value) {
            text.push_back(static_cast<uint8_t>(hex[b >> 4]));
            text.push_back(static_cast<uint8_t>(hex[b & 15]));
        }
        text.push_back('>');
        // The new text must be exactly as long as the old: two digits for each byte plus two
        // brackets, so 10 characters for 4 bytes. A different length would overwrite what follows
        // or leave a piece of the old value.
        if (static_cast<int64_t>(text.size()) != c->Size())
            RaiseInternal(u"VrPDFDocument.InsertActualSignatureInformation.3");
        WriteChunkToStream(*FStream, text, static_cast<int64_t>(text.size()), c->OrigOffset());
        return;
    }
}

// ----- reload ---------------------------------------------------------------------------------------
using pdfresolve::HolderOf;

void TVrPDFDocument::Reload(bool save) {
    // Loading replaces the objects in memory, so each pointer the document keeps into them is
    // turned into an object number before and looked up again after.
    FStream->SetPosition(0);
    if (save) FPDFFile->Save();
    // Which objects the entries stand on, by number, before the objects go.
    struct Held {
        TVrPDFSignature* entry;
        int32_t n, g;
    };
    std::vector<Held> held;
    for (auto& e : FSignatureEntries) {
        // An entry whose object has no indirect holder cannot be found again by number, so its
        // pointer is cleared instead of left stale.
        if (TVrPDFIndirect* ind = HolderOf(e->FObject))
            held.push_back({e.get(), ind->ObjNumber(), ind->GenNumber()});
        else
            e->FObject = nullptr;
        e->FContentsObj = nullptr;
        e->FByteRangeObj = nullptr;
    }
    // Empty signature fields are remembered by key for the same reason and matched again after the
    // load.
    std::vector<std::pair<int64_t, int32_t>> fieldKeys = EmptySignatureFieldKeys();
    // After a whole rewrite the objects in memory are those just written: only the table is read again,
    // and the pages, which are the same objects, are not gathered a second time.
    bool settled = save && !FEncrypted && FPDFFile->SettleAfterRewrite();
    if (!settled) LoadFromStreamOnly();
    // From here on the stream holds a complete file, so later saves add to it.
    FPDFFile->AssembleType = TPDFAssembleType::atAppendChanges;
    if (!FEncrypted) {
        // The used names are put back as they were, so names handed out for signatures not yet
        // written stay taken.
        String names = FUsedSignatureNames.Text();
        ExtractFileInformation(!settled);
        FUsedSignatureNames.SetText(names);
    }
    RefindEmptySignatureFields(fieldKeys);
    for (const Held& h : held) {
        TVrPDFRef* r = FPDFFile->FindObj(h.n, h.g);
        TVrPDFIndirect* ind = r ? r->loadObj() : nullptr;
        // An entry that no longer leads to a dictionary stops the save, since signing could not
        // find its place in the file.
        if (!ind || !As<TVrPDFDictionary>(ind->Obj())) {
            throw EVrPDFSignatureError(kPDFFailedToReloadCode, sPDFFailedToReload);
        }
        h.entry->FObject = ind->Obj();
    }
}

void TVrPDFDocument::LoadFromStreamOnly() {
    // The checks on the trailer and encryption from LoadFromStream are left out here, and Reload
    // extracts the document's information itself where that is needed.
    FPDFFile->Clear(true);
    FPDFFile->AttachStream(FStream);
    FPDFFile->OnCreateTemporaryStream = OnCreateRewriteStream;
    InstallProgress();
    try {
        FPDFFile->Load();
    } catch (...) {
        RemoveProgress();
        throw;
    }
    RemoveProgress();
}

// ----- objects --------------------------------------------------------------------------------------
TVrPDFIndirect* TVrPDFDocument::CreateIndirectObject(TVrPDFObject* object, int32_t& objNumber, int32_t& genNumber) {
    TVrPDFFile* f = FPDFFile.get();
    // Spacing already set on the object is kept. Otherwise a line end separates it from what
    // follows.
    if (object->After().empty()) object->SetAfter(f->pdf_eol());
    auto* ind = new TVrPDFIndirect(f);
    ind->SetNumbersShallow(FLastObjectNum + 1, 0);
    ind->wObj(object);
    objNumber = FLastObjectNum + 1;
    genNumber = 0;
    f->Add(ind);
    ind->XrefAdd();
    // /Size is one more than the highest object number: if the last was 10, the new object gets 11
    // and /Size becomes 12.
    SetObjectCount(FLastObjectNum + 2);
    ++FLastObjectNum;
    return ind;
}

TVrPDFRef* TVrPDFDocument::CreateReference(int32_t objNumber, int32_t genNumber) {
    auto* r = new TVrPDFRef(FPDFFile.get());
    // The space goes between the object and generation numbers. The target is not looked up, so
    // the numbers must come from an object that exists or is being added.
    r->SetBetween(ToBytes(" "));
    r->SetNumbers(objNumber, genNumber);
    return r;
}

void TVrPDFDocument::SetObjectCount(int32_t count) {
    TVrPDFDictionary* t = FPDFFile->Trailer();
    if (!t) return;
    TVrPDFObject* size = t->GetItemByName("Size");
    if (!size) {
        AddIntObjectToDictionary(t, u"Size", count);
        t->SetRender(true);
        return;
    }
    // A /Size of another type is left as it is.
    if (auto* n = As<TVrPDFReal>(size)) {
        n->i2e(count);
        t->SetRender(true);
    }
}

namespace {
// Follows references, ending on cycles.
TVrPDFObject* Follow(TVrPDFObject* o) {
    for (int hops = 0; o && o->Kind() == TPDFKind::Ref && hops < kPDFMaxLoadDepth; ++hops) {
        TVrPDFIndirect* ind = static_cast<TVrPDFRef*>(o)->loadObj();
        // A reference that cannot be loaded is returned as it is, as is the last one when the hop
        // limit is reached. The callers then see that it is not the type they need.
        if (!ind) return o;
        o = ind->Obj();
    }
    return o;
}
}  // namespace

TVrPDFDictionary* TVrPDFDocument::GetDocumentCatalog() {
    TVrPDFDictionary* t = FPDFFile->Trailer();
    TVrPDFObject* root = t ? t->GetItemByName("Root") : nullptr;
    // A missing trailer or /Root gives null, while a /Root that leads to something else raises an
    // error, so callers have to be ready for both.
    if (!root) return nullptr;
    auto* d = As<TVrPDFDictionary>(Follow(root));
    if (!d) throw EVrPDFDocumentError(kPDFInvalidDocumentCode, sPDFInvalidDocument, String(u"Bad document catalog"));
    return d;
}

TVrPDFDictionary* TVrPDFDocument::GetDocumentInfoDictionary() {
    TVrPDFDictionary* t = FPDFFile->Trailer();
    TVrPDFObject* info = t ? t->GetItemByName("Info") : nullptr;
    if (!info) return nullptr;
    auto* d = As<TVrPDFDictionary>(Follow(info));
    if (!d) {
        throw EVrPDFDocumentError(kPDFInvalidDocumentCode + 1, sPDFInvalidDocument,
                                  String(u"Bad information dictionary"));
    }
    return d;
}

TVrPDFDictionary* TVrPDFDocument::GetDocumentNameDictionary() {
    TVrPDFDictionary* c = GetDocumentCatalog();
    // Unlike the catalog, a name dictionary of the wrong type counts as absent and gives null, and
    // RefreshAttachedFiles then makes a new one.
    return c ? As<TVrPDFDictionary>(Follow(c->GetItemByName("Names"))) : nullptr;
}

TVrPDFArray* TVrPDFDocument::GetDocumentRequirementsArray() {
    TVrPDFDictionary* c = GetDocumentCatalog();
    TVrPDFObject* r = c ? c->GetItemByName("Requirements") : nullptr;
    if (!r) return nullptr;
    auto* a = As<TVrPDFArray>(Follow(r));
    // The kind is checked besides the cast, so an object that merely passes as an array type is
    // refused.
    if (!a || a->Kind() != TPDFKind::Array) {
        throw EVrPDFDocumentError(kPDFInvalidDocumentCode + 3, sPDFInvalidDocument,
                                  String(u"Invalid requirements dictionary"));
    }
    return a;
}

// ----- lists ----------------------------------------------------------------------------------------
TVrPDFSignature* TVrPDFDocument::GetSignatureEntry(int32_t index) const {
    if (index < 0 || index >= SignatureCount()) RaiseIndexOutOfBounds(index);
    return FSignatureEntries[static_cast<size_t>(index)].get();
}
TVrPDFPageInfo* TVrPDFDocument::GetPageInfo(int32_t index) const {
    if (index < 0 || index >= PageInfoCount()) RaiseIndexOutOfBounds(index);
    return FPageInfos[static_cast<size_t>(index)].get();
}
TVrPDFSignatureInfo* TVrPDFDocument::GetEmptySignatureField(int32_t index) const {
    if (index < 0 || index >= EmptySignatureFieldCount()) RaiseIndexOutOfBounds(index);
    return FEmptySigFields[static_cast<size_t>(index)].get();
}
TVrPDFRequirement* TVrPDFDocument::GetDocumentRequirement(int32_t index) const {
    if (index < 0 || index >= DocumentRequirementCount()) RaiseIndexOutOfBounds(index);
    return FDocumentRequirements[static_cast<size_t>(index)].get();
}

void TVrPDFDocument::ClearSignatures() { FSignatureEntries.clear(); }
void TVrPDFDocument::ClearPageInfos() { FPageInfos.clear(); }
void TVrPDFDocument::ClearEmptySignatureFields() { FEmptySigFields.clear(); }
void TVrPDFDocument::ClearDocumentRequirements() { FDocumentRequirements.clear(); }

void TVrPDFDocument::ClearActivatedSecurityHandlers() {
    // When the handlers belong to someone else, only the list is emptied.
    if (OwnActivatedSecurityHandlers) {
        FHandler.reset();
        for (TVrPDFSecurityHandler* h : FActivatedSecurityHandlers)
            delete h;
    }
    FActivatedSecurityHandlers.clear();
}

void TVrPDFDocument::ClearSecurityInformation() {
    if (!FHandler) return;
    // The handler is taken off the list before it is released, because
    // ClearActivatedSecurityHandlers deletes what it finds there and would otherwise reach a
    // pointer that is already gone.
    auto it = std::find(FActivatedSecurityHandlers.begin(), FActivatedSecurityHandlers.end(), FHandler.get());
    if (it != FActivatedSecurityHandlers.end()) FActivatedSecurityHandlers.erase(it);
    FHandler.reset();
}

}  // namespace vr
