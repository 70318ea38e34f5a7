#include "view/draw_team.h"

#ifdef __linux__
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

DrawTeam::DrawTeam(int helpers) {
    try {
        for (int k = 0; k < helpers; ++k) threads.emplace_back([this] { serve(); });
    } catch (...) {
        // Fewer threads than asked: the team is the ones that started.
    }
}

DrawTeam::~DrawTeam() {
    {
        std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
    }
    wake.notify_all();
    for (std::thread& t : threads) t.join();
}

void DrawTeam::start(void (*body)(void*, int), void* context, int chunks) {
    {
        std::lock_guard<std::mutex> lock(mutex);
        job = body;
        jobContext = context;
        jobChunks = chunks;
        nextChunk = doneChunks = 0;
    }
    wake.notify_all();
}

void DrawTeam::finish() {
    std::unique_lock<std::mutex> lock(mutex);
    while (nextChunk < jobChunks) runOne(lock);
    done.wait(lock, [this] { return doneChunks == jobChunks; });
    jobChunks = 0;
}

void DrawTeam::runOne(std::unique_lock<std::mutex>& lock) {
    const int chunk = nextChunk++;
    void (*body)(void*, int) = job;
    void* context = jobContext;
    lock.unlock();
    body(context, chunk);
    lock.lock();
    if (++doneChunks == jobChunks) done.notify_all();
}

void DrawTeam::serve() {
#ifdef __linux__
    // Below the drawing thread and the GL driver's threads, which the frame waits for: on a
    // busy machine the helpers give way, and the calling thread does what they have not taken.
    setpriority(PRIO_PROCESS, (id_t)syscall(SYS_gettid), 5);
#endif
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        wake.wait(lock, [&] { return stopping || nextChunk < jobChunks; });
        if (stopping) return;
        runOne(lock);
    }
}
