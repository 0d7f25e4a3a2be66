// The RC4-based generator and the process-wide instance behind the Sg* functions.
#include "signing/foundation/bigint/random.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "signing/foundation/asn1/asn1_time.h"
#include "signing/foundation/core/globals.h"
#include "signing/foundation/bigint/lint_internal.h"
#include "signing/foundation/asn1/local_time.h"
#include "signing/foundation/hash/sha2.h"
#include "signing/foundation/text/unicode.h"

namespace vr {

namespace {

// 256 key bytes from a seed: each seed byte b gives b, b>>1, b>>2, b>>3, cycling over the seed.
void KeyBytes(const uint8_t* seed, uint32_t count, uint8_t (&k)[256]) {
    // 256 key bytes take four from each seed byte, so at most the first 64 seed bytes have an
    // effect. Example: 0x80 gives 80, 40, 20, 10. A count of 0 gives an all-zero key and avoids
    // the modulo by 0.
    for (uint32_t i = 0; i < 256; ++i) {
        const uint8_t b = count == 0 ? 0 : seed[(i / 4) % count];
        k[i] = static_cast<uint8_t>(b >> (i % 4));
    }
}

// Not owned: the clock object must stay alive while it is set.
std::atomic<const TVrRandomClock*> gTestClock{nullptr};

double LocalDateTimeNow() {
    const TVrRandomClock* c = gTestClock.load(std::memory_order_acquire);
    // Each function pointer may be null on its own; the real clock then serves for that reading.
    return c && c->Now ? c->Now() : Now();
}

uint32_t TickCount() {
    const TVrRandomClock* c = gTestClock.load(std::memory_order_acquire);
    return c && c->TickCount ? c->TickCount() : GetTickCount();
}

// Bytes from the kernel's random source; false if none could be read.
bool SystemRandom(void* buffer, std::size_t count) {
    uint8_t* p = static_cast<uint8_t*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        // getrandom may return fewer bytes than asked, so the loop continues at p + done; an
        // interrupting signal only repeats the call.
        const ssize_t n = ::getrandom(p + done, count - done, 0);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            break;
        }
    }
    if (done == count) {
        return true;
    }
    // Fallback when getrandom stopped early. It fills just the remainder, since done carries over.
    const int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    while (done < count) {
        const ssize_t n = ::read(fd, p + done, count - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            break;
        }
    }
    ::close(fd);
    return done == count;
}

// The critical section of the process-wide generator, registered as a global object beside it.
class RandomLock : public TObject {
public:
    // Recursive because SgRndGenerateLInt holds it while calling SgRndGenerate, which locks it
    // again on the same thread.
    std::recursive_mutex mutex;
};

// Both pointers are replaced only by CreateLocked and DestroyLocked, which run under the global
// lock.
std::atomic<TVrRandom*> gRandom{nullptr};
std::atomic<RandomLock*> gLock{nullptr};
// Set once the generator is fully seeded; the first callers wait on the global lock until then.
std::atomic<bool> gReady{false};

// The fixed text of the first seeding (14 characters) and the fill byte of its 20-byte block.
constexpr char16_t kSeedText[] = u"Talvoran-RNG-1";
// 14 characters plus the terminating zero.
static_assert(sizeof(kSeedText) / sizeof(char16_t) == 15);
constexpr uint8_t kSeedFill = 0x5A;

// Helpers that assume the generator exists and its lock is held.
void MixLocked(const void* buffer, uint32_t count) { gRandom.load(std::memory_order_acquire)->Seed(buffer, count); }

// Sixteen rounds, each hashing the previous 20-byte block followed by 1024 copies of a
// clock-and-text record, then mixing the first 20 digest bytes into the generator. The block
// chains the rounds, so each depends on all earlier readings.
void SeedTextLocked(const String& seed) {
    uint8_t block[20];
    std::memset(block, kSeedFill, sizeof(block));
    ByteArray text;
    ConvertUTF16toUTF8(seed, text, true, false);
    // 4 bytes of tick count, 8 of date-time and 2 folded bytes make 14, followed by the text.
    ByteArray update(14 + text.size());
    for (int round = 0; round < 16; ++round) {
        const uint32_t t = TickCount();
        const double now = LocalDateTimeNow();
        // For t = 0x12345678, t1 is 0x12 ^ 0x78 = 0x6A and t2 is 0x34 ^ 0x56 = 0x62.
        const uint8_t t1 = static_cast<uint8_t>((t >> 24) ^ (t & 0xFF));
        const uint8_t t2 = static_cast<uint8_t>(((t >> 16) ^ (t >> 8)) & 0xFF);
        // One update: T (4 bytes, least significant first), the date-time (8 bytes), the two bytes, the
        // text.
        for (int i = 0; i < 4; ++i) {
            update[static_cast<std::size_t>(i)] = static_cast<uint8_t>(t >> (8 * i));
        }
        std::memcpy(update.data() + 4, &now, 8);
        update[12] = t1;
        update[13] = t2;
        // An empty text may have a null data pointer, which memcpy must not be given.
        if (!text.empty()) {
            std::memcpy(update.data() + 14, text.data(), text.size());
        }
        TSHA256Context ctx;
        InitializeSHA256(ctx);
        HashSHA256(ctx, block, sizeof(block));
        for (int i = 0; i < 1024; ++i) {
            HashSHA256(ctx, update.data(), update.size());
        }
        const TMessageDigest256 digest = FinalizeSHA256(ctx);
        std::memcpy(block, SHA2DigestBytes(digest), sizeof(block));
        MixLocked(block, sizeof(block));
    }
    // The last block was seed material, so it does not stay on the stack.
    lintk::SecureWipe(block, sizeof(block));
}

void SeedTimeLocked() {
    uint8_t block[48];
    const uint32_t t = TickCount();
    const double now = LocalDateTimeNow();
    // One reading repeated four times: 4 * (4 + 8) = 48 bytes, within the 64 that KeyBytes uses.
    for (int copy = 0; copy < 4; ++copy) {
        std::memcpy(block + 12 * copy, &t, 4);
        std::memcpy(block + 12 * copy + 4, &now, 8);
    }
    MixLocked(block, sizeof(block));
}

// The caller holds the global lock. gReady falls first, so new callers go to the slow path, and
// the pointers are cleared before the objects are deleted. Does nothing when no generator exists.
void DestroyLocked() {
    gReady.store(false, std::memory_order_release);
    TVrRandom* r = gRandom.exchange(nullptr, std::memory_order_acq_rel);
    RandomLock* l = gLock.exchange(nullptr, std::memory_order_acq_rel);
    if (l) {
        // Unregistered before the delete, so the registration does not outlive the object.
        UnregisterGlobalObject(l);
        delete l;
    }
    if (r) {
        UnregisterGlobalObject(r);
        delete r;
    }
}

// A new clock-seeded generator, with 32 bytes of the system's random source mixed in: the clock alone
// is guessable (signatures carry their signing time).
void CreateLocked() {
    // Replaces an existing generator. gReady stays false on return; the caller sets it when its
    // own seeding is finished.
    DestroyLocked();
    auto* lock = new RandomLock;
    RegisterGlobalObject(lock);
    gLock.store(lock, std::memory_order_release);
    auto* r = new TVrRandom;
    uint8_t entropy[32];
    // Seed mixes into the permutation the constructor keyed from the clock; it does not replace
    // it.
    if (SystemRandom(entropy, sizeof(entropy))) {
        r->Seed(entropy, sizeof(entropy));
    }
    lintk::SecureWipe(entropy, sizeof(entropy));
    RegisterGlobalObject(r);
    gRandom.store(r, std::memory_order_release);
}

// Holds the process-wide generator's critical section for one call.
class Locked {
public:
    // Requires an existing lock object, hence the SgRndInitOnDemand call before each use outside
    // SgRndInit.
    Locked() : lock_(gLock.load(std::memory_order_acquire)->mutex) {}

private:
    std::lock_guard<std::recursive_mutex> lock_;
};

}  // namespace

// ----- TVrRandom -------------------------------------------------------------------------------------

TVrRandom::TVrRandom() { TVrRandom::Init(); }

// A virtual call in a constructor would not reach a derived override; the qualified name makes
// that plain.
TVrRandom::TVrRandom(uint32_t TimeSeed) { TVrRandom::Init(TimeSeed); }

// The permutation determines the keystream, so it is cleared before the memory is released.
TVrRandom::~TVrRandom() { lintk::SecureWipe(S.data(), S.size()); }

void TVrRandom::Init() {
    const double now = LocalDateTimeNow();
    Randomize(&now, sizeof(now));
}

void TVrRandom::Init(uint32_t TimeSeed) {
    // Split by shifts, so the order does not depend on the host: 0x01020304 gives 04 03 02 01.
    const uint8_t seed[4] = {static_cast<uint8_t>(TimeSeed), static_cast<uint8_t>(TimeSeed >> 8),
                             static_cast<uint8_t>(TimeSeed >> 16), static_cast<uint8_t>(TimeSeed >> 24)};
    Randomize(seed, sizeof(seed));
}

void TVrRandom::Randomize(const ByteArray& Seed) { Randomize(Seed.data(), static_cast<uint32_t>(Seed.size())); }

// RC4 key setup from the identity permutation, discarding any earlier state. A null Buffer counts
// as an empty seed.
void TVrRandom::Randomize(const void* Buffer, uint32_t Count) {
    S.resize(256);
    for (int i = 0; i < 256; ++i) {
        S[static_cast<std::size_t>(i)] = static_cast<uint8_t>(i);
    }
    uint8_t k[256];
    KeyBytes(static_cast<const uint8_t*>(Buffer), Buffer ? Count : 0, k);
    int j = 0;
    for (int i = 0; i < 256; ++i) {
        // Example: with a first key byte of 5, step 0 gives j = 0 + 0 + 5 and swaps S[0] with
        // S[5].
        j = (j + S[static_cast<std::size_t>(i)] + k[i]) & 0xFF;
        std::swap(S[static_cast<std::size_t>(i)], S[static_cast<std::size_t>(j)]);
    }
    lintk::SecureWipe(k, sizeof(k));
    CI = 0;
    CJ = 0;
}

// Unlike Randomize, an empty seed changes nothing, and the swaps start from the current
// permutation, so earlier seeding still counts. The stream positions go back to 0.
void TVrRandom::Seed(const void* Buffer, uint32_t Count) {
    if (Count == 0 || !Buffer) {
        return;
    }
    // Without a full permutation there is nothing to mix into, so the seed starts one.
    if (S.size() != 256) {
        Randomize(Buffer, Count);
        return;
    }
    uint8_t k[256];
    KeyBytes(static_cast<const uint8_t*>(Buffer), Count, k);
    int j = 0;
    for (int i = 0; i < 256; ++i) {
        j = (j + S[static_cast<std::size_t>(i)] + k[i]) & 0xFF;
        std::swap(S[static_cast<std::size_t>(i)], S[static_cast<std::size_t>(j)]);
    }
    lintk::SecureWipe(k, sizeof(k));
    CI = 0;
    CJ = 0;
}

// RC4 output. CI and CJ are kept between calls, so requests for 10 and then 6 bytes give the same
// stream as one for 16. There is no lock: an instance shared by threads needs one from its owner.
void TVrRandom::Generate(void* Buffer, uint32_t Count) {
    uint8_t* out = static_cast<uint8_t*>(Buffer);
    uint8_t* s = S.data();
    uint32_t i = static_cast<uint32_t>(CI) & 0xFF;
    uint32_t j = static_cast<uint32_t>(CJ) & 0xFF;
    for (uint32_t n = 0; n < Count; ++n) {
        i = (i + 1) & 0xFF;
        j = (j + s[i]) & 0xFF;
        std::swap(s[i], s[j]);
        out[n] = s[(s[i] + s[j]) & 0xFF];
    }
    CI = static_cast<int32_t>(i);
    CJ = static_cast<int32_t>(j);
}

ByteArray TVrRandom::Generate(uint32_t Count) {
    ByteArray out(Count);
    Generate(out.data(), Count);
    return out;
}

// ----- the process-wide generator --------------------------------------------------------------------

void SgRndCreate() {
    GlobalLockGuard guard;
    CreateLocked();
    // Set after creation alone; SgRndInit adds the text and timer seeding before it does this.
    gReady.store(true, std::memory_order_release);
}

void SgRndDestroy() {
    GlobalLockGuard guard;
    DestroyLocked();
}

void SgRndInit() {
    GlobalLockGuard guard;
    CreateLocked();
    {
        // The inner scope releases the generator's lock before the generator is announced as
        // ready.
        Locked lock;
        SeedTextLocked(kSeedText);
        SeedTimeLocked();
    }
    gReady.store(true, std::memory_order_release);
}

// Double-checked: the usual call costs one atomic load. The second check keeps a thread that
// waited on the global lock from replacing the generator just made. SgRndInit takes the global
// lock again, so that lock must allow nesting.
void SgRndInitOnDemand() {
    if (gReady.load(std::memory_order_acquire)) {
        return;
    }
    GlobalLockGuard guard;
    if (!gReady.load(std::memory_order_acquire)) {
        SgRndInit();
    }
}

void SgRndGenerate(void* Buffer, uint32_t Count) {
    // Comes before the Count test, so even an empty request creates the generator.
    SgRndInitOnDemand();
    if (Count == 0) {
        return;
    }
    Locked lock;
    gRandom.load(std::memory_order_acquire)->Generate(Buffer, Count);
}

uint32_t SgRndGenerate(uint32_t Max) {
    uint8_t b[4];
    SgRndGenerate(b, 4);
    const uint32_t v = uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
    // Max = 0 stands for the full 32-bit range; otherwise the result is 0 .. Max-1. Bytes 01 02 00
    // 00 give 513, and with Max = 10 the result is 3.
    return Max == 0 ? v : v % Max;
}

void SgRndGenerateLInt(PLInt A, int32_t Bytes) {
    Bytes = std::max(Bytes, 0);
    // One word more than the full ones, for the partial top word. For 10 bytes: words = 3, two
    // full words and a top word of 2 bytes. For 8 bytes: words = 3, the third is written as 0 and
    // Length is 2.
    const int32_t words = Bytes / 4 + 1;
    if (words > kLIntMaxWords) {
        throw EVrMathException(kMathNumberTooLarge);
    }
    SgRndInitOnDemand();
    // Held for the whole number, so other threads' requests do not cut into its bytes.
    Locked lock;
    auto nextWord = [](int bytes) {
        uint32_t w = 0;
        for (int b = 0; b < bytes; ++b) {
            // Each call draws four keystream bytes and keeps the first, so a full word uses 16.
            w |= SgRndGenerate(256u) << (8 * b);
        }
        return w;
    };
    const int old = std::clamp(A->Length, 0, kLIntMaxWords);
    for (int32_t i = 0; i < words - 1; ++i) {
        A->Digits[i] = nextWord(4);
    }
    A->Digits[words - 1] = nextWord(Bytes % 4);
    const int32_t length = Bytes % 4 == 0 ? words - 1 : words;
    // Clears digits left from a longer earlier value, up to its clamped old length.
    for (int32_t i = length; i < std::max(old, words); ++i) {
        A->Digits[i] = 0;
    }
    A->Length = length;
}

void SgRndSeed(const String& Seed) {
    SgRndInitOnDemand();
    Locked lock;
    SeedTextLocked(Seed);
}

void SgRndSeed(const void* Buffer, uint32_t Count) {
    SgRndInitOnDemand();
    Locked lock;
    MixLocked(Buffer, Count);
}

void SgRndSeedTime() {
    SgRndInitOnDemand();
    Locked lock;
    SeedTimeLocked();
}

void SgRndSetClockForTesting(const TVrRandomClock* Clock) { gTestClock.store(Clock, std::memory_order_release); }

uint32_t SgRndTimeSeed() {
    struct timeval tv {};
    if (::gettimeofday(&tv, nullptr) == 0) {
        // Computed in 64 bits, then cut to 32, so the value wraps about every 4295 seconds.
        return static_cast<uint32_t>(static_cast<uint64_t>(tv.tv_sec) * 1000000u + static_cast<uint64_t>(tv.tv_usec));
    }
    uint32_t v = 0;
    SystemRandom(&v, sizeof(v));
    return v;
}

}  // namespace vr
