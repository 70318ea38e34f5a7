/*
 * Counts occurrences of one message in total_, printing them while the count is within shown_ and
 * holding back the rest. finish(), which the destructor also runs, prints the summary line and
 * resets the count, so a throttle that goes out of scope still reports what it held back.
 */
#include "numerics/message_throttle.h"

#include <cstdarg>
#include <cstdio>

MessageThrottle::MessageThrottle(const char* label, int shown)
    : label_(label ? label : ""), shown_(shown < 0 ? 0 : shown) {}

MessageThrottle::~MessageThrottle() { finish(); }

bool MessageThrottle::take() { return ++total_ <= shown_; }

void MessageThrottle::print(const char* format, ...) {
    if (!take()) return;
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
}

void MessageThrottle::printTimes(int64_t n, const char* text) {
    for (; n > 0 && total_ < shown_; --n) {
        ++total_;
        std::fputs(text, stdout);
    }
    if (n > 0) total_ += n;
}

void MessageThrottle::finish() {
    if (total_ > shown_) std::printf("... %lld more \"%s\"\n", static_cast<long long>(total_ - shown_), label_);
    total_ = 0;
}
