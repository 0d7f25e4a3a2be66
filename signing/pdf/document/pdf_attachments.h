// The record of one embedded file of a document: its names, description, MIME type, size, dates and
// checksum, the objects it was read from, and its bytes when they are to be written.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "signing/foundation/core/streams.h"
#include "signing/pdf/pdf_objects.h"
#include "signing/pdf/pdf_values.h"

namespace vr {

class TVrPDFDocument;

class TVrPDFFileAttachment : public TObject {
public:
    TVrPDFFileAttachment() = default;
    ~TVrPDFFileAttachment() override = default;

    const String& ObjectName() const { return FObjectName; }
    const String& Filename() const { return FFilename; }
    const String& UnicodeFilename() const { return FUnicodeFilename; }
    const String& Description() const { return FDescription; }
    const String& SubType() const { return FSubType; }
    int64_t Size() const { return FSize; }
    TDateTime CreationDate() const { return FCreationDate; }
    TDateTime ModificationDate() const { return FModificationDate; }
    const ByteArray& MD5Checksum() const { return FMD5Checksum; }
    bool Modified() const { return FModified; }

    // Every setter marks the item to be written on save.
    void SetObjectName(const String& v);
    void SetFilename(const String& v);
    void SetUnicodeFilename(const String& v);
    void SetDescription(const String& v);
    void SetSubType(const String& v);
    void SetSize(int64_t v);
    void SetCreationDate(TDateTime v);
    void SetModificationDate(TDateTime v);
    void SetMD5Checksum(const ByteArray& v);

    // The bytes to embed (created empty on first use). Writing them does not mark the item: the
    // setters or LoadFromBytes do.
    TMemoryStream& DataStream();
    bool HasDataStream() const { return FDataStream != nullptr; }
    // The bytes of the embedded file as the document holds them (decoded from its stream), or the
    // data stream's bytes for an item that was given them.
    ByteArray Contents();

    // Fills the item from bytes: data, size, both dates and the MD5 checksum; marks it modified.
    void LoadFromBytes(const ByteArray& data, TDateTime creation, TDateTime modification);
    // The same from a file on disk, its modification time (local) for both dates; /F and /UF become
    // the file's own name when they are still empty. Raises EFOpenError when it cannot be read.
    void LoadFromFile(const std::string& path);

    // The objects it was read from (owned by the file); nil for a new item.
    TVrPDFDictionary* FAttObj = nullptr;
    TVrPDFStream* FStreamObj = nullptr;
    TVrPDFArray* FNamesObj = nullptr;

private:
    friend class TVrPDFDocument;

    String FObjectName, FFilename, FUnicodeFilename, FDescription;
    ByteArray FZlibOutputBuf;
    String FSubType;
    int64_t FSize = 0;
    TDateTime FCreationDate = 0, FModificationDate = 0;
    ByteArray FMD5Checksum;
    std::unique_ptr<TMemoryStream> FDataStream;
    bool FModified = false;
};

}  // namespace vr
