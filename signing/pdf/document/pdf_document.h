// TVrPDFDocument: a PDF opened from a stream through a private temporary copy, given new signatures,
// and written back by incremental update (or a full rewrite) when it is closed with saving.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_set>
#include <vector>

#include "signing/foundation/core/string_list.h"
#include "signing/pdf/document/pdf_attachments.h"
#include "signing/pdf/document/pdf_security_handler.h"
#include "signing/pdf/document/pdf_signature.h"
#include "signing/pdf/pdf_file.h"

namespace vr {

enum class TSgPDFDecryptionMode { dmFull, dmOnDemand, dmSign };
using TSgPDFAssemblyOptions = uint32_t;
inline constexpr uint32_t aoAcrobatFriendlyAcroForm = 1u << 0, aoAdjustTimesToUTC = 1u << 1;

// A stream that the document opens with and writes back to, and that knows a safer way to take the
// signed result than "truncate and copy everything": Close hands it the temporary stream instead.
class TVrPDFCommitTarget : public TStream {
public:
    virtual void CommitFrom(TStream& temporary) = 0;
    // True when the temporary stream supplied for this target already holds the source's bytes, so
    // that Open need not copy them.
    virtual bool TemporaryMirrorsSource(TStream& temporary) = 0;
};

// S followed by count copies of ch (S unchanged when count is 0 or ch is the character 0).
String SuffixString(const String& s, int32_t count, char16_t ch);

using TSgPDFEnumerateCallback = std::function<bool(TVrPDFObject* object)>;

class TVrPDFDocument : public TObject {
public:
    TVrPDFDocument();
    ~TVrPDFDocument() override;
    TVrPDFDocument(const TVrPDFDocument&) = delete;
    TVrPDFDocument& operator=(const TVrPDFDocument&) = delete;

    void Open(TStream& stream);
    void Close(bool save);
    void Reset();
    void LoadFromStream(TStream& stream);
    void CreateTemporaryStream();

    // ----- signatures -----
    int32_t AddSignature();
    TVrPDFSignature* GetSignatureEntry(int32_t index) const;
    void PreCalculateSignatures();
    void InsertActualSignatureInformation();
    void HashStreamChunk(TVrPDFSecurityHandler* handler, int64_t offset, int64_t count);
    static void WriteChunkToStream(TStream& stream, const ByteArray& data, int64_t count, int64_t offset);

    // ----- objects and state -----
    TVrPDFIndirect* CreateIndirectObject(TVrPDFObject* object, int32_t& objNumber, int32_t& genNumber);
    TVrPDFRef* CreateReference(int32_t objNumber, int32_t genNumber);
    void SetObjectCount(int32_t count);
    TVrPDFDictionary* GetDocumentCatalog();
    TVrPDFDictionary* GetDocumentInfoDictionary();
    TVrPDFDictionary* GetDocumentNameDictionary();
    TVrPDFArray* GetDocumentRequirementsArray();
    TVrPDFRefSortedArray* GetDocumentRoot() const { return FPDFFile->Root(); }
    bool DoProgress(int32_t percent);

    bool Encrypted() const { return FEncrypted; }
    bool Decrypted() const { return FDecrypted; }
    bool Opened() const { return FOpened; }
    bool Signed() const { return !FSignatureEntries.empty(); }
    bool Linearized() const { return FLinearized; }
    int32_t LastObjectNum() const { return FLastObjectNum; }
    int32_t SignatureCount() const { return static_cast<int32_t>(FSignatureEntries.size()); }
    int32_t EmptySignatureFieldCount() const { return static_cast<int32_t>(FEmptySigFields.size()); }
    int32_t PageInfoCount() const { return static_cast<int32_t>(FPageInfos.size()); }
    int32_t DocumentRequirementCount() const { return static_cast<int32_t>(FDocumentRequirements.size()); }
    int32_t AttachedFileCount() const { return static_cast<int32_t>(FAttachedFiles.size()); }
    TVrPDFFileAttachment* GetAttachedFile(int32_t index) const;
    TVrPDFPageInfo* GetPageInfo(int32_t index) const;
    TVrPDFSignatureInfo* GetEmptySignatureField(int32_t index) const;
    TVrPDFRequirement* GetDocumentRequirement(int32_t index) const;
    TVrPDFFile* PDFFile() const { return FPDFFile.get(); }
    const TStringList& UsedSignatureNames() const { return FUsedSignatureNames; }
    const std::vector<TVrPDFSecurityHandler*>& ActivatedSecurityHandlers() const { return FActivatedSecurityHandlers; }

    void ClearSignatures();
    void ClearPageInfos();
    void ClearEmptySignatureFields();
    void ClearDocumentRequirements();
    void ClearActivatedSecurityHandlers();
    void ClearSecurityInformation();
    void ClearAttachedFiles();
    void ClearRemovedSignatures();

    // ----- removal of signatures and empty fields -----
    // Marks a signature read from the file, or an empty field, for removal on the next save with
    // saving; marking one twice keeps the first option. A new signature not yet written simply
    // leaves the list.
    void RemoveSignature(int32_t index, TSgPDFSignatureRemoveOption option);
    void RemoveEmptySignatureField(int32_t index, TSgPDFSignatureRemoveOption option);
    int32_t RemovedSignatureCount() const { return static_cast<int32_t>(FRemovedSignatures.size()); }
    void RemoveDeletedSignatures();

    // ----- embedded files -----
    int32_t AddAttachedFile();
    void RemoveAttachedFile(int32_t index);
    // Writes added, changed and removed embedded files into the document's objects; true when
    // anything was written or removed.
    bool RefreshAttachedFiles();
    // A name-tree node and every node below it, each once, every node before its kids.
    std::vector<TVrPDFDictionary*> ExpandKids(TVrPDFObject* node);

    // ----- extraction at open -----
    // pages false keeps the page list gathered before (the page objects are still the same).
    void ExtractFileInformation(bool pages = true);
    void ExtractSecurityInformation();
    void ExtractFileSignatureInformation();
    std::vector<TVrPDFDictionary*> SignatureFieldWalk(TVrPDFDictionary* catalog);
    // The empty fields' records across a reload: their keys taken before, their dictionaries found
    // again by those keys in the objects read back (or cleared).
    std::vector<std::pair<int64_t, int32_t>> EmptySignatureFieldKeys() const;
    void RefindEmptySignatureFields(const std::vector<std::pair<int64_t, int32_t>>& keys);
    void ExtractSignatureInformation(TVrPDFDictionary* sig, TVrPDFDictionary* field, TVrPDFSignature* entry);
    void ExtractRequirementsInformation();
    void ExtractAttachedFilesInformation();
    void ExtractPagesInformation();
    TVrPDFDictionary* FindSignatureWidget(TVrPDFDictionary* sig);
    // Every string and/or stream of the document, once each (top-level objects from startIndex on,
    // the extra objects, and all they hold directly), handed to the callback in that order; with
    // excludeObjectStreams the contents of object streams are left out. A false from the callback
    // fails with "Internal error"; cancelling the progress with "Operation was interrupted by user".
    void EnumerateStringsAndStreams(bool strings, bool streams, bool excludeObjectStreams,
                                    const std::vector<TVrPDFObject*>* extra, int32_t startIndex,
                                    const TSgPDFEnumerateCallback& callback);

    // ----- settings -----
    bool ActivateSecurityHandlers = true;
    bool OwnActivatedSecurityHandlers = false;
    bool Compress = false;
    bool Adobe8Compatibility = true;
    bool ExtractSignaturesFromPages = true;
    TSgPDFAssemblyOptions AssemblyOptions = aoAcrobatFriendlyAcroForm;
    TSgPDFDecryptionMode DecryptionMode = TSgPDFDecryptionMode::dmFull;
    String SignatureCustomDataName = u"VxCustomData";
    TVrPDFLegalContentAttestation LegalContentAttestation;

    TSgPDFProgressEvent OnProgress;
    TSgPDFCreateTemporaryStreamEvent OnCreateTemporaryStream;
    // Supplies the scratch stream a full rewrite is written into before it replaces the temporary
    // stream's content (a memory stream when not set).
    TSgPDFCreateTemporaryStreamEvent OnCreateRewriteStream;
    std::function<void(TObject*)> OnDecryptionInfoNeeded;
    std::function<void(TObject*, TVrPDFSignature*)> OnBeforeSign;

private:
    void InstallProgress();
    void RemoveProgress();
    void Reload(bool save);
    void LoadFromStreamOnly();
    void RefreshInformation();
    bool RemoveField(TVrPDFObject* element, TVrPDFArray* container, int depth);
    bool SweepFreed(TVrPDFObject* x, int depth);
    void WriteUpdatedSignature();
    void ReleaseAfterClose();
    // Signature creation steps.
    String GenerateSignatureName();
    void SetupSignatureInfo(TVrPDFSignature* entry, TVrPDFDictionary* dict);
    void SetupAcrobatWorkaroundForSignature(TVrPDFDictionary* form);
    void ExcludeDuplicateAnnotsReferences(TVrPDFIndirect* pageObject);
    void AppendToPageAnnots(TVrPDFDictionary* page, TVrPDFRef* fieldRef);
    void AddTextString(TVrPDFDictionary* d, const char* key, const String& text, bool hex);
    TVrPDFIndirect* PageHolder(TVrPDFDictionary* page);
    TVrPDFDictionary* NewDictionary();
    TVrPDFArray* NewArray();

    std::unique_ptr<TVrPDFFile> FPDFFile;
    std::unique_ptr<TVrPDFSecurityHandler> FHandler;  // encryption handler (never made here)
    std::vector<std::unique_ptr<TVrPDFSignature>> FSignatureEntries;
    std::vector<std::unique_ptr<TVrPDFRemovedSignatureInfo>> FRemovedSignatures;
    TStream* FStream = nullptr;
    int32_t FLastObjectNum = 0;
    TStringList FUsedSignatureNames;
    bool FLinearized = false;
    std::vector<TVrPDFSecurityHandler*> FActivatedSecurityHandlers;
    bool FEncrypted = false, FDecrypted = false, FOpened = false;
    int32_t FDecryptedObjectsCount = 0;
    TStream* FTempStream = nullptr;
    bool FDestroyTempStream = false;
    TStream* FRealStream = nullptr;
    std::vector<std::unique_ptr<TVrPDFRequirement>> FDocumentRequirements;
    std::vector<std::unique_ptr<TVrPDFPageInfo>> FPageInfos;
    std::vector<std::unique_ptr<TVrPDFSignatureInfo>> FEmptySigFields;
    std::vector<std::unique_ptr<TVrPDFFileAttachment>> FAttachedFiles;
    std::vector<std::unique_ptr<TVrPDFFileAttachment>> FRemovedAttachedFiles;
    bool FSignAndEncrypt = false;
    bool FSignatureUpdatePerformed = false;
    bool FDocChangedBySecHandler = false;
    bool FAsyncMode = false;
    // Working state of one removal run.
    std::unordered_set<TVrPDFObject*> FRemovalVisited;
    std::unordered_set<int64_t> FFreedRefs;
    bool FFieldRemoved = false;
};

}  // namespace vr
