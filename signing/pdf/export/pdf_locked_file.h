// The PDF file of an in-place signature: opened and locked exclusively, read through its descriptor,
// with the update kept aside until it is committed. Committing writes only the bytes past the original
// end (truncating back on failure), or, when the document was rewritten whole, renames a durable file
// written beside it over the original. Any failure leaves the original byte-identical.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <memory>
#include <string>

#include "signing/pdf/document/pdf_document.h"

namespace vr {

// A read or write of the document or its scratch files that failed, and a folder that refuses the file
// a full rewrite needs.
inline constexpr int32_t kPDFFileErrorCode = kPDFErrorBase + 0x400;
inline constexpr int32_t kPDFFolderNotWritableCode = kPDFErrorBase + 0x403;

class EVrPDFFileError : public EVrPDFError {
public:
    using EVrPDFError::EVrPDFError;
};

// The temporary stream of the document: the original's bytes read through the descriptor, then the
// appended update in memory. A write into the original's bytes (a full rewrite) moves everything into
// a file beside the original, which the stream then works on. A full rewrite written into the locked
// file's scratch stream (CreateScratchStream) becomes that file as it is, without a copy.
class TVrPdfUpdateStream : public TStream, public TVrPDFRewriteTarget {
public:
    // A rewrite moves into a scratch file in dir, unnamed where the file system allows (else named
    // from siblingTemplate).
    TVrPdfUpdateStream(int fd, int64_t baseSize, std::string dir, std::string siblingTemplate);
    ~TVrPdfUpdateStream() override;

    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t GetSize() override;
    void SetSize(int64_t newSize) override;
    bool TakeRewrite(TStream& rewritten, int64_t size) override;

    bool Spilled() const { return spillFd_ >= 0; }
    int SpillFd() const { return spillFd_; }
    // Empty while the scratch file has no name.
    const std::string& SpillPath() const { return spillPath_; }
    // The file beside the original now is the original: it is no longer removed on destruction.
    void KeepSpill() { keepSpill_ = true; }
    int64_t BaseSize() const { return baseSize_; }
    const ByteArray& Tail() const { return tail_; }

    // Brings every byte of the content into the file beside the original.
    void Complete();

private:
    void Spill();
    void Materialize(int64_t upTo);
    int64_t ReadBase(uint8_t* out, int64_t count, int64_t at);

    int fd_;
    int64_t baseSize_;
    std::string dir_;
    std::string template_;
    ByteArray tail_;
    int64_t position_ = 0;
    int spillFd_ = -1;
    std::string spillPath_;
    int64_t spillSize_ = 0;
    int64_t watermark_ = 0;
    bool keepSpill_ = false;
    ByteArray cache_;
    int64_t cacheStart_ = 0;
    int64_t cacheLen_ = 0;
};

// Keeps SIGXFSZ from ending the process while it lives (this thread): a write past the file size
// limit then fails with EFBIG, and the clean-up after it runs. A signal our writes raised is dropped
// when the outermost block ends.
class TVrFileSizeSignalBlock {
public:
    TVrFileSizeSignalBlock();
    ~TVrFileSizeSignalBlock();
    TVrFileSizeSignalBlock(const TVrFileSizeSignalBlock&) = delete;
    TVrFileSizeSignalBlock& operator=(const TVrFileSizeSignalBlock&) = delete;

private:
    sigset_t old_;
    bool active_ = false;
};

class TVrLockedPdfFile : public TVrPDFCommitTarget {
public:
    // Opens and locks the file; EFOpenError "Cannot open file "…". <reason>" when it is missing, not
    // writable or locked elsewhere.
    explicit TVrLockedPdfFile(const std::string& path);
    ~TVrLockedPdfFile() override;

    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t GetSize() override { return size_; }
    void SetSize(int64_t newSize) override;

    void CommitFrom(TStream& temporary) override;
    bool TemporaryMirrorsSource(TStream& temporary) override { return &temporary == update_ && position_ == 0; }
    // The temporary stream for the document (owned by the caller, normally the document).
    TVrPdfUpdateStream* CreateUpdateStream();
    // Scratch room for a full rewrite, in the same folder and invisible (owned by the caller).
    TStream* CreateScratchStream();

private:
    std::string path_;
    int fd_ = -1;
    int64_t size_ = 0;
    int64_t position_ = 0;
    dev_t dev_ = 0;
    ino_t ino_ = 0;
    mode_t mode_ = 0;
    TVrPdfUpdateStream* update_ = nullptr;
};

}  // namespace vr
