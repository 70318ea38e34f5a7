// Helper threads kept between paints for per-paint work that the drawing thread would
// otherwise do alone. A job is a number of chunks that the helpers and the calling thread take
// one by one; the calling thread takes what is left when it finishes the job, so a helper that
// wakes late (or not at all) never holds it up. Nothing is allocated per job.
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

class DrawTeam {
public:
    // Starts up to `helpers` threads (fewer when the system refuses more).
    explicit DrawTeam(int helpers);
    ~DrawTeam();
    DrawTeam(const DrawTeam&) = delete;
    DrawTeam& operator=(const DrawTeam&) = delete;
    // The helpers and the calling thread.
    int size() const { return (int)threads.size() + 1; }
    // Offers body(context, chunk) for chunks 0 .. chunks - 1 to the helpers.
    void start(void (*body)(void*, int), void* context, int chunks);
    // Runs the chunks no helper has taken and returns when every chunk is done.
    void finish();
    // Offers body(chunk) for chunks 0 .. chunks - 1; body must outlive the job's finish().
    template <class Body>
    void start(Body& body, int chunks) {
        start([](void* context, int chunk) { (*static_cast<Body*>(context))(chunk); }, &body,
              chunks);
    }
    // body(chunk) for every chunk 0 .. chunks - 1, shared with the helpers.
    template <class Body>
    void run(int chunks, Body& body) {
        start(body, chunks);
        finish();
    }

private:
    // Takes and runs the next chunk; the lock is held around, not during, the run.
    void runOne(std::unique_lock<std::mutex>& lock);
    void serve();
    std::vector<std::thread> threads;
    std::mutex mutex;
    std::condition_variable wake, done;
    void (*job)(void*, int) = nullptr;
    void* jobContext = nullptr;
    int jobChunks = 0, nextChunk = 0, doneChunks = 0;
    bool stopping = false;
};
