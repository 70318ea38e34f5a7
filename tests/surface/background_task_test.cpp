// The background task: its work runs on a thread of its own, may use the chunked loops, and
// has ended once wait() or the destructor returns.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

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

// Loops started from a chunk of another loop, and loops of two threads at once, share the
// workers: every index is visited once, and the caller runs the first chunk of its loop. A
// process forked from this one (which has none of the workers) runs its loops alone.
TEST(ParallelChunks, NestedConcurrentAndForkedLoopsVisitEveryIndexOnce) {
    const int n = 48;
    auto nested = [n](std::vector<std::atomic<int>>& visits) {
        surfacethreads::parallelFor(0, n, 1, [&](int64_t b, int64_t e) {
            for (int64_t i = b; i < e; ++i)
                surfacethreads::parallelFor(0, n, 1, [&](int64_t jb, int64_t je) {
                    for (int64_t j = jb; j < je; ++j) visits[(size_t)(i * n + j)]++;
                });
        });
    };
    for (int limit : {0, 3}) {
        SCOPED_TRACE(limit);
        surfacethreads::setThreadLimit(limit);
        std::vector<std::atomic<int>> mine((size_t)n * n), theirs((size_t)n * n);
        surfacethreads::BackgroundTask other([&] { nested(theirs); });
        nested(mine);
        other.wait();
        for (size_t k = 0; k < mine.size(); ++k) {
            ASSERT_EQ(mine[k].load(), 1) << k;
            ASSERT_EQ(theirs[k].load(), 1) << k;
        }
        std::thread::id first;
        surfacethreads::parallelFor(0, 64, 1, [&](int64_t b, int64_t) {
            if (b == 0) first = std::this_thread::get_id();
        });
        EXPECT_EQ(first, std::this_thread::get_id());
    }
    surfacethreads::setThreadLimit(0);

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        alarm(20);  // a loop waiting for workers the child lacks ends the child
        std::vector<std::atomic<int>> visits((size_t)n * n);
        nested(visits);
        for (const std::atomic<int>& v : visits)
            if (v.load() != 1) _exit(1);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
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

// The end callback runs once the task counts as finished, whether its work returned or threw:
// an owner woken by it never finds the task still running.
TEST(BackgroundTask, EndCallbackSeesTheTaskFinished) {
    for (bool throws : {false, true}) {
        surfacethreads::BackgroundTask* self = nullptr;
        std::atomic<int> calls{0};
        std::atomic<bool> sawFinished{false}, ready{false};
        surfacethreads::BackgroundTask task(
            [&] {
                while (!ready.load()) std::this_thread::yield();
                if (throws) throw std::runtime_error("stopped");
            },
            [&] {
                ++calls;
                sawFinished = self->finished();
            });
        self = &task;
        ready = true;
        task.wait();
        EXPECT_EQ(calls.load(), 1) << throws;
        EXPECT_TRUE(sawFinished.load()) << throws;
        EXPECT_EQ((bool)task.error(), throws);
    }
}

}  // namespace
