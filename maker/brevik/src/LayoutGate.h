// How many recognitions of the process may be in their layout analysis at once.
//
// A recognition's memory peaks while tesseract analyses the page's layout: beside its own copy of
// the page and the page's thresholds, which it keeps to the end, it then makes page-sized images
// of its own (about three pages more of an A4 page at 300 dpi), gone once it reads the words.
// Recognitions started together (the pages of a searchable job, one a core) would all reach that
// peak at the same moment. The analysis takes about a quarter of a recognition's time (0.4 of 1.6
// seconds for an A4 page at 300 dpi), so the gate lets a quarter of the cores' worth through at a
// time: as many as recognitions on every core need on average, the others analysing their layout
// while the first read their words.
#pragma once

#include <condition_variable>
#include <mutex>

namespace brevik {

class LayoutGate {
public:
    explicit LayoutGate(unsigned limit) : limit_(limit > 0 ? limit : 1) {}

    // The gate of the process: a quarter of the cores the process may use, at least one.
    static LayoutGate& process();

    // Waits until a layout analysis may start.
    void enter() {
        std::unique_lock l(mutex_);
        changed_.wait(l, [&] { return inside_ < limit_; });
        ++inside_;
    }
    void leave() {
        {
            std::lock_guard l(mutex_);
            if (inside_ > 0) --inside_;
        }
        changed_.notify_one();
    }

    // One analysis through the gate: left at done(), or at the end of the scope at the latest.
    class Pass {
    public:
        explicit Pass(LayoutGate& gate) : gate_(&gate) { gate.enter(); }
        ~Pass() { done(); }
        Pass(const Pass&) = delete;
        Pass& operator=(const Pass&) = delete;
        void done() {
            if (gate_) gate_->leave();
            gate_ = nullptr;
        }

    private:
        LayoutGate* gate_;
    };

private:
    const unsigned limit_;
    std::mutex mutex_;
    std::condition_variable changed_;
    unsigned inside_ = 0;
};

} // namespace brevik
