// The PDF object model: every value keeps the text it was written with and the white space around it,
// so that an object nobody changed is written back byte for byte in an incremental update.
//
// All objects belong to their TVrPDFFile, which frees them together; containers and references only
// point at them.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "signing/foundation/core/bytes.h"
#include "signing/foundation/core/object.h"
#include "signing/foundation/core/streams.h"
#include "signing/pdf/pdf_errors.h"

namespace vr {

class TVrPDFFile;
class TVrPDFIndirect;
class TVrPDFDictionary;

// ----- byte classes ---------------------------------------------------------------------------------
namespace pdfchar {
enum : uint8_t { kSpace = 1, kDelim = 2, kDigit = 4, kOct = 8, kHex = 16, kEol = 32 };
extern const uint8_t kTable[256];
}  // namespace pdfchar

inline bool isdigit_pdf(uint8_t b) { return pdfchar::kTable[b] & pdfchar::kDigit; }
inline bool isoct(uint8_t b) { return pdfchar::kTable[b] & pdfchar::kOct; }
inline bool ishex(uint8_t b) { return pdfchar::kTable[b] & pdfchar::kHex; }
inline bool cndSps(uint8_t b) { return pdfchar::kTable[b] & pdfchar::kSpace; }
inline bool cndSpsDelims(uint8_t b) { return pdfchar::kTable[b] & (pdfchar::kSpace | pdfchar::kDelim); }
inline bool cndNsps(uint8_t b) { return !cndSpsDelims(b); }
inline bool cndNeol(uint8_t b) { return !(pdfchar::kTable[b] & pdfchar::kEol); }
inline bool cndNaBr(uint8_t b) { return b != '>'; }
inline bool fltHex(uint8_t b) { return ishex(b); }

// ----- byte buffers ---------------------------------------------------------------------------------
void AddB(ByteArray& buffer, int64_t& count, uint8_t b);
void AddB(ByteArray& buffer, int64_t& count, const ByteArray& source);
ByteArray NormB(const ByteArray& buffer, int64_t count);
void ArrCpy(const ByteArray& source, int64_t sourceIndex, ByteArray& dest, int64_t count, int64_t destIndex);
bool ArrCmp(const ByteArray& a, const ByteArray& b);
void WriteArr(TStream& s, const ByteArray& a);
int64_t ReadArr(TStream& s, ByteArray& a);
ByteArray tooct(uint8_t b);
void TrimArray(ByteArray& a);
String FormatName(const String& name);
// Byte form of FormatName, for keys kept as bytes.
std::string FormatNameBytes(std::string_view name);

inline ByteArray ToBytes(std::string_view s) { return ByteArray(s.begin(), s.end()); }
inline std::string ToStr(const ByteArray& a) { return std::string(a.begin(), a.end()); }
inline void Append(ByteArray& a, std::string_view s) { a.insert(a.end(), s.begin(), s.end()); }
inline void Append(ByteArray& a, const ByteArray& b) { a.insert(a.end(), b.begin(), b.end()); }
// One byte per UTF-16 code unit (its low 8 bits) and back.
std::string NarrowOf(const String& s);
String WidenOf(std::string_view s);

// ----- small byte texts -----------------------------------------------------------------------------
// The text and separators every object keeps. Most are a few bytes ("R", "595", " ", "\r\n"), so up to
// 15 are held inside the object and only longer ones go to the heap: a large file has millions of
// them, and one allocation each was most of what reading it cost.
class TPDFBytes {
public:
    TPDFBytes() noexcept { b_[15] = 0; }
    TPDFBytes(const uint8_t* p, size_t n) {
        b_[15] = 0;
        Set(p, n);
    }
    TPDFBytes(std::string_view s) : TPDFBytes(reinterpret_cast<const uint8_t*>(s.data()), s.size()) {}
    TPDFBytes(const ByteArray& a) : TPDFBytes(a.data(), a.size()) {}
    TPDFBytes(const TPDFBytes& o) : TPDFBytes(o.data(), o.size()) {}
    TPDFBytes(TPDFBytes&& o) noexcept {
        std::memcpy(b_, o.b_, sizeof b_);
        o.b_[15] = 0;
    }
    ~TPDFBytes() { Release(); }
    TPDFBytes& operator=(const TPDFBytes& o) {
        if (this != &o) Set(o.data(), o.size());
        return *this;
    }
    TPDFBytes& operator=(TPDFBytes&& o) noexcept {
        if (this != &o) {
            Release();
            std::memcpy(b_, o.b_, sizeof b_);
            o.b_[15] = 0;
        }
        return *this;
    }
    TPDFBytes& operator=(const ByteArray& a) {
        Set(a.data(), a.size());
        return *this;
    }
    TPDFBytes& operator=(std::string_view s) {
        Set(reinterpret_cast<const uint8_t*>(s.data()), s.size());
        return *this;
    }

    const uint8_t* data() const { return OnHeap() ? HeapPtr() : b_; }
    size_t size() const { return OnHeap() ? HeapLen() : b_[15]; }
    bool empty() const { return size() == 0; }
    const uint8_t* begin() const { return data(); }
    const uint8_t* end() const { return data() + size(); }
    uint8_t operator[](size_t i) const { return data()[i]; }
    void clear() { Set(nullptr, 0); }
    std::string_view view() const { return {reinterpret_cast<const char*>(data()), size()}; }
    operator ByteArray() const { return ByteArray(begin(), end()); }
    bool operator==(const TPDFBytes& o) const { return view() == o.view(); }
    bool operator==(const ByteArray& a) const {
        return size() == a.size() && (a.empty() || std::memcmp(data(), a.data(), a.size()) == 0);
    }
    bool operator==(std::string_view s) const { return view() == s; }

private:
    static constexpr uint8_t kHeap = 0xFF;
    bool OnHeap() const { return b_[15] == kHeap; }
    uint8_t* HeapPtr() const {
        uint8_t* p;
        std::memcpy(&p, b_, sizeof p);
        return p;
    }
    // The length of a heap text in bytes 8 to 14, low byte first.
    size_t HeapLen() const {
        uint64_t n = 0;
        for (int i = 6; i >= 0; --i)
            n = (n << 8) | b_[8 + i];
        return static_cast<size_t>(n);
    }
    void Release() {
        if (OnHeap()) ::operator delete(HeapPtr());
        b_[15] = 0;
    }
    void Set(const uint8_t* p, size_t n) {
        if (n <= 15) {
            uint8_t tmp[15];
            if (n) std::memcpy(tmp, p, n);  // p may point into this text
            Release();
            if (n) std::memcpy(b_, tmp, n);
            b_[15] = static_cast<uint8_t>(n);
            return;
        }
        auto* q = static_cast<uint8_t*>(::operator new(n));
        std::memcpy(q, p, n);
        Release();
        std::memcpy(b_, &q, sizeof q);
        uint64_t len = n;
        for (int i = 0; i < 7; ++i, len >>= 8)
            b_[8 + i] = static_cast<uint8_t>(len);
        b_[15] = kHeap;
    }

    uint8_t b_[16];
};

inline void Append(ByteArray& a, const TPDFBytes& b) { a.insert(a.end(), b.begin(), b.end()); }
inline std::string ToStr(const TPDFBytes& a) { return std::string(a.view()); }
void WriteArr(TStream& s, const TPDFBytes& a);

// ----- base -----------------------------------------------------------------------------------------
// The concrete class of an object, for the reader's and renderer's inner loops (cheaper than a cast).
enum class TPDFKind : uint8_t {
    Other,
    Null,
    Boolean,
    Real,
    String,
    Comment,
    Name,
    EndA,
    EndD,
    EndObj,
    Array,
    Dictionary,
    RefSortedArray,
    Stream,
    Indirect,
    Ref,
    XRef
};

class TVrPDFObject : public TObject {
public:
    explicit TVrPDFObject(TVrPDFFile* owner);
    ~TVrPDFObject() override;
    TVrPDFObject(const TVrPDFObject&) = delete;
    TVrPDFObject& operator=(const TVrPDFObject&) = delete;

    virtual ByteArray GetData();
    virtual void SetData(const ByteArray& value);
    virtual void Refresh();
    virtual TVrPDFObject* CreateCopy();
    virtual void Write(TStream& s, bool assemble);

    TVrPDFFile* Owner() const { return FFile; }
    TPDFKind Kind() const { return FKind; }
    TVrPDFObject* Parent() const { return FParent; }
    void SetParent(TVrPDFObject* p) { FParent = p; }
    // The stored text itself, without a copy.
    const TPDFBytes& RawData() const { return FData; }
    const TPDFBytes& After() const { return sp_after; }
    void SetAfter(const TPDFBytes& v) { sp_after = v; }
    const TPDFBytes& Between() const { return sp_between; }
    void SetBetween(const TPDFBytes& v) { sp_between = v; }
    bool TypeErr() const { return ftypeerr; }
    int64_t Offset() const { return FOffset; }
    int64_t Size() const { return FSize; }
    int64_t OrigOffset() const { return FOrigOffset; }
    TObject* Tag() const { return FTag; }
    void SetTag(TObject* t) { FTag = t; }

    // Reader and writer bookkeeping.
    void SetOrigOffset(int64_t v) { FOrigOffset = v; }
    void SetSizeField(int64_t v) { FSize = v; }
    void SetOffsetField(int64_t v) { FOffset = v; }
    void ShiftOffset(int64_t by) { FOffset += by; }
    void SetRawData(const ByteArray& v) { FData = v; }

protected:
    void CopyBaseProps(const TVrPDFObject& source, TVrPDFObject& copy) const;

    TVrPDFFile* FFile;
    TPDFKind FKind = TPDFKind::Other;
    TVrPDFObject* FParent = nullptr;
    TPDFBytes FData;
    TPDFBytes sp_after;
    TPDFBytes sp_between;
    bool ftypeerr = false;
    int64_t FOffset = 0;
    int64_t FSize = 0;
    int64_t FOrigOffset = 0;
    TObject* FTag = nullptr;
};

// ----- scalars --------------------------------------------------------------------------------------
class TVrPDFNull : public TVrPDFObject {
public:
    explicit TVrPDFNull(TVrPDFFile* owner) : TVrPDFObject(owner) { FKind = TPDFKind::Null; }
    TVrPDFObject* CreateCopy() override;
};

class TVrPDFBoolean : public TVrPDFObject {
public:
    explicit TVrPDFBoolean(TVrPDFFile* owner) : TVrPDFObject(owner) { FKind = TPDFKind::Boolean; }
    bool rBool() const;
    void wBool(bool v);
    bool Bool() const { return rBool(); }
    TVrPDFObject* CreateCopy() override;
};

// The value a number read from text has (what TVrPDFReal::rReal answers for it); false when the text
// is no number.
bool PdfNumberValue(std::string_view text, double& out);

class TVrPDFReal : public TVrPDFObject {
public:
    explicit TVrPDFReal(TVrPDFFile* owner) : TVrPDFObject(owner) { FKind = TPDFKind::Real; }
    void SetData(const ByteArray& value) override;
    TVrPDFObject* CreateCopy() override;

    double rReal();
    void wReal(double v);
    int32_t e2i();
    void i2e(int32_t v);
    bool fIsInt() const;
    double RealValue() { return rReal(); }
    int32_t IntValue() { return e2i(); }
    bool IsInt() const { return fIsInt(); }
    // 64-bit forms for offsets and lengths, which may pass 2 GiB: an integer text of up to 18 digits.
    bool IsInt64(int64_t& value) const;
    void SetInt64(int64_t v);
};

enum class TPDFStringEncoding { seBinary = 0, seHexadecimal = 1, seOctal = 2 };

class TVrPDFString : public TVrPDFObject {
public:
    explicit TVrPDFString(TVrPDFFile* owner) : TVrPDFObject(owner) { FKind = TPDFKind::String; }
    void SetData(const ByteArray& value) override;
    TVrPDFObject* CreateCopy() override;

    String rStr();
    void wStr(const String& v);
    // The value as bytes (each character is one byte).
    ByteArray StrBytes();
    void wStrBytes(const ByteArray& v);

    TPDFStringEncoding Encoding = TPDFStringEncoding::seBinary;
    String OrigStr;

private:
    bool Decode(ByteArray& out);
};

class TVrPDFComment : public TVrPDFObject {
public:
    explicit TVrPDFComment(TVrPDFFile* owner);
    void SetData(const ByteArray& value) override;
    TVrPDFObject* CreateCopy() override;
    ByteArray rCmt();
    void wCmt(const ByteArray& v);
};

class TVrPDFName : public TVrPDFObject {
public:
    explicit TVrPDFName(TVrPDFFile* owner) : TVrPDFObject(owner) { FKind = TPDFKind::Name; }
    void SetData(const ByteArray& value) override;
    TVrPDFObject* CreateCopy() override;
    String rName();
    void wName(const String& v);
    // Decoded name as bytes; false when malformed.
    bool NameBytes(std::string& out) const;
    // The same decoding of a name's text ("/" and what follows).
    static bool DecodeName(const uint8_t* d, size_t n, std::string& out);
    std::string NameStr() const {
        std::string s;
        NameBytes(s);
        return s;
    }
};

// Markers for "]", ">>" and "endobj", handed from the reader to the container readers.
class TPDFEndA : public TVrPDFObject {
public:
    explicit TPDFEndA(TVrPDFFile* owner) : TVrPDFObject(owner) { FKind = TPDFKind::EndA; }
};
class TPDFEndD : public TVrPDFObject {
public:
    explicit TPDFEndD(TVrPDFFile* owner) : TVrPDFObject(owner) { FKind = TPDFKind::EndD; }
};
class TPDFEndObj : public TVrPDFObject {
public:
    explicit TPDFEndObj(TVrPDFFile* owner) : TVrPDFObject(owner) { FKind = TPDFKind::EndObj; }
};

// ----- composites -----------------------------------------------------------------------------------
class TVrPDFCpxObj : public TVrPDFObject {
public:
    explicit TVrPDFCpxObj(TVrPDFFile* owner);
    const TPDFBytes& Before() const { return sp_before; }
    void SetBefore(const ByteArray& v) { sp_before = v; }

protected:
    TPDFBytes sp_before;
};

class TVrPDFArray : public TVrPDFCpxObj {
public:
    explicit TVrPDFArray(TVrPDFFile* owner);

    virtual TVrPDFObject* getItems(int64_t index);
    virtual void setItems(int64_t index, TVrPDFObject* v);
    virtual void SetRender(bool v);
    virtual void Add(TVrPDFObject* v);
    virtual void Insert(TVrPDFObject* v, int32_t position);
    virtual void Remove(TVrPDFObject* v);
    virtual void Clear();

    void Refresh() override;
    TVrPDFObject* CreateCopy() override;

    int64_t Count() const { return static_cast<int64_t>(flist.size()); }
    bool Render() const { return fRender; }
    TVrPDFObject* Items(int64_t index) { return getItems(index); }
    // The reader's rendering: elements already hold their text, so they are not regenerated.
    virtual void RenderShallow();

protected:
    void RenderText(bool assemble);
    void AddPair(std::string key, TVrPDFObject* v);

    std::vector<std::pair<std::string, TVrPDFObject*>> flist;
    bool fRender = false;
};

class TVrPDFDictionary : public TVrPDFArray {
public:
    explicit TVrPDFDictionary(TVrPDFFile* owner) : TVrPDFArray(owner) { FKind = TPDFKind::Dictionary; }
    using TVrPDFArray::Add;

    virtual void Add(const ByteArray& name, TVrPDFObject* v);
    virtual void Add(const String& name, TVrPDFObject* v);
    void Add(std::string_view name, TVrPDFObject* v) { AddPair(std::string(name), v); }
    void Add(const char* name, TVrPDFObject* v) { AddPair(std::string(name), v); }

    TVrPDFObject* GetItemByName(std::string_view name) const;
    TVrPDFObject* GetItemByName(const String& name) const { return GetItemByName(NarrowOf(name)); }
    TVrPDFObject* GetItemByName(const ByteArray& name) const { return GetItemByName(ToStr(name)); }
    TVrPDFObject* GetItemByName(const char* name) const { return GetItemByName(std::string_view(name)); }
    void SetItemByName(std::string_view name, TVrPDFObject* item);
    void SetItemByName(const String& name, TVrPDFObject* item) { SetItemByName(NarrowOf(name), item); }
    void SetItemByName(const char* name, TVrPDFObject* item) { SetItemByName(std::string_view(name), item); }
    void RemoveItemByName(std::string_view name);
    void RemoveItemByName(const String& name) { RemoveItemByName(NarrowOf(name)); }
    void RemoveItemByName(const char* name) { RemoveItemByName(std::string_view(name)); }
    String getNames(int64_t index) const;
    const std::string& NameAt(int64_t index) const { return flist.at(static_cast<size_t>(index)).first; }

    // Typed setters (value helpers).
    void AddString(const String& name, const String& data, TPDFStringEncoding enc, bool overwrite);
    void AddName(const String& name, const String& data, bool overwrite);
    void AddInt(const String& name, int64_t value, bool overwrite);
    void AddBoolean(const String& name, bool value, bool overwrite);
    void AddReal(const String& name, double value, bool overwrite);
    void AddRect(const String& name, int32_t x1, int32_t y1, int32_t x2, int32_t y2, bool overwrite);

    void Refresh() override;
    TVrPDFObject* CreateCopy() override;
    void RenderShallow() override;

private:
    void RenderDict(bool assemble);
    // The entry's value with one reference followed, for the typed setters.
    TVrPDFObject* ResolvedEntry(const String& name);
};

class TVrPDFStream : public TVrPDFCpxObj {
public:
    explicit TVrPDFStream(TVrPDFFile* owner);

    ByteArray GetData() override;
    void SetData(const ByteArray& value) override;
    TVrPDFObject* CreateCopy() override;
    void Write(TStream& s, bool assemble) override;

    TVrPDFDictionary* Dict() const { return fDict; }
    void SetDict(TVrPDFDictionary* v);
    const TPDFBytes& CR2() const { return fCR2; }
    void SetCR2(const ByteArray& v) { fCR2 = v; }

    // The raw (still encoded) content and its replacement.
    ByteArray rStream();
    void wStream(const ByteArray& content);
    ByteArray Stream() { return rStream(); }

    ByteArray GetOrigStream();
    void SetOrigStream(const ByteArray& v);
    // The content with its first filter undone (Flate with PNG predictors); cached.
    ByteArray GetDecompressedStream();
    bool HandleZlibOutput(const uint8_t* chunk, int64_t count);
    const ByteArray& DecompressedStream() { return FDecompressed; }

    // Reader state (content left in the source file).
    void SetSource(TStream* source, int64_t offset, int64_t size, ByteArray endData);
    // The content left in the source now lies at offset in source: a full rewrite replaced the bytes
    // the stream was read from.
    void MoveSource(TStream* source, int64_t offset);
    bool StreamLoaded() const { return FStreamLoaded; }
    int64_t StreamOffset() const { return FStreamOffset; }
    int64_t StreamSize() const { return FStreamSize; }

    // Object stream members, filled on first use by the file.
    ByteArray FDecompressed;
    std::vector<int32_t> FObjNumbers;
    std::vector<int64_t> FObjOffsets;
    std::vector<TVrPDFIndirect*> FObjs;
    bool FObjStreamParsed = false;
    // Member number -> first slot, so that each lookup is constant time.
    std::unordered_map<int32_t, size_t> FObjIndex;

private:
    bool ReadSourceContent(ByteArray& out);
    // The Length entry as a number, following one reference (whose object is then marked as touched
    // when markTouched is set).
    class TVrPDFReal* LengthNumber(bool markTouched);
    ByteArray ObtainDecryptedContent();

    TPDFBytes fCR2;
    TVrPDFDictionary* fDict = nullptr;
    TStream* svf = nullptr;
    ByteArray FEndData;
    int64_t FStreamOffset = 0;
    int64_t FStreamSize = 0;
    bool FStreamLoaded = true;
    ByteArray FOrigStream;
    bool FDecryptingStream = false;
};

class TVrPDFIndirect : public TVrPDFCpxObj {
public:
    explicit TVrPDFIndirect(TVrPDFFile* owner);

    void Refresh() override;
    TVrPDFObject* CreateCopy() override;

    int32_t ObjNumber() const { return fObjN; }
    int32_t GenNumber() const { return fGenN; }
    TVrPDFObject* Obj() const { return fObj; }
    void wObj(TVrPDFObject* v);
    void wObjN(int32_t v);
    void wGenN(int32_t v);
    // Used by the reader: both numbers at once. The text is generated only when it is asked for, so
    // that reading an object never pulls a stream's content out of the file.
    void SetNumbersShallow(int32_t objN, int32_t genN);
    void SetObjShallow(TVrPDFObject* v);
    ByteArray GetData() override;
    void Write(TStream& s, bool assemble) override;
    // Drops the generated text (after writing), to be generated again on demand.
    void ReleaseText();
    // Writes the object's text straight into s, without building it in memory first (a stream's
    // content then goes from its source to s); answers the bytes written. Offsets inside it are left
    // as the target's positions.
    int64_t WriteDirect(TStream& s);

    void XrefAdd();
    void XrefFree();
    bool GetXrefAdded() const;
    void XrefAddOnce();
    bool XrefAdded() const { return GetXrefAdded(); }

    bool FCompressed = false;
    int32_t FStreamObjNumber = 0;
    int32_t FStreamObjIndex = 0;

private:
    void RenderText(bool assemble);

    int32_t fObjN = 0;
    int32_t fGenN = 0;
    TVrPDFObject* fObj = nullptr;
    bool fStale = false;
};

class TVrPDFRef : public TVrPDFObject {
public:
    explicit TVrPDFRef(TVrPDFFile* owner);
    void Refresh() override;
    TVrPDFObject* CreateCopy() override;

    int32_t ObjNumber() const { return fObjN; }
    int32_t GenNumber() const { return fGenN; }
    void wObjN(int32_t v);
    void wGenN(int32_t v);
    void SetNumbers(int32_t objNum, int32_t genNum);
    TVrPDFIndirect* loadObj();
    TVrPDFIndirect* Obj() { return loadObj(); }
    bool Loaded() const { return fLoaded; }
    // Set by the object table.
    void SetTarget(TVrPDFIndirect* target, bool loaded) {
        fObj = target;
        fLoaded = loaded;
    }
    TVrPDFIndirect* Target() const { return fObj; }

private:
    int32_t fObjN = 0;
    int32_t fGenN = 0;
    TVrPDFIndirect* fObj = nullptr;
    bool fLoaded = false;
};

// Helpers to test kinds.
template <class T>
inline T* As(TVrPDFObject* o) {
    return dynamic_cast<T*>(o);
}
// An integer number (32-bit, as the reader defines it).
inline bool IsIntNumber(TVrPDFObject* o) {
    return o && o->Kind() == TPDFKind::Real && static_cast<TVrPDFReal*>(o)->fIsInt();
}

}  // namespace vr
