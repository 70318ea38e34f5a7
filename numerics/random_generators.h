// Two pseudo-random generators over module-level state:
//  - the Mersenne Twister MT19937 (1999 integer version, seeding by the multiplier 69069,
//    default seed 4357), and
//  - a Lehmer generator (multiplier 48271, modulus 2^31 - 1) with 256 streams in the form of
//    the rngs library.
// The state is global and unguarded: call from one thread only.
#pragma once

#include <cstdint>

// Mersenne Twister.
void mtSeed(uint32_t seed);
// Next tempered 32-bit output; seeds itself with 4357 when never seeded.
uint32_t mtNext();

// Multi-stream Lehmer generator.
constexpr int32_t streamModulus = 2147483647;   // 2^31 - 1
constexpr int32_t streamMultiplier = 48271;
constexpr int32_t streamJumpMultiplier = 22925;  // seed of stream j from stream j - 1
constexpr int32_t streamDefaultSeed = 123456789;
constexpr int32_t streamCheckValue = 399268537;  // seed after 10000 draws from seed 1
constexpr int streamCount = 256;

// Next value of the current stream, strictly inside (0, 1).
double streamUniform();
// Seeds stream 0 with setStreamSeed(x) and derives the other 255 streams from it.
void seedAllStreams(int32_t x);
// Seeds the current stream: x > 0 is taken modulo 2^31 - 1, x < 0 takes the clock time;
// a zero seed is asked for on the console. At end of input or on unreadable input the
// default seed 123456789 is used, so a process without a console never waits.
void setStreamSeed(int32_t x);
// x receives the seed of the current stream.
void getStreamSeed(int32_t* x);
// Makes stream (unsigned)index mod 256 current; seeds all streams from 123456789 on the first
// selection of a stream other than 0 unless seedAllStreams ran before.
void chooseStream(int index);
// Runs the published self-check of the stream generator and prints its verdict.
// Leaves stream 1 current and all streams seeded from 1.
void checkStreams();

// Puts both generators back into their start state (never seeded, stream 0 current with
// seed 123456789). For tests.
void resetRandomGenerators();
