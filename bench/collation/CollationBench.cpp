// Speed of the engine collation on key-like texts and of the wildcard matcher
// on a mask that would make a backtracking matcher explode.
#include <benchmark/benchmark.h>

#include <string>

#include "engine/storage/VnlCollation.h"

// Times three things with Google Benchmark. First, the engine collation on two strings that are
// equal except for their last byte, at lengths 16 and 255. Second, the collation on an accented
// text against its uppercase ASCII spelling. Third, the wildcard matcher on a mask of ten "%a"
// groups followed by "b", run against all-'a' texts of 100 and 10,000 characters. That mask can
// never match such a text, so the matcher has to reject it.
static void BM_CollateEqualPrefix(benchmark::State& state) {
  const std::string a(static_cast<size_t>(state.range(0)), 'k');
  std::string b = a;
  // Because the strings differ only in the last byte, the compare must pass the whole equal
  // prefix. That makes the bytes-processed figure meaningful.
  b.back() = 'l';
  for (auto _ : state)
    benchmark::DoNotOptimize(VnlCollate(a.data(), static_cast<int>(a.size()), b.data(),
                                        static_cast<int>(b.size()), 0));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_CollateEqualPrefix)->Arg(16)->Arg(255);

static void BM_CollateAccented(benchmark::State& state) {
  // The literal is split after each hex escape. Otherwise the following hex-digit letters, such as
  // the 'd' in "denscheid", would be read as part of the escape.
  const std::string a = "M\xFCller-L\xFC" "denscheid Stra\xDF" "e";
  const std::string b = "MUELLER-LUEDENSCHEID STRASSE";
  for (auto _ : state)
    benchmark::DoNotOptimize(VnlCollate(a.data(), static_cast<int>(a.size()), b.data(),
                                        static_cast<int>(b.size()), 0));
}
BENCHMARK(BM_CollateAccented);

static void BM_MatchManyWildcards(benchmark::State& state) {
  const std::u16string text(static_cast<size_t>(state.range(0)), u'a');
  std::u16string mask;
  // The text holds no 'b', so every placement of the ten wildcards has to fail.
  for (int i = 0; i < 10; ++i) mask += u"%a";
  mask += u"b";
  for (auto _ : state) benchmark::DoNotOptimize(VnlMatchMaskW(text, mask, false, 0, u'%', u'_'));
}
BENCHMARK(BM_MatchManyWildcards)->Arg(100)->Arg(10000);

BENCHMARK_MAIN();
