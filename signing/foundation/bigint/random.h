// The random-number generator of the signing libraries: an RC4 permutation that seed material is mixed
// into. One process-wide instance serves the Sg* functions below (any thread may call them: each call
// holds the generator's lock for its whole duration); components that want a private stream create
// their own TVrRandom, which has no lock of its own.
#pragma once

#include <cstdint>

#include "signing/foundation/core/bytes.h"
#include "signing/foundation/bigint/lint.h"
#include "signing/foundation/core/object.h"

namespace vr {

class TVrRandom : public TObject {
public:
    // Seeded from the current local date-time (its 8 bytes as a day count since 1899-12-30).
    TVrRandom();
    // Seeded from the 4 bytes of TimeSeed, least significant first: equal seeds give equal streams.
    explicit TVrRandom(uint32_t TimeSeed);
    ~TVrRandom() override;

    virtual void Init();
    virtual void Init(uint32_t TimeSeed);

    // Starts a fresh permutation from the seed. Each seed byte b gives the four key bytes b, b>>1,
    // b>>2, b>>3, cycled to 256; an empty seed keys like the single byte 00.
    void Randomize(const ByteArray& Seed);
    void Randomize(const void* Buffer, uint32_t Count);
    // Mixes Count bytes into the current permutation (the same key schedule, without resetting it).
    void Seed(const void* Buffer, uint32_t Count);
    // Count keystream bytes.
    void Generate(void* Buffer, uint32_t Count);
    ByteArray Generate(uint32_t Count);

protected:
    ByteArray S;  // the permutation, 256 bytes
    int32_t CI = 0;
    int32_t CJ = 0;
};

// ----- the process-wide generator --------------------------------------------------------------------
// Each of these creates and seeds the generator on first use.
void SgRndGenerate(void* Buffer, uint32_t Count);
// Four bytes as a little-endian number, modulo Max when Max is not 0.
uint32_t SgRndGenerate(uint32_t Max);
// A number of Bytes random bytes: Bytes div 4 full words (each from four SgRndGenerate(256), lowest byte
// first) and a top word of Bytes mod 4 bytes (dropped when that is 0). The sign is left as it is.
// 3072 bytes or more raise "Number too large".
void SgRndGenerateLInt(PLInt A, int32_t Bytes);
// Mixes a text, hashed with timer readings, into the generator.
void SgRndSeed(const String& Seed);
void SgRndSeed(const void* Buffer, uint32_t Count);
// Mixes four readings of the tick count and the date-time.
void SgRndSeedTime();
// Seconds * 1,000,000 + microseconds of the clock, truncated to 32 bits (random bytes if the clock
// cannot be read).
uint32_t SgRndTimeSeed();
// Creation and destruction. SgRndInit creates the generator and seeds it from the clock, a fixed text,
// the timers and the system random source.
void SgRndInit();
void SgRndInitOnDemand();
void SgRndCreate();
void SgRndDestroy();

// Tests: replaces the clock readings used for seeding (tick count and local date-time); null restores
// the real clock.
struct TVrRandomClock {
    uint32_t (*TickCount)();
    double (*Now)();
};
void SgRndSetClockForTesting(const TVrRandomClock* Clock);

}  // namespace vr
