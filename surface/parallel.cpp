// Thread pool-free chunked loops: each call starts its threads and joins them; and the one
// background task.
#include "surface/parallel.h"

#include <exception>
#include <thread>
#include <vector>

namespace surfacethreads {

namespace {
int threadLimit = 0;
}

int threadCount() {
    if (threadLimit > 0) return threadLimit;
    unsigned n = std::thread::hardware_concurrency();
    return n == 0 ? 1 : (int)n;
}

void setThreadLimit(int threads) { threadLimit = threads > 0 ? threads : 0; }

void parallelChunks(int64_t begin, int64_t end, int64_t minChunk,
                    void (*body)(void* context, int64_t begin, int64_t end), void* context) {
    if (end <= begin) return;
    int64_t n = end - begin;
    if (minChunk < 1) minChunk = 1;
    int64_t chunks = threadCount();
    if (chunks > n / minChunk) chunks = n / minChunk;
    if (chunks <= 1) {
        body(context, begin, end);
        return;
    }
    // An exception of a chunk (out of memory, mostly) reaches the caller once every chunk has
    // ended: the other threads still use the caller's data until they are joined.
    std::vector<std::exception_ptr> errors((size_t)chunks);
    auto run = [&errors, body, context](int64_t c, int64_t b, int64_t e) {
        try {
            body(context, b, e);
        } catch (...) {
            errors[(size_t)c] = std::current_exception();
        }
    };
    std::vector<std::thread> workers;
    int64_t b0 = begin + n / chunks;
    try {
        workers.reserve((size_t)chunks - 1);
        for (int64_t c = 1; c < chunks; c++) {
            int64_t b = begin + n * c / chunks, e = begin + n * (c + 1) / chunks;
            workers.emplace_back([=] { run(c, b, e); });
        }
    } catch (...) {
        // No more threads: the calling thread runs the chunks that did not get one.
        for (int64_t c = (int64_t)workers.size() + 1; c < chunks; c++)
            run(c, begin + n * c / chunks, begin + n * (c + 1) / chunks);
    }
    run(0, begin, b0);
    for (std::thread& t : workers) t.join();
    for (const std::exception_ptr& error : errors)
        if (error) std::rethrow_exception(error);
}

BackgroundTask::BackgroundTask(std::function<void()> work) {
    thread_ = std::thread([this, work = std::move(work)] {
        try {
            work();
        } catch (...) {
            error_ = std::current_exception();  // read after wait()
        }
        finished_.store(true, std::memory_order_release);
    });
}

BackgroundTask::~BackgroundTask() { wait(); }

void BackgroundTask::wait() {
    if (thread_.joinable()) thread_.join();
}

}  // namespace surfacethreads
