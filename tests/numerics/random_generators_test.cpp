// The Mersenne Twister and the multi-stream Lehmer generator against independent computations
// and their published self-checks.
#include "numerics/random_generators.h"

#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <random>
#include <string>
#include <fcntl.h>
#include <stdio_ext.h>
#include <unistd.h>

using testsupport::StdoutCapture;
using testsupport::TempDir;

namespace {

// Loads std::mt19937 with the 624 state words of the 69069 seeding.
struct Seeding69069 {
    using result_type = uint32_t;
    // The first state word; each later word is the previous one times 69069.
    uint32_t seed;
    // std::mt19937::seed with a seed-sequence object asks generate to fill its 624 state words, so
    // the engine starts from these words instead of its own seeding.
    template <class It>
    void generate(It begin, It end) {
        uint32_t w = seed;
        for (It it = begin; it != end; ++it) {
            *it = w;
            // Unsigned multiplication wraps mod 2^32: seed 1 gives 1, 69069, then 69069^2 mod 2^32
            // = 475559465.
            w = 69069u * w;
        }
    }
};

// A reference engine seeded this way, to compare against mtNext draw by draw.
std::mt19937 referenceTwister(uint32_t seed) {
    Seeding69069 s{seed};
    std::mt19937 engine;
    engine.seed(s);
    return engine;
}

// a^n mod 2^31 - 1 in 64-bit arithmetic.
int32_t powMod(int64_t a, int n) {
    // Repeated multiplication, n steps; with a below 2^31 every product fits in int64_t before it
    // is reduced.
    int64_t v = 1;
    for (int i = 0; i < n; i++) v = v * a % 2147483647;
    return static_cast<int32_t>(v);
}

int32_t currentSeed() {
    // x starts at -1 so a call that never writes it shows up.
    int32_t x = -1;
    getStreamSeed(&x);
    return x;
}

// Points standard input at a file (or /dev/null) for the life of the object.
class StdinFrom {
public:
    // Keeps a duplicate of descriptor 0, puts the file on 0, then drops stdio's buffered input and
    // flags so the next read comes from the file.
    explicit StdinFrom(const std::string& path) {
        saved_ = dup(0);
        const int fd = open(path.c_str(), O_RDONLY);
        dup2(fd, 0);
        close(fd);
        // __fpurge discards input stdin already buffered from the old source; clearerr resets an
        // earlier end-of-file or error.
        __fpurge(stdin);
        clearerr(stdin);
    }
    ~StdinFrom() {
        // Purging before the restore keeps leftover text from the file from being read after it.
        __fpurge(stdin);
        dup2(saved_, 0);
        close(saved_);
        clearerr(stdin);
    }

private:
    int saved_ = -1;
};

class RandomGenerators : public ::testing::Test {
protected:
    // The generators keep state across calls, so each test starts and ends from the reset state.
    void SetUp() override { resetRandomGenerators(); }
    void TearDown() override { resetRandomGenerators(); }
};

}  // namespace

TEST_F(RandomGenerators, UnseededTwisterStartsLikeSeed4357) {
    // With no seed call, mtNext must run as if seeded with 4357.
    std::mt19937 ref = referenceTwister(4357);
    const uint32_t first = mtNext();
    EXPECT_EQ(first, ref());
    EXPECT_EQ(first, 3510405877u);  // first output of the 1999 reference program
    // Several regenerations of the 624 words.
    for (int i = 1; i < 3000; i++) ASSERT_EQ(mtNext(), ref()) << "draw " << i;

    // Reseeding with 4357 restarts the same sequence.
    mtSeed(4357);
    EXPECT_EQ(mtNext(), first);
}

TEST_F(RandomGenerators, TwisterMatchesReferenceForOtherSeeds) {
    for (uint32_t seed : {1u, 19650218u, 0xffffffffu}) {
        mtSeed(seed);
        std::mt19937 ref = referenceTwister(seed);
        // 1300 draws run past two refills of the 624-word state, for each seed including the
        // largest 32-bit value.
        for (int i = 0; i < 1300; i++) ASSERT_EQ(mtNext(), ref()) << "seed " << seed << " draw " << i;
    }
}

TEST_F(RandomGenerators, StreamSelfCheckPasses) {
    StdoutCapture out;
    // checkStreams prints its verdict, and the text must match exactly, blank lines included.
    checkStreams();
    EXPECT_EQ(out.finish(), "\n The implementation of rngs is correct.\n\n");
    // The check leaves stream 1 current, seeded from 1.
    EXPECT_EQ(currentSeed(), 22925);
}

TEST_F(RandomGenerators, StreamCheckValueAfter10000Draws) {
    // After 10000 draws from seed 1 the state must equal the library's check constant.
    setStreamSeed(1);
    for (int i = 0; i < 10000; i++) streamUniform();
    EXPECT_EQ(currentSeed(), streamCheckValue);
}

TEST_F(RandomGenerators, StreamMatchesMinimalStandardGenerator) {
    for (int32_t seed : {1, 123456789, 2147483646, 44488, 44487}) {
        setStreamSeed(seed);
        // std::minstd_rand steps x to 48271 x mod (2^31 - 1); the stream state must follow it step
        // for step, and the draw must be that state over 2^31 - 1.
        std::minstd_rand ref(static_cast<std::minstd_rand::result_type>(seed));
        for (int i = 0; i < 20000; i++) {
            const double u = streamUniform();
            const auto want = ref();
            ASSERT_EQ(currentSeed(), static_cast<int32_t>(want)) << "seed " << seed << " draw " << i;
            ASSERT_DOUBLE_EQ(u, want / 2147483647.0);
            // The state never reaches 0 or 2^31 - 1, so the draw stays strictly inside (0, 1).
            ASSERT_GT(u, 0.0);
            ASSERT_LT(u, 1.0);
        }
    }
}

TEST_F(RandomGenerators, UniformStaysInsideOpenInterval) {
    // The extreme seeds give the extreme values.
    setStreamSeed(1);
    // From state 1 the next state is 48271, so the draw is 48271/(2^31 - 1).
    EXPECT_DOUBLE_EQ(streamUniform(), 48271 / 2147483647.0);
    setStreamSeed(2147483646);
    const double u = streamUniform();
    EXPECT_LT(u, 1.0);
    // 2^31 - 2 is -1 modulo the modulus, so the next state is m - 48271 and the draw sits just
    // under 1.
    EXPECT_DOUBLE_EQ(u, (2147483647.0 - 48271) / 2147483647.0);
}

TEST_F(RandomGenerators, SeedAllStreamsDerivesEachStreamByTheJumpMultiplier) {
    chooseStream(0);
    // Stream j gets 22925^j mod (2^31 - 1), computed here independently by powMod.
    seedAllStreams(1);
    EXPECT_EQ(currentSeed(), 1);  // stream 0 stays current
    for (int j : {1, 2, 3, 128, 255}) {
        chooseStream(j);
        EXPECT_EQ(currentSeed(), powMod(22925, j)) << "stream " << j;
    }
    // The remembered stream is made current again.
    chooseStream(7);
    // With stream 7 current, seed 5 scales every derived seed: stream 7 becomes 5 * 22925^7 mod m
    // and stream 0 becomes 5.
    seedAllStreams(5);
    EXPECT_EQ(currentSeed(), static_cast<int32_t>(5LL * powMod(22925, 7) % 2147483647));
    chooseStream(0);
    EXPECT_EQ(currentSeed(), 5);
}

TEST_F(RandomGenerators, FirstNonZeroStreamSeedsAllFromDefault) {
    chooseStream(0);
    // Before any seeding, stream 0 holds the default 123456789.
    EXPECT_EQ(currentSeed(), 123456789);
    chooseStream(1);
    // The first switch to a nonzero stream seeds every stream from the default, so stream 1 holds
    // 123456789 * 22925 mod m.
    EXPECT_EQ(currentSeed(), static_cast<int32_t>(123456789LL * 22925 % 2147483647));
    // Later selections keep the seeds.
    setStreamSeed(42);
    chooseStream(2);
    chooseStream(1);
    EXPECT_EQ(currentSeed(), 42);

    // After seedAllStreams the first selection does not reseed.
    resetRandomGenerators();
    // After an explicit seedAllStreams, choosing stream 3 keeps the derived 22925^3 and does not
    // reseed from the default.
    seedAllStreams(1);
    chooseStream(3);
    EXPECT_EQ(currentSeed(), powMod(22925, 3));
}

TEST_F(RandomGenerators, StreamIndexIsTakenUnsignedModulo256) {
    seedAllStreams(1);
    struct Case {
        int index;
        int stream;
    };
    // -1 as unsigned is 0xFFFFFFFF, whose low byte gives 255; 257 gives 1, 529 gives 17, and 256
    // and -256 both give 0.
    for (Case c : {Case{257, 1}, Case{-1, 255}, Case{256, 0}, Case{512 + 17, 17}, Case{-256, 0}}) {
        chooseStream(c.index);
        EXPECT_EQ(currentSeed(), powMod(22925, c.stream)) << "index " << c.index;
    }
}

TEST_F(RandomGenerators, StreamsAreIndependent) {
    seedAllStreams(1);
    chooseStream(4);
    const int32_t before = currentSeed();
    chooseStream(5);
    // Draws from stream 5 must leave stream 4's saved state as it was.
    for (int i = 0; i < 100; i++) streamUniform();
    chooseStream(4);
    EXPECT_EQ(currentSeed(), before);
}

TEST_F(RandomGenerators, PositiveSeedIsReducedNegativeTakesTheClock) {
    setStreamSeed(2147483646);
    EXPECT_EQ(currentSeed(), 2147483646);
    setStreamSeed(17);
    EXPECT_EQ(currentSeed(), 17);

    // A negative seed takes time(nullptr) mod (2^31 - 1); reading the clock before and after lets
    // the seed fall on either side of a second boundary.
    const unsigned long before = static_cast<unsigned long>(time(nullptr)) % 2147483647ul;
    setStreamSeed(-1);
    const unsigned long after = static_cast<unsigned long>(time(nullptr)) % 2147483647ul;
    const int32_t s = currentSeed();
    EXPECT_GE(static_cast<unsigned long>(s), before);
    EXPECT_LE(static_cast<unsigned long>(s), after);
}

TEST_F(RandomGenerators, ZeroSeedAsksTheConsoleAndRetriesOutOfRange) {
    TempDir dir;
    // A zero seed asks the console: the file's 0, 2147483647 and -5 each get a retry, and 42 is
    // taken, so the text holds four prompts and three retries.
    const std::string input = dir.write("seed.txt", "0\n2147483647\n-5\n42\n");
    StdinFrom in(input);
    StdoutCapture out;
    setStreamSeed(0);
    const std::string text = out.finish();
    EXPECT_EQ(currentSeed(), 42);
    const std::string prompt = "\nEnter a positive integer seed (9 digits or less) >> ";
    const std::string retry = "\nInput out of range ... try again\n";
    EXPECT_EQ(text, prompt + retry + prompt + retry + prompt + retry + prompt);
}

TEST_F(RandomGenerators, ConsolePromptEndsAtEndOfInput) {
    struct Case {
        const char* name;
        const char* input;
        int prompts;
    };
    // No input at all, unreadable input, out-of-range values then end of input.
    for (Case c : {Case{"empty", "", 1}, Case{"text", "seed\n", 1}, Case{"range", "0\n-3\n", 3}}) {
        TempDir dir;
        StdinFrom in(dir.write("seed.txt", c.input));
        StdoutCapture out;
        // 2147483647 reduces to 0 modulo 2^31 - 1, which brings up the prompt just as a zero seed
        // does.
        setStreamSeed(2147483647);  // reduces to 0
        const std::string text = out.finish();
        // When input runs out or cannot be parsed, the stream falls back to the default seed.
        EXPECT_EQ(currentSeed(), streamDefaultSeed) << c.name;
        size_t count = 0;
        // Counts the prompts, since the text after each one differs by case.
        for (size_t p = text.find("Enter a positive"); p != std::string::npos; p = text.find("Enter a positive", p + 1))
            count++;
        EXPECT_EQ(count, size_t(c.prompts)) << c.name;
    }
}

TEST_F(RandomGenerators, ConsolePromptWithStdinAtDevNull) {
    // /dev/null gives end of input at once.
    StdinFrom in("/dev/null");
    StdoutCapture out;
    chooseStream(9);
    setStreamSeed(0);
    out.finish();
    EXPECT_EQ(currentSeed(), streamDefaultSeed);
    // seedAllStreams through the prompt derives the other streams from the default.
    {
        StdoutCapture quiet;
        // The second prompt's text is captured and dropped.
        seedAllStreams(0);
    }
    chooseStream(1);
    // Stream 1 holds the default times 22925 mod m, as if every stream were seeded from 123456789.
    EXPECT_EQ(currentSeed(), static_cast<int32_t>(123456789LL * 22925 % 2147483647));
}
