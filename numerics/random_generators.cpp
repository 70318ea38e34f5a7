// Mersenne Twister MT19937 and the multi-stream Lehmer generator.
#include "numerics/random_generators.h"

#include <cstdio>
#include <ctime>

namespace {

// Mersenne Twister state.
constexpr int mtN = 624;
constexpr int mtM = 397;
constexpr uint32_t mtMatrixA = 0x9908b0dfu;
constexpr uint32_t mtUpperMask = 0x80000000u;
constexpr uint32_t mtLowerMask = 0x7fffffffu;
constexpr uint32_t mtDefaultSeed = 4357u;

uint32_t mtState[mtN];
// Three states share this index: mtN + 1 means never seeded, mtN means seeded but the 624 words
// must be regenerated before the next draw, and 0 to mtN - 1 is the next word to hand out.
int mtIndex = mtN + 1;  // mtN + 1: never seeded

// Lehmer stream state.
int32_t rngsSeeds[streamCount] = {streamDefaultSeed};
// Index of the current stream, kept in 0 to streamCount - 1 by chooseStream; setStreamSeed,
// getStreamSeed and streamUniform all act on this stream only.
int rngsStream = 0;
// Set once seedAllStreams has run, so that chooseStream seeds all streams from the default only on
// the first selection of a stream other than 0.
int rngsInitialized = 0;

// a * s mod (2^31 - 1) without overflow (Schrage), for 0 < s < modulus.
int32_t lehmerStep(int32_t s, int32_t a) {
    // Schrage's split: modulus = a * q + r. Because r < q for both multipliers used here, neither
    // product can overflow int32. For a = 48271: q = 44488 and r = 3399.
    const int32_t q = streamModulus / a;
    const int32_t r = streamModulus % a;
    const int32_t t = a * (s % q) - r * (s / q);
    // The difference lies strictly between -modulus and modulus, so a single addition brings a
    // negative value into 1 to modulus - 1.
    return t > 0 ? t : t + streamModulus;
}

}  // namespace

void mtSeed(uint32_t seed) {
    mtState[0] = seed;
    // Each word is the one before times 69069, with unsigned arithmetic wrapping modulo 2^32.
    for (int i = 1; i < mtN; i++) mtState[i] = 69069u * mtState[i - 1];
    // Setting mtIndex to mtN makes the next mtNext regenerate the block from this state without
    // seeding it again.
    mtIndex = mtN;
}

uint32_t mtNext() {
    static const uint32_t mag01[2] = {0u, mtMatrixA};
    if (mtIndex >= mtN) {
        // Lazy seeding: a generator that was never seeded starts from the default seed on its
        // first draw.
        if (mtIndex == mtN + 1) mtSeed(mtDefaultSeed);
        int k = 0;
        for (; k < mtN - mtM; k++) {
            const uint32_t y = (mtState[k] & mtUpperMask) | (mtState[k + 1] & mtLowerMask);
            mtState[k] = mtState[k + mtM] ^ (y >> 1) ^ mag01[y & 1u];
        }
        // Here k + mtM runs past the end, so the index wraps: k + (mtM - mtN) is k - 227. For
        // example, k = 227 reads mtState[0], which the first loop has already updated.
        for (; k < mtN - 1; k++) {
            const uint32_t y = (mtState[k] & mtUpperMask) | (mtState[k + 1] & mtLowerMask);
            mtState[k] = mtState[k + (mtM - mtN)] ^ (y >> 1) ^ mag01[y & 1u];
        }
        // The last word takes its low bits from the new mtState[0], which closes the ring.
        const uint32_t y = (mtState[mtN - 1] & mtUpperMask) | (mtState[0] & mtLowerMask);
        mtState[mtN - 1] = mtState[mtM - 1] ^ (y >> 1) ^ mag01[y & 1u];
        mtIndex = 0;
    }
    // Tempering is applied only to the returned copy; the stored state keeps the untempered word.
    uint32_t y = mtState[mtIndex++];
    y ^= y >> 11;
    y ^= (y << 7) & 0x9d2c5680u;
    y ^= (y << 15) & 0xefc60000u;
    y ^= y >> 18;
    return y;
}

double streamUniform() {
    // The seed of the current stream is replaced by its successor. It stays in 1 to modulus - 1,
    // so the quotient is strictly between 0 and 1.
    rngsSeeds[rngsStream] = lehmerStep(rngsSeeds[rngsStream], streamMultiplier);
    return rngsSeeds[rngsStream] / static_cast<double>(streamModulus);
}

void seedAllStreams(int32_t x) {
    rngsInitialized = 1;
    // setStreamSeed writes to whichever stream is current, so stream 0 is selected for it and the
    // caller's stream is restored afterwards.
    const int current = rngsStream;
    chooseStream(0);
    setStreamSeed(x);
    rngsStream = current;
    // Stream j starts at the seed of stream j - 1 times 22925 mod 2^31 - 1, which spaces the 256
    // streams far apart along the same sequence.
    for (int j = 1; j < streamCount; j++)
        rngsSeeds[j] = lehmerStep(rngsSeeds[j - 1], streamJumpMultiplier);
}

void setStreamSeed(int32_t x) {
    if (x > 0) {
        // A seed equal to the modulus reduces to 0 and therefore goes to the console prompt.
        x = x % streamModulus;
    } else if (x < 0) {
        // The clock time in seconds is taken mod 2^31 - 1; a zero result would also fall through
        // to the prompt.
        const unsigned long now = static_cast<unsigned long>(time(nullptr));
        x = static_cast<int32_t>(now % static_cast<unsigned long>(streamModulus));
    }
    while (x == 0) {
        printf("\nEnter a positive integer seed (9 digits or less) >> ");
        fflush(stdout);
        long value = 0;
        if (scanf("%ld", &value) != 1) {
            // No console, end of input or not a number: never wait.
            printf("\nNo seed read, using %d\n", static_cast<int>(streamDefaultSeed));
            x = streamDefaultSeed;
            break;
        }
        // Values outside 1 to 2^31 - 2 are refused and the prompt repeats. Only a failed read ends
        // the loop without a valid seed.
        if (value > 0 && value < streamModulus)
            x = static_cast<int32_t>(value);
        else
            printf("\nInput out of range ... try again\n");
    }
    rngsSeeds[rngsStream] = x;
}

void getStreamSeed(int32_t* x) {
    if (x) *x = rngsSeeds[rngsStream];
}

void chooseStream(int index) {
    // The index is cast to unsigned first, so negative indices wrap instead of giving a negative
    // remainder: -1 becomes 4294967295 % 256 = 255.
    rngsStream = static_cast<int>(static_cast<unsigned>(index) % static_cast<unsigned>(streamCount));
    if (rngsInitialized == 0 && rngsStream != 0) seedAllStreams(streamDefaultSeed);
}

void checkStreams() {
    chooseStream(0);
    setStreamSeed(1);
    // Stream 0 seeded with 1 must hold streamCheckValue after exactly 10000 draws.
    for (int i = 0; i < 10000; i++) streamUniform();
    int32_t x = 0;
    getStreamSeed(&x);
    bool ok = x == streamCheckValue;
    chooseStream(1);
    // With stream 1 current, seeding all streams from 1 must give stream 1 the seed 1 * 22925,
    // which is streamJumpMultiplier.
    seedAllStreams(1);
    getStreamSeed(&x);
    ok = ok && x == streamJumpMultiplier;
    if (ok)
        printf("\n The implementation of rngs is correct.\n\n");
    else
        printf("\n\a ERROR -- the implementation of rngs is not correct.\n\n");
}

void resetRandomGenerators() {
    for (int i = 0; i < mtN; i++) mtState[i] = 0;
    // Restores the never-seeded mark, so the next mtNext seeds itself with 4357 again.
    mtIndex = mtN + 1;
    for (int j = 0; j < streamCount; j++) rngsSeeds[j] = 0;
    rngsSeeds[0] = streamDefaultSeed;
    rngsStream = 0;
    // With the flag cleared, the next selection of a stream other than 0 seeds all streams from
    // 123456789 again.
    rngsInitialized = 0;
}
