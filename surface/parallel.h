// Work split over threads for the grid steps of the surface engine. A range is cut into
// contiguous chunks, one per thread; the steps that use it write disjoint parts of the grid from
// each chunk, so their results do not depend on the number of threads.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <thread>

namespace surfacethreads {

// Threads the grid steps use: the limit set by setThreadLimit, or the hardware's cores
// when no limit is set (0).
int threadCount();
// 0 = the hardware's cores; 1 runs every step on the calling thread.
void setThreadLimit(int threads);

// Runs body(begin, end) on contiguous chunks covering [begin, end), at most threadCount()
// chunks at once, and returns when all have finished. Chunks of fewer than minChunk items
// are not split further. The calling thread runs the first chunk, and a pool of worker threads
// (started at the first call, one per core but the caller's) the others. An exception thrown by a
// chunk is thrown again here once every chunk has ended (that of the lowest chunk).
void parallelChunks(int64_t begin, int64_t end, int64_t minChunk,
                    void (*body)(void* context, int64_t begin, int64_t end), void* context);

template <class F>
void parallelFor(int64_t begin, int64_t end, int64_t minChunk, F&& f) {
    parallelChunks(
        begin, end, minChunk,
        [](void* c, int64_t b, int64_t e) { (*static_cast<F*>(c))(b, e); },
        const_cast<void*>(static_cast<const void*>(&f)));
}

// One piece of work on a thread of its own, so that the calling thread stays free (a long
// surface build while the window keeps running). The work may use parallelChunks itself.
class BackgroundTask {
public:
    // Starts the work at once. `ended`, when given, is called on the task's thread once the
    // work has returned or thrown and finished() holds (a window posts itself a wake-up there).
    // Throws std::system_error, with nothing run, when no thread can be started for it.
    explicit BackgroundTask(std::function<void()> work, std::function<void()> ended = {});
    ~BackgroundTask();                                    // waits for it to end
    BackgroundTask(const BackgroundTask&) = delete;
    BackgroundTask& operator=(const BackgroundTask&) = delete;

    // The work has returned (its results may be read after wait()).
    bool finished() const { return finished_.load(std::memory_order_acquire); }
    void wait();
    // What the work threw instead of returning (null when it returned); read after wait().
    std::exception_ptr error() const { return error_; }

    // Tests: the next `count` tasks fail to start as when the system has no thread to give.
    static void refuseStarts(int count);

private:
    std::exception_ptr error_;
    std::atomic<bool> finished_{false};
    std::thread thread_;
};

}  // namespace surfacethreads
