// Steps of the built-in symmetric cipher worker: buffered updates, paddings and finalisation, sizes and progress,
// whole-buffer and stream messages.
#include "signing/crypto/builtin/builtin_cipher_engine.h"

#include <algorithm>
#include <cstring>

#include "signing/crypto/provider/crypto_errors.h"
#include "signing/foundation/core/streams.h"
#include "signing/foundation/text/string_utils.h"

namespace vr {

using SgCryptoProvBuiltInSym::EVrSymmetricCryptoError;
using Mode = TSgBuiltInSymmetricCryptoMode;
using Pad = TSgBuiltInSymmetricCipherPadding;
using Op = TSgBuiltInSymmetricCryptoOperation;

namespace {

// Cuts input of arbitrary length into whole cipher blocks and joins the results into complete
// messages. Encrypt and Decrypt, for buffers or streams, check sizes, initialise, feed pieces to
// Update and end with the matching Finalize method. Update keeps an incomplete input block in
// FTail and, when decrypting padded ECB or CBC, the newest plaintext block in FPadBytes; Finalize
// deals with what is left there. Authenticated decryption gathers its input in FTail until
// Finalize. In the buffer calls that produce data, a null output or a size of 0 asks for the
// needed size.
[[noreturn]] void Fail(int32_t code, const char16_t* message) { throw EVrSymmetricCryptoError(code, String(message)); }

// 65,536 is a multiple of the 8 and 16 byte block sizes, so a full piece leaves no part block
// behind. It also sets how often the buffer version of Encrypt reports progress.
constexpr int32_t kOneShotChunk = 0x10000;
// Serves as input piece and as output buffer size, so it has to stay a multiple of the block size.
// With 5 bytes waiting in FTail and 16-byte blocks, a full read gives 16,389 / 16 * 16 = 16,384
// bytes, which just fits.
constexpr int32_t kStreamChunk = 0x4000;

}  // namespace

// ----- Update ---------------------------------------------------------------------------------------
void TVrBuiltInSymmetricCrypto::Update(bool Encrypting, const uint8_t* In, int32_t InSize, uint8_t* Out,
                                       int32_t& OutSize) {
    // Empty input leaves the buffered bytes and the counters alone, and is not treated as a size
    // query.
    if (InSize <= 0) {
        OutSize = 0;
        return;
    }
    // These give out as many bytes as they take in, so they bypass the buffering in FTail.
    const bool streamLike = FStreamCipher || FMode == Mode::cmCTR || FMode == Mode::cmCFB8;
    const int32_t B = FBlockSize;
    const int32_t t = static_cast<int32_t>(FTail.size());
    int64_t needed;
    if (streamLike) {
        needed = InSize;
    } else if (IsAEAD() && (!Encrypting || FAssociatedData)) {
        // Associated data yields no output and authenticated decryption holds its output back, so
        // neither needs room.
        needed = 0;
    } else {
        if (B <= 0) {
            Fail(ERROR_CP_INVALID_MODE_OR_PADDING, SInvalidCipherMode);
        }
        // Counts the whole blocks available together with the waiting bytes: 40 new and 5 waiting
        // with 16-byte blocks give 45 / 16 * 16 = 32. The sum is made in 64 bits because a large
        // InSize plus the tail could overflow int32_t.
        needed = (int64_t(InSize) + t) / B * B;
    }
    // A size query returns before any state changes, so the same input can be passed again with a
    // buffer. A need of 0 is answered with 1, because a caller that passed 0 back would just start
    // another query.
    if (Out == nullptr || OutSize == 0) {
        OutSize = needed == 0 ? 1 : static_cast<int32_t>(needed);
        return;
    }
    if (OutSize < needed) {
        Fail(ERROR_CP_BUFFER_TOO_SMALL, SBufferTooSmall);
    }
    // Counted after the size checks, so a query or a refused call does not add the same bytes
    // twice.
    if (IsAEAD()) {
        if (FMode == Mode::cmGCM) {
            (FAssociatedData ? FGCMCtx.ASize : FGCMCtx.PSize) += uint64_t(InSize);
        } else {
            (FAssociatedData ? FAEADASize : FAEADPSize) += InSize;
        }
    }
    if (FStreamCipher) {
        if (Encrypting) {
            EncryptStreamBlock(In, Out, InSize);
        } else {
            DecryptStreamBlock(In, Out, InSize);
        }
        OutSize = InSize;
        return;
    }
    const TSgSymmetricCryptoProcessingFunction fn = Encrypting ? FInternalEncryptFunction : FInternalDecryptFunction;
    if (streamLike) {
        Process(fn, In, Out, InSize);
        OutSize = InSize;
        return;
    }
    if (IsAEAD() && !Encrypting) {
        // Authenticated decryption releases nothing before the tag is checked.
        FTail.insert(FTail.end(), In, In + InSize);
        OutSize = 0;
        return;
    }
    // Still less than one block in total, so the input just joins the waiting bytes.
    if (InSize + t < B) {
        FTail.insert(FTail.end(), In, In + InSize);
        OutSize = 0;
        return;
    }
    // Buffered bytes and held-back blocks shift the output against the input, so an input that
    // overlaps the output (decrypting in place) is read from a copy.
    ByteArray inCopy;
    if (Out < In + InSize && In < Out + OutSize) {
        inCopy.assign(In, In + InSize);
        In = inCopy.data();
    }
    const bool holdBack = !Encrypting && FPadding != Pad::cpNone && (FMode == Mode::cmECB || FMode == Mode::cmCBC);
    // Associated data still goes through Process, but it must not count as output.
    const bool writes = !(IsAEAD() && FAssociatedData);
    int32_t written = 0;
    auto run = [&](const uint8_t* src, int32_t n) {
        // Reached with 0 when the input holds no further whole block. With a held-back block, n -
        // B would otherwise turn negative.
        if (n <= 0) {
            return;
        }
        if (holdBack) {
            // The newest block stays back until more input or Finalize, so its padding can be removed.
            ByteArray plain(static_cast<std::size_t>(n));
            Process(fn, src, plain.data(), n);
            // The block held from the previous call precedes the new plaintext, so it goes out
            // first. With 16-byte blocks, a first call with 48 bytes writes 32 and keeps 16; a
            // second with 16 bytes writes the kept block and holds the new one.
            if (!FPadBytes.empty()) {
                std::memcpy(Out + written, FPadBytes.data(), B);
                written += B;
            }
            std::memcpy(Out + written, plain.data(), n - B);
            written += n - B;
            FPadBytes.assign(plain.end() - B, plain.end());
            ReleaseArray(plain, true);
        } else {
            Process(fn, src, Out + written, n);
            if (writes) {
                written += n;
            }
        }
    };
    int32_t consumed = 0;
    // The waiting block is completed first to keep the byte order. With 16-byte blocks, 5 bytes
    // waiting and 40 new, 11 go to the waiting block, 16 are run directly and 13 are left for
    // FTail.
    if (t > 0) {
        consumed = B - t;
        FTail.insert(FTail.end(), In, In + consumed);
        ByteArray block;
        block.swap(FTail);
        run(block.data(), B);
    }
    const int32_t whole = (InSize - consumed) / B * B;
    run(In + consumed, whole);
    // Leaves fewer than B bytes, which the next call relies on for B - t and AddPadding for its
    // free byte.
    FTail.assign(In + consumed + whole, In + InSize);
    OutSize = written;
}

void TVrBuiltInSymmetricCrypto::EncryptUpdate(const void* InBuffer, int32_t InSize, void* OutBuffer, int32_t& OutSize) {
    Update(true, static_cast<const uint8_t*>(InBuffer), InSize, static_cast<uint8_t*>(OutBuffer), OutSize);
}

void TVrBuiltInSymmetricCrypto::DecryptUpdate(const void* InBuffer, int32_t InSize, void* OutBuffer, int32_t& OutSize) {
    Update(false, static_cast<const uint8_t*>(InBuffer), InSize, static_cast<uint8_t*>(OutBuffer), OutSize);
}

// ----- Finalize -------------------------------------------------------------------------------------
void TVrBuiltInSymmetricCrypto::AddPadding(uint8_t* Block, int32_t Used) const {
    const int32_t B = FBlockSize;
    // At least one byte has to be free to carry the padding count.
    if (Used >= B) {
        Fail(ERROR_CP_BUFFER_TOO_SMALL, SBufferTooSmall);
    }
    if (FPadding == Pad::cpPKCS5) {
        // The added bytes hold their own number: 5 data bytes in a block of 8 get three bytes of
        // value 3, and an empty block becomes eight bytes of value 8.
        std::memset(Block + Used, B - Used, B - Used);
    } else {
        // The last byte counts the data bytes of the block.
        std::memset(Block + Used, 0, B - Used);
        Block[B - 1] = uint8_t(Used);
    }
}

void TVrBuiltInSymmetricCrypto::FinalizeEncryption(void* OutBuffer, int32_t& OutSize) {
    uint8_t* out = static_cast<uint8_t*>(OutBuffer);
    // Update has already given out the complete result in these cases, so there is no last block
    // to write.
    if (FStreamCipher || FMode == Mode::cmCTR || FMode == Mode::cmCFB8) {
        if (!FStreamCipher) {
            FTail.clear();
        }
        OutSize = 0;
        return;
    }
    if (FMode == Mode::cmGCM) {
        FinalizeEncryptionGCM(out, OutSize);
        return;
    }
    if (FMode == Mode::cmCCM) {
        FinalizeEncryptionCCM(out, OutSize);
        return;
    }
    if (FPadding == Pad::cpNone) {
        // Without padding a part block cannot be completed, so leftover input is an error.
        if (!FTail.empty()) {
            Fail(ERROR_CP_INVALID_MODE_OR_PADDING, SInvalidPadding);
        }
        OutSize = 0;
        FOperation = Op::coNone;
        return;
    }
    if (FPadding != Pad::cpPKCS5 && FPadding != Pad::cpANSIX923) {
        Fail(ERROR_CP_INVALID_MODE_OR_PADDING, SUnrecognizedPaddingMode);
    }
    // The answer is one block whatever FTail holds, since a message that ends on a block boundary
    // still gains a whole block of padding.
    if (out == nullptr || OutSize == 0) {
        OutSize = FBlockSize;
        return;
    }
    ByteArray block(static_cast<std::size_t>(FBlockSize));
    const int32_t t = static_cast<int32_t>(FTail.size());
    if (t > 0) {
        std::memcpy(block.data(), FTail.data(), std::min(t, FBlockSize));
    }
    AddPadding(block.data(), t);
    // FTail has to be emptied before EncryptUpdate, which would otherwise put the old tail in
    // front of the padded block and encrypt those bytes twice.
    ReleaseArray(FTail, true);
    EncryptUpdate(block.data(), FBlockSize, out, OutSize);
    ReleaseArray(block, true);
    FOperation = Op::coNone;
}

void TVrBuiltInSymmetricCrypto::FinalizeDecryption(void* OutBuffer, int32_t& OutSize) {
    uint8_t* out = static_cast<uint8_t*>(OutBuffer);
    if (FStreamCipher || FMode == Mode::cmCTR || FMode == Mode::cmCFB8) {
        if (!FStreamCipher) {
            FTail.clear();
        }
        OutSize = 0;
        return;
    }
    if (FMode == Mode::cmGCM) {
        FinalizeDecryptionGCM(out, OutSize);
        return;
    }
    if (FMode == Mode::cmCCM) {
        FinalizeDecryptionCCM(out, OutSize);
        return;
    }
    // Ciphertext in these modes comes in whole blocks, so leftover bytes mean that it was cut
    // short or damaged.
    if (!FTail.empty()) {
        Fail(ERROR_CP_INVALID_MODE_OR_PADDING, SInvalidPadding);
    }
    if (FPadding == Pad::cpNone) {
        OutSize = 0;
        FOperation = Op::coNone;
        return;
    }
    if (FPadding != Pad::cpPKCS5 && FPadding != Pad::cpANSIX923) {
        Fail(ERROR_CP_INVALID_MODE_OR_PADDING, SUnrecognizedPaddingMode);
    }
    // No block was held back, so there is no padding to check and the result is empty instead of
    // an error.
    if (FPadBytes.empty()) {
        OutSize = 0;
        FOperation = Op::coNone;
        return;
    }
    // Every padding byte is checked, without branching on the secret bytes, so a wrong key or a damaged
    // block is reported instead of returning bytes that merely end in a plausible value.
    const int32_t B = FBlockSize;
    const uint8_t last = FPadBytes[B - 1];
    int32_t count;
    uint32_t bad = 0;
    if (FPadding == Pad::cpPKCS5) {
        // With B = 8 and last = 3, count is 5 and bytes 5 and 6 must also be 3. A last above B
        // makes count negative, but bad is then set and Fail runs before count is used.
        count = B - last;
        bad |= uint32_t(last == 0) | uint32_t(last > B);
        for (int32_t i = 0; i < B - 1; ++i) {
            const uint32_t inPad = uint32_t(i >= B - int32_t(last));
            bad |= inPad & uint32_t(FPadBytes[i] != last);
        }
    } else {
        // Mirrors AddPadding: last gives the number of data bytes, from 0 to B - 1, and the bytes
        // between the data and last must be zero.
        count = last;
        bad |= uint32_t(last >= B);
        for (int32_t i = 0; i < B - 1; ++i) {
            const uint32_t inPad = uint32_t(i >= int32_t(last));
            bad |= inPad & uint32_t(FPadBytes[i] != 0);
        }
    }
    if (bad != 0) {
        Fail(ERROR_CP_INVALID_MODE_OR_PADDING, SInvalidPadding);
    }
    // FPadBytes is kept on a query, and also when the buffer below is too small, so the call can
    // be repeated with enough room.
    if (out == nullptr || OutSize == 0) {
        OutSize = count == 0 ? 1 : count;
        return;
    }
    if (OutSize < count) {
        Fail(ERROR_CP_BUFFER_TOO_SMALL, SBufferTooSmall);
    }
    std::memcpy(out, FPadBytes.data(), count);
    OutSize = count;
    ReleaseArray(FPadBytes, true);
    FOperation = Op::coNone;
}

// ----- sizes and progress ---------------------------------------------------------------------------
int64_t TVrBuiltInSymmetricCrypto::EstimatedOutputSize(int64_t InSize, bool Encrypting) {
    if (FStreamCipher || FMode == Mode::cmCTR || FMode == Mode::cmCFB8) {
        return InSize;
    }
    if (FPadding != Pad::cpNone && FPadding != Pad::cpPKCS5 && FPadding != Pad::cpANSIX923) {
        Fail(ERROR_CP_INVALID_MODE_OR_PADDING, SUnrecognizedPaddingMode);
    }
    if (Encrypting && FPadding != Pad::cpNone && FBlockSize > 0) {
        // Padding adds between 1 and FBlockSize bytes: with 16-byte blocks, 20 bytes become 32,
        // and 16 bytes also become 32.
        return InSize + FBlockSize - InSize % FBlockSize;
    }
    // For padded decryption this is an upper limit, since removing the padding shortens the
    // result.
    return InSize;
}

// Returns false when the handler asked to cancel; without a handler the work goes on.
bool TVrBuiltInSymmetricCrypto::DoProgress(int64_t Total, int64_t Current) {
    bool cancel = false;
    if (FOnProgress) {
        FOnProgress(this, Total, Current, cancel);
    }
    return !cancel;
}

// ----- whole messages -------------------------------------------------------------------------------
void TVrBuiltInSymmetricCrypto::Encrypt(const void* InBuffer, int32_t InSize, void* OutBuffer, int32_t& OutSize) {
    const uint8_t* in = static_cast<const uint8_t*>(InBuffer);
    uint8_t* out = static_cast<uint8_t*>(OutBuffer);
    const bool blockMode = !FStreamCipher && (FMode == Mode::cmECB || FMode == Mode::cmCBC);
    // Checked before any output is written. FinalizeEncryption would find the same problem, but
    // after the whole blocks had already gone out.
    if (blockMode && FPadding == Pad::cpNone && FBlockSize > 0 && InSize % FBlockSize != 0) {
        Fail(ERROR_CP_INVALID_MODE_OR_PADDING, SInvalidPadding);
    }
    const int64_t needed = EstimatedOutputSize(InSize, true);
    if (out == nullptr || OutSize == 0) {
        OutSize = needed == 0 ? 1 : static_cast<int32_t>(needed);
        return;
    }
    if (OutSize < needed) {
        Fail(ERROR_CP_BUFFER_TOO_SMALL, SBufferTooSmall);
    }
    // Comes after the query and the size checks, so asking for a size does not restart the worker.
    InitializeEncryption();
    int32_t written = 0, consumed = 0;
    while (consumed < InSize) {
        const int32_t chunk = std::min(kOneShotChunk, InSize - consumed);
        // Goes in as the free space and comes back as the number of bytes written.
        int32_t room = OutSize - written;
        EncryptUpdate(in + consumed, chunk, out + written, room);
        written += room;
        consumed += chunk;
        if (!DoProgress(InSize, consumed)) {
            Fail(ERROR_CP_INTERRUPTED, SInterruptedByUser);
        }
    }
    int32_t room = OutSize - written;
    if (room == 0 && IsAEAD()) {
        // A room of 0 would turn Finalize into a size query and the tag would be counted but not written.
        Fail(ERROR_CP_BUFFER_TOO_SMALL, SBufferTooSmall);
    }
    FinalizeEncryption(out + written, room);
    OutSize = written + room;
}

void TVrBuiltInSymmetricCrypto::Decrypt(const void* InBuffer, int32_t InSize, void* OutBuffer, int32_t& OutSize) {
    uint8_t* out = static_cast<uint8_t*>(OutBuffer);
    const bool blockMode = !FStreamCipher && (FMode == Mode::cmECB || FMode == Mode::cmCBC);
    if (blockMode && FBlockSize > 0 && InSize % FBlockSize != 0) {
        Fail(ERROR_CP_INVALID_INPUT_BLOCK_SIZE, SInvalidInputBlockSize);
    }
    const int64_t needed = EstimatedOutputSize(InSize, false);
    if (out == nullptr || OutSize == 0) {
        OutSize = needed == 0 ? 1 : static_cast<int32_t>(needed);
        return;
    }
    if (OutSize < needed) {
        Fail(ERROR_CP_BUFFER_TOO_SMALL, SBufferTooSmall);
    }
    InitializeDecryption();
    int32_t room = OutSize;
    DecryptUpdate(InBuffer, InSize, out, room);
    const int32_t written = room;
    // The rest is enough for a held-back block: with 32 bytes in and out and 16-byte blocks,
    // padded decryption writes 16 in DecryptUpdate and has 16 left here.
    room = OutSize - written;
    FinalizeDecryption(out + written, room);
    // A failed tag check is passed on as -1.
    OutSize = room < 0 ? -1 : written + room;
}

void TVrBuiltInSymmetricCrypto::Encrypt(TStream& InStream, TStream& OutStream) {
    int64_t count = InStream.Size() - InStream.Position();
    const bool blockMode = !FStreamCipher && (FMode == Mode::cmECB || FMode == Mode::cmCBC);
    if (blockMode && FPadding == Pad::cpNone && FBlockSize > 0 && count % FBlockSize != 0) {
        Fail(ERROR_CP_INVALID_MODE_OR_PADDING, SInvalidPadding);
    }
    InitializeEncryption();
    ByteArray inBuf(kStreamChunk), outBuf(kStreamChunk);
    while (count > 0) {
        const int32_t got = static_cast<int32_t>(InStream.Read(inBuf.data(), std::min<int64_t>(kStreamChunk, count)));
        // A short read is fine, as the loop counts by got. A read that returns nothing ends the
        // loop early, and finalisation works on what has arrived.
        if (got <= 0) {
            break;
        }
        int32_t room = kStreamChunk;
        EncryptUpdate(inBuf.data(), got, outBuf.data(), room);
        OutStream.WriteBuffer(outBuf.data(), room);
        count -= got;
    }
    int32_t room = kStreamChunk;
    FinalizeEncryption(outBuf.data(), room);
    if (room > 0) {
        OutStream.WriteBuffer(outBuf.data(), room);
    }
}

void TVrBuiltInSymmetricCrypto::Decrypt(TStream& InStream, TStream& OutStream, int64_t InCount) {
    const int64_t left = InStream.Size() - InStream.Position();
    // An InCount of 0 means the rest of the stream, and a larger count is cut down to what is
    // there.
    int64_t count = InCount == 0 ? left : std::min(InCount, left);
    const bool blockMode = !FStreamCipher && (FMode == Mode::cmECB || FMode == Mode::cmCBC);
    if (blockMode && FBlockSize > 0 && count % FBlockSize != 0) {
        Fail(ERROR_CP_INVALID_MODE_OR_PADDING, SInvalidPadding);
    }
    InitializeDecryption();
    // Reported before the first read, so the handler can cancel before output is written.
    if (!DoProgress(count, 0)) {
        Fail(ERROR_CP_INTERRUPTED, SInterruptedByUser);
    }
    // Authenticated modes release everything at Finalize, so their output buffer grows to the message.
    ByteArray inBuf(kStreamChunk), outBuf(kStreamChunk);
    int64_t read = 0;
    while (count > 0) {
        const int32_t got = static_cast<int32_t>(InStream.Read(inBuf.data(), std::min<int64_t>(kStreamChunk, count)));
        if (got <= 0) {
            break;
        }
        int32_t room = kStreamChunk;
        DecryptUpdate(inBuf.data(), got, outBuf.data(), room);
        OutStream.WriteBuffer(outBuf.data(), room);
        count -= got;
        read += got;
        // The total stays constant, because got moves from count to read on each pass.
        if (!DoProgress(read + count, read)) {
            Fail(ERROR_CP_INTERRUPTED, SInterruptedByUser);
        }
    }
    if (IsAEAD() && static_cast<int64_t>(FTail.size()) > kStreamChunk) {
        outBuf.resize(FTail.size());
    }
    int32_t room = static_cast<int32_t>(outBuf.size());
    FinalizeDecryption(outBuf.data(), room);
    if (room < 0) {
        // A stream has no -1 result to carry a failed tag check, so it is raised.
        Fail(ERROR_CP_UNSUPPORTED_OPERATION, SDecryptionFailed);
    }
    if (room > 0) {
        OutStream.WriteBuffer(outBuf.data(), room);
    }
    // Uses read as the total, so the last report is complete even if the stream ended early. A
    // cancel here still throws, although the output has already been written.
    if (!DoProgress(read, read)) {
        Fail(ERROR_CP_INTERRUPTED, SInterruptedByUser);
    }
}

}  // namespace vr
