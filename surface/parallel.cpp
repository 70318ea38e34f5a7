// Thread pool-free chunked loops: each call starts its threads and joins them; and the one
// background task.
#include "surface/parallel.h"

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
    std::vector<std::thread> workers;
    workers.reserve((size_t)chunks - 1);
    int64_t b0 = begin + n / chunks;
    try {
        for (int64_t c = 1; c < chunks; c++) {
            int64_t b = begin + n * c / chunks, e = begin + n * (c + 1) / chunks;
            workers.emplace_back([=] { body(context, b, e); });
        }
    } catch (...) {
        // No more threads: the calling thread runs the chunks that did not get one.
        for (int64_t c = (int64_t)workers.size() + 1; c < chunks; c++)
            body(context, begin + n * c / chunks, begin + n * (c + 1) / chunks);
    }
    body(context, begin, b0);
    for (std::thread& t : workers) t.join();
}

BackgroundTask::BackgroundTask(std::function<void()> work) {
    thread_ = std::thread([this, work = std::move(work)] {
        work();
        finished_.store(true, std::memory_order_release);
    });
}

BackgroundTask::~BackgroundTask() { wait(); }

void BackgroundTask::wait() {
    if (thread_.joinable()) thread_.join();
}

}  // namespace surfacethreads
