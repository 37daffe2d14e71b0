// The long run of the software extended real against the x87 unit: every operation on 10^8
// random operands of every class (--cases=N for another count, --seed=N to repeat a run),
// on every core. Any mismatch prints its operands and makes the exit status 1.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "tests/support/softextended_differential.h"

#if defined(__x86_64__) || defined(__i386__)

int main(int argc, char** argv) {
    std::uint64_t cases = 100000000;
    std::uint64_t seed =
        static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count());
    for (int i = 1; i < argc; ++i) {  // other options belong to the other benchmarks
        if (std::strncmp(argv[i], "--cases=", 8) == 0)
            cases = std::strtoull(argv[i] + 8, nullptr, 10);
        if (std::strncmp(argv[i], "--seed=", 7) == 0)
            seed = std::strtoull(argv[i] + 7, nullptr, 10);
    }
    const std::vector<differential::Operation>& operations = differential::operations();
    std::printf("software extended real against the x87: %llu cases per operation, seed %llu\n",
                static_cast<unsigned long long>(cases), static_cast<unsigned long long>(seed));
    std::fflush(stdout);

    // Each operation's line as soon as it is done: the whole run takes minutes.
    std::vector<differential::Tally> tallies(operations.size());
    std::atomic<std::size_t> next{0};
    std::mutex printing;
    auto work = [&] {
        for (std::size_t i; (i = next++) < operations.size();) {
            tallies[i] = differential::run(operations[i], cases, seed + i);
            const differential::Tally& t = tallies[i];
            const std::lock_guard<std::mutex> lock(printing);
            std::printf("  %-16s %llu operations, %llu mismatches\n", operations[i].name,
                        static_cast<unsigned long long>(t.count),
                        static_cast<unsigned long long>(t.mismatches));
            for (const std::string& example : t.examples) std::printf("    %s\n", example.c_str());
            std::fflush(stdout);
        }
    };
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> workers;
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    for (unsigned i = 0; i < cores; ++i) workers.emplace_back(work);
    for (std::thread& t : workers) t.join();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    bool clean = true;
    for (const differential::Tally& t : tallies)
        clean = clean && t.mismatches == 0 && t.count == cases;
    std::printf("%.0f s on %u threads: %s\n", seconds, cores, clean ? "no mismatch" : "MISMATCHES");
    return clean ? 0 : 1;
}

#else

int main() {
    std::printf("software extended real against the x87: skipped, no x87 unit here\n");
    return 0;
}

#endif
