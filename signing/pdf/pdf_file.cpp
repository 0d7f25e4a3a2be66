// TVrPDFFile: construction, the object table and ownership.
#include "signing/pdf/pdf_file.h"

namespace vr {

// The stream is kept by pointer and not deleted by the destructor, so it must outlive the file
// object.
TVrPDFFile::TVrPDFFile(TStream* aStream) : fStream(aStream) { CreateTables(); }

// Runs again in Clear(true), so pointers to the old tables must not be kept across that call.
void TVrPDFFile::CreateTables() {
    FXrefs = new TVrPDFXRefs(this);
    fRoot = new TVrPDFRefSortedArray(this);
    fRoot->SetAfter(ByteArray());
}

// Clear uses the root list and the cross-reference table, so it must run before the objects are
// deleted.
TVrPDFFile::~TVrPDFFile() {
    Clear(false);
    DestroyOwnedObjects();
}

void TVrPDFFile::DestroyOwnedObjects() {
    std::vector<TObject*> owned;
    // Emptied before the deletes, so a destructor that reached the list would find nothing to
    // delete twice.
    owned.swap(FOwnedObjects);
    for (TObject* o : owned)
        delete o;
}

// Searches only the last eight entries, from the newest back: of 20 objects, indices 19 down to
// 12. An older one is left alone until the file's objects are destroyed.
void TVrPDFFile::DiscardRecent(TVrPDFObject* o) {
    const size_t n = FOwnedObjects.size();
    for (size_t k = n; k > 0 && n - k < 8; --k) {
        if (FOwnedObjects[k - 1] == o) {
            FOwnedObjects.erase(FOwnedObjects.begin() + static_cast<std::ptrdiff_t>(k - 1));
            delete o;
            return;
        }
    }
}

// Only lists the object under its numbers; marking it as changed is a separate step, XrefAdd.
void TVrPDFFile::Add(TVrPDFObject* v) {
    auto* ind = dynamic_cast<TVrPDFIndirect*>(v);
    if (!ind) throw EVrPDFTypeError(kPDFErrorBase + 8, sPDFOnlyIndirect);
    auto* r = new TVrPDFRef(this);
    r->SetNumbers(ind->ObjNumber(), ind->GenNumber());
    r->SetTarget(ind, false);
    fRoot->Add(r);
}

// What a read of the file's tables and a save learnt or made, short of the objects themselves.
void TVrPDFFile::ForgetTables() {
    fTouched.clear();
    fTrailer = nullptr;
    FXrefs->Clear();
    AssembleType = TPDFAssembleType::atAppendChanges;
    FTrailerMade = false;
    FXRefStreamObj = nullptr;
    FNewLine.assign(1, '\n');
    FZlibOutputBuf.clear();
    FLoading.clear();
    FLoadDepth = 0;
    // A stream supplied by the handler is deleted only if the handler handed over ownership.
    if (FTempStream && FFreeTempStream) delete FTempStream;
    FTempStream = nullptr;
    FFreeTempStream = false;
}

// With false, the objects leave the tables but stay allocated.
void TVrPDFFile::Clear(bool aDestroyOwnedObjects) {
    fRoot->Clear();
    ForgetTables();
    FPromptReassemble = false;
    FXRefStreamsUsed = false;
    FXRefRebuilded = false;
    FContainsObjectStreams = false;
    SkipObjLoadingFromObjStream = false;
    fLastXrefPos = 0;
    fVersion = 0;
    OnDecryptStream = nullptr;
    FRewriteIntact = false;
    if (aDestroyOwnedObjects) {
        DestroyOwnedObjects();
        CreateTables();
    }
}

TVrPDFRef* TVrPDFFile::FindObj(int32_t objNumber, int32_t genNumber) const { return fRoot->Find(objNumber, genNumber); }

TVrPDFXrefEntry* TVrPDFFile::GetXRefEntry(int32_t objNumber, int32_t genNumber) const {
    int64_t i = FXrefs->Find(objNumber, genNumber);
    return i >= 0 ? FXrefs->GetXRef(i) : nullptr;
}

void TVrPDFFile::SetVersion(int32_t v) {
    if (v != fVersion) {
        fVersion = v;
        FPromptReassemble = true;
    }
}

// False means that the handler asked to cancel; without a handler, work goes on.
bool TVrPDFFile::DoProgress(int32_t percent) {
    if (!OnProgress) return true;
    bool cancel = false;
    OnProgress(this, percent, cancel);
    return !cancel;
}

TStream* TVrPDFFile::CreateTemporaryStream() {
    FTempStream = nullptr;
    bool freeIt = false;
    if (OnCreateTemporaryStream) OnCreateTemporaryStream(this, FTempStream, freeIt);
    // Without a handler, or if it supplies nothing, a memory stream is used, which the file must
    // free itself.
    if (!FTempStream) {
        FTempStream = new TMemoryStream();
        freeIt = true;
    }
    FFreeTempStream = freeIt;
    return FTempStream;
}

}  // namespace vr
