// The background task: its work runs on a thread of its own, may use the chunked loops, and
// has ended once wait() or the destructor returns.
#include <gtest/gtest.h>

#include <atomic>
#include <new>
#include <stdexcept>
#include <chrono>
#include <thread>
#include <vector>

#include "surface/parallel.h"

namespace {

TEST(BackgroundTask, RunsOffTheCallingThreadAndIsDoneAfterWait) {
    std::atomic<bool> release{false};
    std::thread::id worker;
    std::vector<int> filled(10000, 0);
    surfacethreads::BackgroundTask task([&] {
        worker = std::this_thread::get_id();
        while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        surfacethreads::parallelFor(0, (int64_t)filled.size(), 100, [&](int64_t b, int64_t e) {
            for (int64_t i = b; i < e; ++i) filled[(size_t)i] = (int)i;
        });
    });
    // The calling thread goes on while the work waits.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(task.finished());
    release = true;
    task.wait();
    EXPECT_TRUE(task.finished());
    EXPECT_NE(worker, std::this_thread::get_id());
    for (size_t i = 0; i < filled.size(); ++i) ASSERT_EQ(filled[i], (int)i);
    task.wait();  // a second wait returns at once
}

TEST(BackgroundTask, DestructorWaitsForTheWork) {
    std::atomic<int> done{0};
    {
        surfacethreads::BackgroundTask task([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            done = 1;
        });
    }
    EXPECT_EQ(done.load(), 1);
}

// A chunk that runs out of memory, on the calling thread or on another, reaches the caller as
// the exception, after every other chunk has ended; the program goes on.
TEST(ParallelChunks, ExceptionOfAChunkReachesTheCallerAfterAllChunksEnded) {
    surfacethreads::setThreadLimit(4);
    for (int thrower : {0, 2}) {
        SCOPED_TRACE(thrower);
        std::vector<std::atomic<int>> done(4);
        auto chunkOf = [](int64_t b) { return (int)(b / 100); };
        EXPECT_THROW(surfacethreads::parallelFor(0, 400, 100,
                                                 [&](int64_t b, int64_t) {
                                                     const int c = chunkOf(b);
                                                     if (c == thrower) throw std::bad_alloc();
                                                     std::this_thread::sleep_for(std::chrono::milliseconds(20));
                                                     done[(size_t)c] = 1;
                                                 }),
                     std::bad_alloc);
        for (int c = 0; c < 4; ++c) {
            if (c != thrower) {
                EXPECT_EQ(done[(size_t)c].load(), 1) << c;
            }
        }
    }
    surfacethreads::setThreadLimit(0);
}

// Work that throws ends the task like work that returns; the exception is kept for the caller.
TEST(BackgroundTask, WorkThatThrowsEndsTheTaskWithItsError) {
    surfacethreads::BackgroundTask task([] { throw std::bad_alloc(); });
    task.wait();
    EXPECT_TRUE(task.finished());
    ASSERT_TRUE(task.error());
    EXPECT_THROW(std::rethrow_exception(task.error()), std::bad_alloc);

    surfacethreads::BackgroundTask fine([] {});
    fine.wait();
    EXPECT_FALSE(fine.error());
}

}  // namespace
