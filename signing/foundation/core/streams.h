// Byte streams: the abstract stream that encoders and parsers read and write, with memory and file
// implementations. Positions and sizes are 64-bit byte counts from the start.
#pragma once

#include <cstdint>
#include <string>

#include "signing/foundation/core/bytes.h"
#include "signing/foundation/core/errors.h"
#include "signing/foundation/core/object.h"

namespace vr {

enum class TSeekOrigin { soBeginning, soCurrent, soEnd };

class EStreamError : public Exception {
public:
    using Exception::Exception;
};
class EReadError : public EStreamError {  // "Stream read error"
public:
    using EStreamError::EStreamError;
};
class EWriteError : public EStreamError {  // "Stream write error"
public:
    using EStreamError::EStreamError;
};
class EFOpenError : public EStreamError {  // "Cannot open file "<name>". <reason>"
public:
    using EStreamError::EStreamError;
};
class EFCreateError : public EStreamError {  // "Cannot create file "<name>". <reason>"
public:
    using EStreamError::EStreamError;
};

inline constexpr const char16_t* kStreamReadError = u"Stream read error";
inline constexpr const char16_t* kStreamWriteError = u"Stream write error";

class TStream : public TObject {
public:
    // Up to count bytes into buffer; answers the number read (0 at the end or for count <= 0).
    virtual int64_t Read(void* buffer, int64_t count) = 0;
    // Up to count bytes from buffer; answers the number written.
    virtual int64_t Write(const void* buffer, int64_t count) = 0;
    // Moves the position and answers the new one.
    virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;
    virtual int64_t GetSize();
    // Truncates or extends the stream; the position stays unless it lies beyond the new end.
    virtual void SetSize(int64_t newSize);

    int64_t GetPosition() { return Seek(0, TSeekOrigin::soCurrent); }
    void SetPosition(int64_t position) { Seek(position, TSeekOrigin::soBeginning); }
    int64_t Position() { return GetPosition(); }
    int64_t Size() { return GetSize(); }

    // Exactly count bytes, or EReadError / EWriteError.
    void ReadBuffer(void* buffer, int64_t count);
    void WriteBuffer(const void* buffer, int64_t count);
    void WriteBuffer(const ByteArray& bytes) { WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size())); }
    // Up to count bytes from the current position as an array.
    ByteArray ReadBytes(int64_t count);
    // Copies count bytes from source at its position; count 0 copies the whole source from its start.
    // Answers the number copied.
    int64_t CopyFrom(TStream& source, int64_t count);
};

// A stream over a growable byte array.
class TMemoryStream : public TStream {
public:
    TMemoryStream() = default;
    explicit TMemoryStream(ByteArray initial) : data_(std::move(initial)) {}

    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t GetSize() override { return static_cast<int64_t>(data_.size()); }
    void SetSize(int64_t newSize) override;

    void Clear();
    const uint8_t* Memory() const { return data_.data(); }
    const ByteArray& Bytes() const { return data_; }
    ByteArray TakeBytes();  // moves the contents out and leaves the stream empty
    void LoadFromStream(TStream& source);
    void LoadFromFile(const String& fileName);
    void SaveToStream(TStream& dest);
    void SaveToFile(const String& fileName);

private:
    ByteArray data_;
    int64_t position_ = 0;
};

// File open modes.
enum class TFileMode {
    fmOpenRead,       // existing file, read only
    fmOpenWrite,      // existing file, write only
    fmOpenReadWrite,  // existing file
    fmCreate,         // create or truncate, read and write
};

// A file opened by name. Unbuffered by default, so that two streams on one file always see each other's
// writes. With readAhead, small reads are served from a 64 KiB buffer (parsers reading a byte at a time
// then make no system call per byte); this stream's own writes keep it coherent, another handle's
// writes to the same bytes do not.
class TFileStream : public TStream {
public:
    TFileStream(const String& fileName, TFileMode mode, bool readAhead = false);
    ~TFileStream() override;
    TFileStream(const TFileStream&) = delete;
    TFileStream& operator=(const TFileStream&) = delete;

    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t GetSize() override;
    void SetSize(int64_t newSize) override;
    const String& FileName() const { return fileName_; }

private:
    String fileName_;
    int fd_ = -1;
    int64_t position_ = 0;
    bool readAhead_ = false;
    ByteArray buffer_;  // read-ahead: bytes of the file from bufferStart_
    int64_t bufferStart_ = 0;
};

// Whole-file helpers.
ByteArray ReadFileBytes(const String& fileName);
void WriteFileBytes(const String& fileName, const ByteArray& bytes);

}  // namespace vr
