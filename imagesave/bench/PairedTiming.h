// Paired timing for the engine's benchmarks: a road and its reference run one after the other in
// every iteration, so that both see the same load on the machine; the benchmark's time is the
// road's, and the mean of each and their ratio are reported as counters.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

class PairedTiming {
public:
    explicit PairedTiming(const char* roadName, const char* referenceName)
        : road_(roadName), reference_(referenceName) {}

    // Times one run of the road (its time becomes the iteration's) and one of the reference.
    template <class Road, class Reference>
    void iteration(benchmark::State& state, Road road, Reference reference)
    {
        const double r = seconds(road);
        const double f = seconds(reference);
        state.SetIterationTime(r);
        roadSum_ += r;
        referenceSum_ += f;
        ++count_;
    }

    // Mean milliseconds of each, and the road's time over the reference's.
    void report(benchmark::State& state) const
    {
        if (count_ == 0 || referenceSum_ <= 0) return;
        state.counters[road_ + "_ms"] = roadSum_ / count_ * 1e3;
        state.counters[reference_ + "_ms"] = referenceSum_ / count_ * 1e3;
        state.counters["ratio"] = roadSum_ / referenceSum_;
    }

private:
    template <class F>
    static double seconds(F f)
    {
        const auto start = std::chrono::steady_clock::now();
        f();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    std::string road_, reference_;
    double roadSum_ = 0, referenceSum_ = 0;
    int count_ = 0;
};
