// The background task: its work runs on a thread of its own, may use the chunked loops, and
// has ended once wait() or the destructor returns.
#include <gtest/gtest.h>

#include <atomic>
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

}  // namespace
