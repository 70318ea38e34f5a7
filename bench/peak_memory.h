// Peak resident memory of one piece of work, measured with the peak reset to the current size
// after freed heap memory has gone back to the system: in a forked child, or in this process
// for work on the worker threads.
#pragma once

#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace peakmemory {

// A "VmRSS:" or "VmHWM:" figure of /proc/self/status in KiB, -1 when unreadable.
inline long statusKiB(const char* key) {
    FILE* f = std::fopen("/proc/self/status", "r");
    if (!f) return -1;
    char line[256];
    long value = -1;
    size_t len = std::strlen(key);
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, key, len) == 0) {
            value = std::atol(line + len);
            break;
        }
    std::fclose(f);
    return value;
}

// Sets the peak resident size of this process back to its current size.
inline bool resetPeak() {
    FILE* f = std::fopen("/proc/self/clear_refs", "w");
    if (!f) return false;
    bool ok = std::fputs("5", f) >= 0;
    return std::fclose(f) == 0 && ok;
}

// Peak resident growth (KiB) of run() in a child process: prepare() first (to free what the run
// rebuilds), then malloc_trim, so the run faults in fresh pages wherever malloc places them.
// -1 when the child could not be run or could not measure.
template <class Prepare, class Run>
long childPeakKiB(Prepare prepare, Run run) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return -1;
    }
    if (pid == 0) {
        close(fds[0]);
        prepare();
        malloc_trim(0);
        long grown = -1;
        long before = statusKiB("VmRSS:");
        if (resetPeak() && before >= 0) {
            run();
            long peak = statusKiB("VmHWM:");
            if (peak >= 0) grown = peak - before;
        }
        ssize_t w = write(fds[1], &grown, sizeof grown);
        (void)w;
        _exit(0);
    }
    close(fds[1]);
    long grown = -1;
    if (read(fds[0], &grown, sizeof grown) != static_cast<ssize_t>(sizeof grown)) grown = -1;
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return grown;
}

// Peak resident growth (KiB) of run() in this process, after prepare() and malloc_trim: for
// work on the worker threads, which a forked child does not have. Freed memory the run takes
// again counts as growth only where the trim gave it back. -1 when it could not measure.
template <class Prepare, class Run>
long peakKiB(Prepare prepare, Run run) {
    prepare();
    malloc_trim(0);
    const long before = statusKiB("VmRSS:");
    if (before < 0 || !resetPeak()) return -1;
    run();
    const long peak = statusKiB("VmHWM:");
    return peak < 0 ? -1 : peak - before;
}

}  // namespace peakmemory
