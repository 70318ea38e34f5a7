// Keeps a diagnostic that repeats over many lines, records or pairs of one operation from
// flooding standard output: the first `shown` occurrences are printed, the rest are only
// counted, and finish() sums them up in one line, "... N more \"label\"".
//
//   MessageThrottle noCa("no ca atom in res");
//   for (...) if (...) noCa.print("no ca atom in res %d %d\n", serial, number);
//   noCa.finish();   // also done by the destructor
#pragma once

#include <cstdint>

class MessageThrottle {
public:
    static constexpr int defaultShown = 10;

    // label: the fixed text of the message, named in the summary line.
    explicit MessageThrottle(const char* label, int shown = defaultShown);
    virtual ~MessageThrottle();
    MessageThrottle(const MessageThrottle&) = delete;
    MessageThrottle& operator=(const MessageThrottle&) = delete;

    // Counts one occurrence; true when it is one of the first `shown` (to be printed).
    bool take();
    // Counts one occurrence and prints it (printf format) when take() allows it.
    void print(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Counts n occurrences of one fixed text, printing as many of them as are still allowed.
    void printTimes(int64_t n, const char* text);
    // Prints the summary line when occurrences were held back, then starts counting afresh.
    void finish();

    int64_t total() const { return total_; }
    int64_t heldBack() const { return total_ > shown_ ? total_ - shown_ : 0; }

private:
    const char* label_;
    int64_t shown_;
    int64_t total_ = 0;
};
