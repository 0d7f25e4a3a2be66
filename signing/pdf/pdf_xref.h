// Cross-reference entries, the sorted list of them, cross-reference sections as read, and the sorted
// reference array through which a file finds its indirect objects.
#pragma once

#include <cstdint>
#include <vector>

#include "signing/pdf/pdf_objects.h"

namespace vr {

enum class TPDFXrefEntryType { etGeneric = 0, etObjStream = 1 };

class TVrPDFXrefEntry : public TObject {
public:
    explicit TVrPDFXrefEntry(TVrPDFFile* owner);
    TVrPDFFile* Owner() const { return FOwner; }
    TPDFXrefEntryType EntryType() const { return FEntryType; }
    void SetObjStream(int32_t streamObj, int32_t streamIndex) {
        FEntryType = TPDFXrefEntryType::etObjStream;
        FStreamObj = streamObj;
        FStreamIndex = streamIndex;
    }
    int64_t Key() const { return (int64_t(uint32_t(GenN)) << 32) | int64_t(uint32_t(ObjN)); }

    int32_t ObjN = 0;
    int32_t GenN = 0;
    int64_t Ofs = 0;
    int32_t FStreamObj = 0;
    int32_t FStreamIndex = 0;

private:
    TVrPDFFile* FOwner;
    TPDFXrefEntryType FEntryType = TPDFXrefEntryType::etGeneric;
};

// The key the sorted lists use: generation first, then object number.
inline int64_t PdfRefKey(int32_t objNum, int32_t genNum) { return (int64_t(genNum) << 32) | int64_t(uint32_t(objNum)); }

int XrefSortByGen(const TVrPDFXrefEntry* a, const TVrPDFXrefEntry* b);
int XrefSortByObj(const TVrPDFXrefEntry* a, const TVrPDFXrefEntry* b);
// Compares the whole 64-bit offsets, so files past 2 GiB sort right.
int XrefSortByOfs(const TVrPDFXrefEntry* a, const TVrPDFXrefEntry* b);

class TVrPDFRefSortedArray : public TVrPDFArray {
public:
    explicit TVrPDFRefSortedArray(TVrPDFFile* owner);

    void setItems(int64_t index, TVrPDFObject* v) override;
    void Add(TVrPDFObject* v) override;
    void Insert(TVrPDFObject* v, int32_t position) override;
    void Remove(TVrPDFObject* v) override;
    void Clear() override;
    TVrPDFObject* CreateCopy() override;

    TVrPDFRef* Find(int32_t objNumber, int32_t genNumber) const;
    // Removes every reference of the set in one pass.
    void RemoveAll(const std::unordered_set<TVrPDFObject*>& refs);
    // The references in key order.
    const std::vector<TVrPDFRef*>& Sorted() const { return FSortedList; }
    // Room for n references, so that filling the table from the entries does not move it as it grows.
    void Reserve(size_t n) {
        flist.reserve(n);
        FSortedList.reserve(n);
    }

private:
    void AddRef(TVrPDFObject* ref);
    void RemoveRef(TVrPDFObject* ref);
    int64_t InternalFind(int32_t objNumber, int32_t genNumber) const;
    static int64_t KeyOf(const TVrPDFRef* r);

    std::vector<TVrPDFRef*> FSortedList;
    int64_t FMaxValue = 0;
};

// One cross-reference section as read: a classic table with its trailer, a bare trailer, or a
// cross-reference stream.
class TVrPDFXRef : public TVrPDFCpxObj {
public:
    explicit TVrPDFXRef(TVrPDFFile* owner);
    TVrPDFDictionary* Trailer() const { return fTrailer; }
    // A cross-reference stream's dictionary stays the stream's child (adopt false).
    void SetTrailer(TVrPDFDictionary* t, bool adopt = true);

    bool FStreamUsed = false;
    TVrPDFStream* FStream = nullptr;

private:
    TVrPDFDictionary* fTrailer = nullptr;
};

// The entries of every section, sorted by key with no key twice.
class TVrPDFXRefs : public TObject {
public:
    explicit TVrPDFXRefs(TVrPDFFile* owner);

    static int Compare(const TVrPDFXrefEntry* e, int32_t objNumber, int32_t genNumber);
    int64_t Find(int32_t objNumber, int32_t genNumber) const;
    int64_t AddXRef(int32_t objNumber, int32_t genNumber, int64_t offset, bool raiseExceptionIfExists,
                    bool overwriteIfExists);
    int64_t AddXRef(int32_t objNumber, int32_t genNumber, int32_t streamObjNumber, int32_t streamObjIndex,
                    bool raiseExceptionIfExists, bool overwriteIfExists);
    void RemoveXRef(int64_t index);
    void Clear() { FEntries.clear(); }
    TVrPDFXrefEntry* GetXRef(int64_t index) const { return FEntries.at(static_cast<size_t>(index)); }
    int64_t Count() const { return static_cast<int64_t>(FEntries.size()); }
    const std::vector<TVrPDFXrefEntry*>& Entries() const { return FEntries; }

    // A whole section at once, merged in linear time: entries already present are kept unless
    // overwrite is set; within the batch the first (or, with overwrite, the last) of a key wins.
    struct Pending {
        int32_t objN, genN;
        int64_t ofs;
        bool compressed;
        int32_t streamObj, streamIndex;
    };
    void Merge(std::vector<Pending>& batch, bool overwrite);
    // The entries become exactly these (one per key; the file owns them), as a full rewrite wrote them.
    void Assign(std::vector<TVrPDFXrefEntry*> entries);

private:
    TVrPDFFile* FOwner;
    std::vector<TVrPDFXrefEntry*> FEntries;
};

}  // namespace vr
