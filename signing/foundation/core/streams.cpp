/*
 * Provides byte streams over memory and over POSIX files, with shared helpers built on the virtual
 * Read, Write and Seek. Read and Write may move fewer bytes than asked; ReadBuffer and WriteBuffer
 * loop over them and raise an error if the full count cannot be moved. Both stream classes keep
 * their own position_, and the file stream passes it to positioned system calls instead of relying
 * on the descriptor's offset. Its optional read-ahead buffer mirrors a stretch of the file, so
 * writing and resizing must discard it. The whole-file functions at the end combine these classes.
 */
#include "signing/foundation/core/streams.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include "signing/foundation/core/utf8_text.h"

namespace vr {

namespace {

String ErrnoText(int err) { return detail::Utf8ToUtf16(std::strerror(err)); }

// Larger transfers are split into several calls by the loops in PRead and TFileStream::Write.
constexpr int64_t kMaxChunk = 1 << 30;  // one read/write call moves at most this much

}  // namespace

// ----- TStream -------------------------------------------------------------------------------------

int64_t TStream::GetSize() {
    // The size is found by seeking to the end, so the old position has to be saved and restored
    // around it.
    const int64_t pos = Seek(0, TSeekOrigin::soCurrent);
    const int64_t size = Seek(0, TSeekOrigin::soEnd);
    Seek(pos, TSeekOrigin::soBeginning);
    return size;
}

void TStream::SetSize(int64_t /*newSize*/) { throw EStreamError(u"Stream size cannot be changed"); }

// Raises EReadError if the stream ends early; the bytes read until then stay in the buffer and the
// position stays advanced.
void TStream::ReadBuffer(void* buffer, int64_t count) {
    auto* p = static_cast<uint8_t*>(buffer);
    int64_t done = 0;
    while (done < count) {
        const int64_t n = Read(p + done, count - done);
        if (n <= 0) {
            throw EReadError(kStreamReadError);
        }
        done += n;
    }
}

void TStream::WriteBuffer(const void* buffer, int64_t count) {
    const auto* p = static_cast<const uint8_t*>(buffer);
    int64_t done = 0;
    while (done < count) {
        const int64_t n = Write(p + done, count - done);
        if (n <= 0) {
            throw EWriteError(kStreamWriteError);
        }
        done += n;
    }
}

// Unlike ReadBuffer, a short stream is no error here: the result just holds fewer bytes.
ByteArray TStream::ReadBytes(int64_t count) {
    ByteArray out;
    if (count <= 0) {
        return out;
    }
    // Limiting the request to what is left avoids a huge allocation: asking for 1,000,000 bytes
    // with 10 left allocates 10. The lower bound of 0 covers a position beyond the end.
    const int64_t remaining = std::max<int64_t>(0, GetSize() - GetPosition());
    out.resize(static_cast<size_t>(std::min(count, remaining)));
    size_t done = 0;
    while (done < out.size()) {
        const int64_t n = Read(out.data() + done, static_cast<int64_t>(out.size() - done));
        if (n <= 0) {
            break;
        }
        done += static_cast<size_t>(n);
    }
    out.resize(done);
    return out;
}

int64_t TStream::CopyFrom(TStream& source, int64_t count) {
    // A count of 0 means the whole source from its start; a positive count copies from the
    // source's current position, and a negative one copies nothing.
    if (count == 0) {
        source.SetPosition(0);
        count = source.GetSize();
    }
    // The chunk is at most 64 KiB, so 150,000 bytes travel as 65,536, 65,536 and 18,928. If the
    // source runs out, ReadBuffer raises an error after earlier chunks have already been written.
    ByteArray chunk(static_cast<size_t>(std::min<int64_t>(std::max<int64_t>(count, 0), 64 * 1024)));
    int64_t copied = 0;
    while (copied < count) {
        const int64_t want = std::min<int64_t>(count - copied, static_cast<int64_t>(chunk.size()));
        source.ReadBuffer(chunk.data(), want);
        WriteBuffer(chunk.data(), want);
        copied += want;
    }
    return copied;
}

// ----- TMemoryStream -------------------------------------------------------------------------------

int64_t TMemoryStream::Read(void* buffer, int64_t count) {
    const int64_t size = GetSize();
    if (count <= 0 || position_ >= size) {
        return 0;
    }
    const int64_t n = std::min(count, size - position_);
    std::memcpy(buffer, data_.data() + position_, static_cast<size_t>(n));
    position_ += n;
    return n;
}

int64_t TMemoryStream::Write(const void* buffer, int64_t count) {
    if (count <= 0) {
        return 0;
    }
    // Bytes are overwritten in place and the array grows only as far as needed: with size 10 and
    // position 8, writing 5 bytes gives size 13.
    const int64_t end = position_ + count;
    if (end > GetSize()) {
        const auto* src = static_cast<const uint8_t*>(buffer);
        if (!data_.empty() && src >= data_.data() && src < data_.data() + data_.size()) {
            // The source lies in our own storage, which the resize may move: copy it first.
            const ByteArray copy(src, src + count);
            data_.resize(static_cast<size_t>(end));
            std::memcpy(data_.data() + position_, copy.data(), copy.size());
            position_ = end;
            return count;
        }
        data_.resize(static_cast<size_t>(end));
    }
    // memmove, because without growth the source may overlap the target inside our own storage.
    std::memmove(data_.data() + position_, buffer, static_cast<size_t>(count));
    position_ = end;
    return count;
}

int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
    int64_t base = 0;
    switch (origin) {
    case TSeekOrigin::soBeginning: base = 0; break;
    case TSeekOrigin::soCurrent: base = position_; break;
    case TSeekOrigin::soEnd: base = GetSize(); break;
    }
    // A position before the start is kept at 0; one beyond the end is allowed (a write fills the gap).
    position_ = std::max<int64_t>(0, base + offset);
    return position_;
}

void TMemoryStream::SetSize(int64_t newSize) {
    data_.resize(static_cast<size_t>(std::max<int64_t>(0, newSize)));
    // Shrinking pulls the position back to the new end; growing leaves it where it was.
    if (position_ > newSize) {
        position_ = std::max<int64_t>(0, newSize);
    }
}

void TMemoryStream::Clear() {
    // Swapping with an empty array gives the storage back, whereas clear would keep the capacity.
    ByteArray().swap(data_);
    position_ = 0;
}

ByteArray TMemoryStream::TakeBytes() {
    ByteArray out;
    // The swap hands the bytes over without copying them and leaves the stream empty and reusable.
    out.swap(data_);
    position_ = 0;
    return out;
}

void TMemoryStream::LoadFromStream(TStream& source) {
    source.SetPosition(0);
    const int64_t size = source.GetSize();
    // Reading into a separate array first means that a failed read leaves the present contents and
    // position untouched.
    ByteArray bytes(static_cast<size_t>(size));
    if (size > 0) {
        source.ReadBuffer(bytes.data(), size);
    }
    data_.swap(bytes);
    position_ = 0;
}

void TMemoryStream::LoadFromFile(const String& fileName) {
    TFileStream file(fileName, TFileMode::fmOpenRead);
    LoadFromStream(file);
}

// Writes the whole contents whatever the current position is, and does not move it.
void TMemoryStream::SaveToStream(TStream& dest) {
    if (!data_.empty()) {
        dest.WriteBuffer(data_.data(), GetSize());
    }
}

void TMemoryStream::SaveToFile(const String& fileName) {
    TFileStream file(fileName, TFileMode::fmCreate);
    SaveToStream(file);
}

// ----- TFileStream ---------------------------------------------------------------------------------

TFileStream::TFileStream(const String& fileName, TFileMode mode, bool readAhead)
    : fileName_(fileName), readAhead_(readAhead) {
    const std::string path = detail::Utf16ToUtf8(fileName);
    int flags = O_CLOEXEC;
    switch (mode) {
    case TFileMode::fmOpenRead: flags |= O_RDONLY; break;
    case TFileMode::fmOpenWrite: flags |= O_WRONLY; break;
    case TFileMode::fmOpenReadWrite: flags |= O_RDWR; break;
    case TFileMode::fmCreate: flags |= O_RDWR | O_CREAT | O_TRUNC; break;
    }
    // The permission bits matter only when the file is created, and the process umask reduces
    // them.
    fd_ = ::open(path.c_str(), flags, 0666);
    if (fd_ < 0) {
        // errno is saved at once, since building the message may itself change it.
        const int err = errno;
        if (mode == TFileMode::fmCreate) {
            throw EFCreateError(u"Cannot create file \"" + fileName + u"\". " + ErrnoText(err));
        }
        throw EFOpenError(u"Cannot open file \"" + fileName + u"\". " + ErrnoText(err));
    }
}

TFileStream::~TFileStream() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

namespace {

constexpr size_t kReadAhead = 64 * 1024;

// Reads until count is reached, the file ends or an error occurs, and returns the number of bytes
// obtained. Calls interrupted by a signal are repeated.
int64_t PRead(int fd, void* buffer, int64_t count, int64_t offset) {
    auto* p = static_cast<uint8_t*>(buffer);
    int64_t done = 0;
    while (done < count) {
        const ssize_t n = ::pread(fd, p + done, static_cast<size_t>(std::min(count - done, kMaxChunk)),
                                  static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        done += n;
    }
    return done;
}

}  // namespace

// Serves what it can from the buffer, then either reads a large remainder directly or refills the
// buffer and loops. With read-ahead on, a 100-byte read at position 0 loads up to 65,536 bytes,
// and the next 100 bytes come from memory without a system call.
int64_t TFileStream::Read(void* buffer, int64_t count) {
    if (count <= 0) {
        return 0;
    }
    auto* out = static_cast<uint8_t*>(buffer);
    int64_t done = 0;
    while (done < count) {
        const int64_t bufferEnd = bufferStart_ + static_cast<int64_t>(buffer_.size());
        if (position_ >= bufferStart_ && position_ < bufferEnd) {
            const int64_t n = std::min(count - done, bufferEnd - position_);
            std::memcpy(out + done, buffer_.data() + (position_ - bufferStart_), static_cast<size_t>(n));
            done += n;
            position_ += n;
            continue;
        }
        const int64_t rest = count - done;
        if (!readAhead_ || rest >= static_cast<int64_t>(kReadAhead)) {
            const int64_t n = PRead(fd_, out + done, rest, position_);
            done += n;
            position_ += n;
            // PRead has already tried for the full remainder, so another round would gain nothing.
            break;
        }
        buffer_.resize(kReadAhead);
        const int64_t n = PRead(fd_, buffer_.data(), static_cast<int64_t>(kReadAhead), position_);
        // The buffer is cut to the bytes really read, because its size defines bufferEnd.
        buffer_.resize(static_cast<size_t>(n));
        bufferStart_ = position_;
        // Without this exit the loop would repeat forever at the end of the file.
        if (n == 0) {
            break;
        }
    }
    return done;
}

int64_t TFileStream::Write(const void* buffer, int64_t count) {
    if (count <= 0) {
        return 0;
    }
    buffer_.clear();  // the read-ahead may hold the bytes being replaced
    const auto* p = static_cast<const uint8_t*>(buffer);
    int64_t done = 0;
    while (done < count) {
        const ssize_t n = ::pwrite(fd_, p + done, static_cast<size_t>(std::min(count - done, kMaxChunk)),
                                   static_cast<off_t>(position_));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // A failure ends the loop with a short count; WriteBuffer then retries the rest and raises
        // EWriteError when a call moves nothing.
        if (n <= 0) {
            break;
        }
        done += n;
        position_ += n;
    }
    return done;
}

int64_t TFileStream::GetSize() {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) {
        throw EStreamError(u"Cannot read the size of file \"" + fileName_ + u"\". " + ErrnoText(errno));
    }
    return static_cast<int64_t>(st.st_size);
}

// Changes only position_, so the read-ahead stays usable if the target lies within it. A target
// beyond the end is accepted, but a negative one raises an error, where the memory stream stops at
// 0.
int64_t TFileStream::Seek(int64_t offset, TSeekOrigin origin) {
    int64_t base = 0;
    if (origin == TSeekOrigin::soCurrent) {
        base = position_;
    } else if (origin == TSeekOrigin::soEnd) {
        base = GetSize();
    }
    const int64_t target = base + offset;
    if (target < 0) {
        throw EStreamError(u"Cannot seek in file \"" + fileName_ + u"\". " + ErrnoText(EINVAL));
    }
    position_ = target;
    return position_;
}

void TFileStream::SetSize(int64_t newSize) {
    // Otherwise bytes cut off by the truncation could still be read from the buffer.
    buffer_.clear();
    if (::ftruncate(fd_, static_cast<off_t>(std::max<int64_t>(0, newSize))) != 0) {
        throw EWriteError(kStreamWriteError);
    }
    if (position_ > newSize) {
        position_ = std::max<int64_t>(0, newSize);
    }
}

// ----- whole files ---------------------------------------------------------------------------------

ByteArray ReadFileBytes(const String& fileName) {
    TMemoryStream m;
    m.LoadFromFile(fileName);
    return m.TakeBytes();
}

void WriteFileBytes(const String& fileName, const ByteArray& bytes) {
    // Opening with fmCreate already empties or creates the file, so an empty array leaves a file
    // of length zero.
    TFileStream file(fileName, TFileMode::fmCreate);
    if (!bytes.empty()) {
        file.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    }
}

}  // namespace vr
