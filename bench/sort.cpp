// peers: Boost::headers
// Sorting 1M elements: the unstable sort beside pdqsort (Boost.Sort) and
// std::sort on random, sorted, reversed and organ-pipe u64; the stable sort
// beside std::stable_sort on random, sorted, reversed and organ-pipe u64 and
// on random 32-byte records by key.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <boost/sort/pdqsort/pdqsort.hpp>
#include <random>
#include <vector>

#include "zel/alloc_layer/slice/sort.hpp"

namespace {

// Times in-place sorts of 2^20 = 1048576 elements. Each registration at the end picks a sort by
// number and, for u64, an input pattern. The function it names builds that input once, untimed,
// and passes it to run() with a lambda around the chosen sort. run() restores the unsorted data
// before each timed sort, so the sorts of one group see identical elements in each iteration.
constexpr size_t N = 1 << 20;

enum Input { Random, Sorted, Reversed, OrganPipe };

// The fixed seed gives each sort the same random sequence, since each benchmark builds its input
// anew.
std::vector<uint64_t> make_input(Input kind) {
    std::vector<uint64_t> v(N);
    std::mt19937_64 rng(12345);
    for (size_t i = 0; i < N; ++i) {
        switch (kind) {
            case Random: v[i] = rng(); break;
            case Sorted: v[i] = i; break;
            // Runs from N down to 1, strictly falling, so there are no equal elements.
            case Reversed: v[i] = N - i; break;
            // Rises from 0 to 524287, reaches 524288 at i = N / 2, then falls to 1. Each value
            // from 1 to 524287 therefore occurs twice.
            case OrganPipe: v[i] = i < N / 2 ? i : N - i; break;
        }
    }
    return v;
}

struct Rec32 {
    uint64_t key;
    uint64_t payload[3];
};

std::vector<Rec32> make_records() {
    std::vector<Rec32> v(N);
    std::mt19937_64 rng(54321);
    // 1048576 records draw from only 524288 keys, about two records per key, so equal keys are
    // certain and a stable sort has ties to keep in order. The payload is derived from the index i
    // and takes no part in the comparison.
    for (size_t i = 0; i < N; ++i) v[i] = Rec32{rng() % (N / 2), {i, i * 3, i * 7}};
    return v;
}

// Sort is a template parameter, so each lambda is called directly by its own type and not through
// a function pointer.
template <typename T, typename Sort> void run(benchmark::State& state, const std::vector<T>& input, Sort sort) {
    std::vector<T> work(input.size());
    for (auto _ : state) {
        state.PauseTiming();
        // The previous iteration left work sorted; without this copy all later iterations would
        // time sorting sorted data. The copy relies on work having the size of input, and the
        // pause keeps it out of the result.
        std::copy(input.begin(), input.end(), work.begin());
        state.ResumeTiming();
        sort(work);
        // Together with the clobber below, this makes the compiler treat the sorted elements as
        // read, so it cannot drop the sort's writes.
        benchmark::DoNotOptimize(work.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * input.size()));
}

// algo 0 is zel, 1 pdqsort and 2 std::sort; another number matches no case and measures nothing.
void unstable(benchmark::State& state, Input kind, int algo) {
    std::vector<uint64_t> input = make_input(kind);
    switch (algo) {
        case 0: run(state, input, [](std::vector<uint64_t>& v) { zel::sort_unstable(v); }); break;
        case 1: run(state, input, [](std::vector<uint64_t>& v) { boost::sort::pdqsort(v.begin(), v.end()); }); break;
        case 2: run(state, input, [](std::vector<uint64_t>& v) { std::sort(v.begin(), v.end()); }); break;
    }
}

void stable_u64(benchmark::State& state, Input kind, int algo) {
    std::vector<uint64_t> input = make_input(kind);
    if (algo == 0) {
        run(state, input, [](std::vector<uint64_t>& v) { zel::sort(v); });
    } else {
        run(state, input, [](std::vector<uint64_t>& v) { std::stable_sort(v.begin(), v.end()); });
    }
}

void stable_records(benchmark::State& state, int algo) {
    std::vector<Rec32> input = make_records();
    // Only the key is compared, so records with equal keys count as ties. The lambdas below
    // capture this by reference, which holds because run() finishes before the function returns.
    auto by_key = [](const Rec32& a, const Rec32& b) { return a.key < b.key; };
    if (algo == 0) {
        run(state, input, [&](std::vector<Rec32>& v) { zel::sort_by(v, by_key); });
    } else {
        run(state, input, [&](std::vector<Rec32>& v) { std::stable_sort(v.begin(), v.end(), by_key); });
    }
}

}  // namespace

// The second argument only names the entry, as in unstable/random_zel; the last two choose the
// input and the sort, so name and numbers must be kept in step by hand.
BENCHMARK_CAPTURE(unstable, random_zel, Random, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(unstable, random_pdqsort, Random, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(unstable, random_std_sort, Random, 2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(unstable, sorted_zel, Sorted, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(unstable, sorted_pdqsort, Sorted, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(unstable, sorted_std_sort, Sorted, 2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(unstable, reversed_zel, Reversed, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(unstable, reversed_pdqsort, Reversed, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(unstable, reversed_std_sort, Reversed, 2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(unstable, organ_pipe_zel, OrganPipe, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(unstable, organ_pipe_pdqsort, OrganPipe, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(unstable, organ_pipe_std_sort, OrganPipe, 2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(stable_u64, random_zel, Random, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(stable_u64, random_std_stable_sort, Random, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(stable_u64, sorted_zel, Sorted, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(stable_u64, sorted_std_stable_sort, Sorted, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(stable_u64, reversed_zel, Reversed, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(stable_u64, reversed_std_stable_sort, Reversed, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(stable_u64, organ_pipe_zel, OrganPipe, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(stable_u64, organ_pipe_std_stable_sort, OrganPipe, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(stable_records, random_zel, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(stable_records, random_std_stable_sort, 1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
