#pragma once
// Runs the registered benchmarks with the console's usual report and keeps the
// fastest time per iteration of each (real time, or CPU time where the wall
// clock of a shared machine would count other programs too), so that a program
// can print ratios between benchmarks measured in the same run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <map>
#include <string>

class BestTimeReporter : public benchmark::ConsoleReporter {
public:
    explicit BestTimeReporter(bool cpuTime = false) : cpuTime_(cpuTime) {}

    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.iterations == 0 || run.error_occurred) continue;
            const double total = cpuTime_ ? run.cpu_accumulated_time : run.real_accumulated_time;
            const double perIteration = total / static_cast<double>(run.iterations);
            auto [it, fresh] = best_.try_emplace(run.run_name.function_name, perIteration);
            if (!fresh) it->second = std::min(it->second, perIteration);
        }
    }
    double Best(const std::string& name) const
    {
        const auto it = best_.find(name);
        return it == best_.end() ? std::numeric_limits<double>::quiet_NaN() : it->second;
    }

private:
    bool cpuTime_;
    std::map<std::string, double> best_;
};

inline void PrintRatio(const char* what, double ours, double baseline, double goal)
{
    const double ratio = ours / baseline;
    std::printf("ratio %s: %.2f (goal <= %.2f) %s\n", what, ratio, goal, ratio <= goal ? "ok" : "MISSED");
}
