// Chunked loops on a pool of worker threads started at the first loop, and the one
// background task.
#include "surface/parallel.h"

#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "surface/large_blocks.h"

namespace surfacethreads {

namespace {
int threadLimit = 0;

int hardwareThreads() {
    unsigned n = std::thread::hardware_concurrency();
    return n == 0 ? 1 : (int)n;
}

// One loop's chunks. The caller and the workers claim chunks by number until none is left;
// the caller returns once every claimed chunk has ended.
struct Batch {
    void (*body)(void*, int64_t, int64_t);
    void* context;
    int64_t begin, n, chunks;
    int64_t next = 0;      // the next chunk to claim (under the pool's lock)
    int64_t running = 0;   // claimed chunks not yet ended (under the pool's lock)
    std::vector<std::exception_ptr> errors;

    void run(int64_t c) {
        try {
            body(context, begin + n * c / chunks, begin + n * (c + 1) / chunks);
        } catch (...) {
            errors[(size_t)c] = std::current_exception();
        }
    }
};

// Workers for the hardware's cores but the caller's. Never destroyed: idle workers wait on
// the lock's condition when the process ends. A process forked from this one has none of
// them and runs its loops on its own thread.
class Pool {
public:
    static Pool& get() {
        static Pool* pool = new Pool;
        return *pool;
    }
    bool usable() const { return workers > 0 && getpid() == owner; }

    void run(Batch& b) {
        std::unique_lock<std::mutex> lock(mutex);
        b.next = 1;  // the first chunk is the caller's
        b.running = 1;
        queue.push_back(&b);
        for (int64_t k = 1; k < b.chunks && k <= workers; k++) ready.notify_one();
        lock.unlock();
        b.run(0);
        lock.lock();
        --b.running;
        // The caller claims the chunks left too, and then waits only for chunks others are
        // running: a chunk that starts a loop of its own thus always gets its chunks run.
        while (b.next < b.chunks) {
            const int64_t c = claim(b);
            lock.unlock();
            b.run(c);
            lock.lock();
            --b.running;
        }
        finished.wait(lock, [&] { return b.running == 0; });
    }

private:
    Pool() : owner(getpid()) {
        largeblocks::shareHeapArenas();
        const int n = hardwareThreads() - 1;
        for (int k = 0; k < n; k++) {
            try {
                std::thread([this] { work(); }).detach();
                ++workers;
            } catch (...) {
                break;  // no more threads: the loops make do with those there are
            }
        }
    }

    // The next chunk of b, counted as running; b leaves the queue with its last chunk. Under
    // the lock.
    int64_t claim(Batch& b) {
        const int64_t c = b.next++;
        if (b.next == b.chunks) queue.erase(std::find(queue.begin(), queue.end(), &b));
        ++b.running;
        return c;
    }

    void work() {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            ready.wait(lock, [&] { return !queue.empty(); });
            Batch* b = queue.front();
            const int64_t c = claim(*b);
            lock.unlock();
            b->run(c);
            lock.lock();
            if (--b->running == 0) finished.notify_all();
        }
    }

    std::mutex mutex;
    std::condition_variable ready, finished;
    std::deque<Batch*> queue;  // batches with chunks left to claim
    int workers = 0;
    pid_t owner;
};

}  // namespace

int threadCount() {
    if (threadLimit > 0) return threadLimit;
    return hardwareThreads();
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
    Batch b;
    b.body = body;
    b.context = context;
    b.begin = begin;
    b.n = n;
    b.chunks = chunks;
    b.errors.resize((size_t)chunks);
    Pool& pool = Pool::get();
    if (pool.usable()) {
        pool.run(b);
    } else {
        for (int64_t c = 0; c < chunks; c++) b.run(c);
    }
    // An exception of a chunk (out of memory, mostly) reaches the caller once every chunk has
    // ended: the other threads use the caller's data until then.
    for (const std::exception_ptr& error : b.errors)
        if (error) std::rethrow_exception(error);
}

namespace {
std::atomic<int> refusedStarts{0};
}

void BackgroundTask::refuseStarts(int count) { refusedStarts.store(count); }

BackgroundTask::BackgroundTask(std::function<void()> work, std::function<void()> ended) {
    for (int left = refusedStarts.load(); left > 0;)
        if (refusedStarts.compare_exchange_weak(left, left - 1))
            throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again),
                                    "no thread could be started");
    thread_ = std::thread([this, work = std::move(work), ended = std::move(ended)] {
        try {
            work();
        } catch (...) {
            error_ = std::current_exception();  // read after wait()
        }
        finished_.store(true, std::memory_order_release);
        if (ended) {
            try {
                ended();
            } catch (...) {
                // the owner's poll still sees finished()
            }
        }
    });
}

BackgroundTask::~BackgroundTask() { wait(); }

void BackgroundTask::wait() {
    if (thread_.joinable()) thread_.join();
}

}  // namespace surfacethreads
