// TVrPDFFile: one opened PDF. Owns every object created for it, the cross-reference entries, the
// trailer and the object table; reads objects on demand from its source stream and writes changes
// back as an incremental update or a full rewrite.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "signing/pdf/pdf_objects.h"
#include "signing/pdf/pdf_xref.h"

namespace vr {

enum class TPDFAssembleType { atAppendChanges, atReassemble };

// Supplies the scratch stream of a full rewrite; freeOnClose says whether the file frees it.
using TSgPDFCreateTemporaryStreamEvent = std::function<void(TObject* sender, TStream*& stream, bool& freeOnClose)>;
using TSgPDFProgressEvent = std::function<void(TObject* sender, int32_t percent, bool& cancel)>;
// Hands decrypted stream content back through wStream / SetOrigStream.
using TSgPDFCallbackFunc = std::function<void(TVrPDFStream* stream)>;

struct PdfLexer;

// A stream that can take the scratch stream of a full rewrite as its content instead of having the
// rewritten bytes copied into it (a second write of the whole file).
class TVrPDFRewriteTarget {
public:
    virtual ~TVrPDFRewriteTarget() = default;
    // True when the first size bytes of rewritten are now this stream's whole content (its position at
    // the end); false leaves both streams as they were.
    virtual bool TakeRewrite(TStream& rewritten, int64_t size) = 0;
};

class TVrPDFFile : public TObject {
public:
    explicit TVrPDFFile(TStream* aStream);
    ~TVrPDFFile() override;
    TVrPDFFile(const TVrPDFFile&) = delete;
    TVrPDFFile& operator=(const TVrPDFFile&) = delete;

    // ----- object table -----
    virtual void Add(TVrPDFObject* v);
    virtual void Clear(bool aDestroyOwnedObjects);
    virtual void Load();
    virtual void Save();

    TVrPDFRef* FindObj(int32_t objNumber, int32_t genNumber) const;
    TVrPDFXrefEntry* GetXRefEntry(int32_t objNumber, int32_t genNumber) const;
    void RegisterOwned(TObject* o) { FOwnedObjects.push_back(o); }
    // Frees an object the reader made a moment ago and let go of at once (a dictionary key, the numbers
    // before "R", an end marker), so that reading a large file does not keep them all until Clear. One
    // made longer ago is left to Clear.
    void DiscardRecent(TVrPDFObject* o);
    void DestroyOwnedObjects();

    // ----- reader -----
    // One object or structural marker from the stream's position; nil at the end.
    TVrPDFObject* Read1Obj(TStream& s);
    // The members of an array (kind 1) or dictionary (kind 2) up to and including the closing marker.
    void ReadObjs(TStream& s, TVrPDFArray* container, int kind);
    // Decompression output of cross-reference and object streams.
    bool HandleZlibOutput(const uint8_t* buffer, int64_t count);
    void ForgetTables();
    void ReadVersionAndTables(TStream& s);
    void ReadDocumentVersion(TStream& s);
    void ReadCrossRefs(TStream& s);
    TVrPDFXRef* ReadCrossRefStream(TStream& s, int64_t offset);
    TVrPDFXRef* ProcessCrossRefStream(TVrPDFStream* stream);
    void ExtractXRefStmObject();
    void ReadRootObjs();
    void VerifyRefObjs(TStream& s);
    TVrPDFIndirect* LoadObjByRef(TStream& s, int32_t objNumber, int32_t genNumber);
    // The indirect object "objNumber genNumber obj ... endobj" at the stream's position, read with one
    // lexer; a parse error when the numbers differ or no object follows. Not entered into the table.
    TVrPDFIndirect* ReadNumberedObj(TStream& s, int32_t objNumber, int32_t genNumber);
    TVrPDFIndirect* LoadObjFromObjStream(int32_t objNumber, int32_t streamObjNumber, int32_t index);
    void RebuildXRef(TStream& s);
    int64_t SearchForEOFOffset(TStream& f, int64_t lastPosition);
    bool IsEncrypted();
    int32_t GetRootObjectIndex(TVrPDFObject* obj);
    int32_t GetLastObjectNum() const;
    bool DoProgress(int32_t percent);

    // ----- writer -----
    void WriteXrefTable(TStream& target, std::vector<TVrPDFXrefEntry*>& list, bool singleSection, bool noTail);
    int32_t WriteXrefStream(TStream& target, std::vector<TVrPDFXrefEntry*>& list, bool noTail);
    TStream* CreateTemporaryStream();
    ByteArray pdf_eol() const { return ToBytes(FNewLine); }
    // After a full rewrite that wrote every object of the table: makes the file stand for the rewritten
    // stream as a fresh Load of it would, keeping the objects already in memory (they are the ones just
    // written) instead of reading them all again. False when the last Save was not such a rewrite or
    // the rewritten stream does not read back as expected; the file must then be loaded again.
    bool SettleAfterRewrite();

    // ----- state -----
    int32_t Version() const { return fVersion; }
    void SetVersion(int32_t v);
    TStream* Stream() const { return fStream; }
    // The stream the next Load reads (the document attaches its temporary stream).
    void AttachStream(TStream* s) { fStream = s; }
    TVrPDFRefSortedArray* Root() const { return fRoot; }
    TPDFAssembleType AssembleType = TPDFAssembleType::atAppendChanges;
    TVrPDFDictionary* Trailer() const { return fTrailer; }
    void SetTrailer(TVrPDFDictionary* t) { fTrailer = t; }
    std::vector<TVrPDFXrefEntry*>& Touched() { return fTouched; }
    TVrPDFXRefs* Xrefs() const { return FXrefs; }
    int64_t LastXrefPos() const { return fLastXrefPos; }
    bool PromptReassemble() const { return FPromptReassemble; }
    void SetPromptReassemble(bool v) { FPromptReassemble = v; }
    bool XRefStreamsUsed() const { return FXRefStreamsUsed; }
    bool XRefRebuilded() const { return FXRefRebuilded; }
    // No trailer survived the damage: the rebuild made one from the catalog it found.
    bool TrailerMade() const { return FTrailerMade; }
    TVrPDFObject* XRefStreamObj() const { return FXRefStreamObj; }
    const std::string& NewLine() const { return FNewLine; }
    void SetNewLine(const std::string& v) { FNewLine = v; }
    bool ContainsObjectStreams() const { return FContainsObjectStreams; }
    bool SkipObjLoadingFromObjStream = false;
    // A full rewrite copies objects not read yet as they stand when their text is in its plainest
    // form (pdf_plain_copy.h); off, every object is read and rendered.
    bool CopyPlainObjects = true;
    // Objects are read only for their values (a scratch file the caller empties soon): arrays and
    // dictionaries then do not make their text.
    bool ValuesOnly = false;
    // The bytes read so far are covered by signatures: saving may only append to them, never rewrite
    // them (kept across Clear, it is the document's knowledge).
    bool SignedBytes = false;
    bool Encrypted() { return IsEncrypted(); }

    TSgPDFCreateTemporaryStreamEvent OnCreateTemporaryStream;
    TSgPDFProgressEvent OnProgress;
    TSgPDFCallbackFunc OnDecryptStream;

    // Set by the reader when it repairs a defect that a byte-exact update would carry along.
    bool FPromptReassemble = false;

private:
    friend struct PdfLexer;
    friend class PdfLoadGuard;
    friend class PdfParser;

    void CreateTables();
    void ParseClassicTable(TVrPDFXRef* section, bool hasPrev, bool& markRebuild);
    void AppendEntryLine(TStream& s, const TVrPDFXrefEntry* e);

    int32_t fVersion = 0;
    TStream* fStream;
    TVrPDFRefSortedArray* fRoot = nullptr;
    std::vector<TVrPDFXrefEntry*> fTouched;
    TVrPDFDictionary* fTrailer = nullptr;
    TVrPDFXRefs* FXrefs = nullptr;
    int64_t fLastXrefPos = 0;
    TStream* FTempStream = nullptr;
    bool FFreeTempStream = false;
    std::vector<TObject*> FOwnedObjects;
    bool FXRefRebuilded = false;
    bool FTrailerMade = false;
    bool FXRefStreamsUsed = false;
    TVrPDFObject* FXRefStreamObj = nullptr;
    ByteArray FZlibOutputBuf;
    std::string FNewLine = "\n";
    bool FContainsObjectStreams = false;
    // Objects whose load is under way: a second request for one of them is a reference cycle.
    std::unordered_set<int64_t> FLoading;
    bool FRebuilding = false;
    int FLoadDepth = 0;
    // The last Save was a full rewrite of a plain file (classic table, no object streams, nothing
    // decrypted, no repair by scanning) that wrote every object of the table.
    bool FRewriteIntact = false;

public:
    // The read windows of the reader's lexers, kept for the next one (pdf_lexer.h).
    std::vector<ByteArray> FLexerSpare;
};

}  // namespace vr
