// The string's hottest paths: construction from UTF-8, copy, comparison, back to UTF-8, formatting.
#include "UString.h"

#include <benchmark/benchmark.h>

using kestor::utils::kestor_ustring;

namespace {

const char* const kShortAscii = "Layer0";
const char* const kLongAscii = "Components/Furniture/Chairs/Office chair with armrests.skp";
// Mixes ASCII with UTF-8 sequences of two, three and four bytes. The literal is split before the
// "e" because a hex escape takes as many hex digits as follow, and would otherwise swallow that
// letter.
const char* const kMixed = "Gr\xC3\xB6\xC3\x9F" "e \xE2\x82\xAC 12 \xF0\x9F\x98\x80 Ma\xC3\x9F";

void FromUtf8(benchmark::State& state, const char* text) {
  for (auto _ : state) {
    kestor_ustring s(text);
    benchmark::DoNotOptimize(s.data());
  }
}
BENCHMARK_CAPTURE(FromUtf8, short_ascii, kShortAscii);
BENCHMARK_CAPTURE(FromUtf8, long_ascii, kLongAscii);
BENCHMARK_CAPTURE(FromUtf8, mixed, kMixed);

void ToUtf8(benchmark::State& state, const char* text) {
  const kestor_ustring s(text);
  for (auto _ : state) benchmark::DoNotOptimize(s.ToUtf8());
}
BENCHMARK_CAPTURE(ToUtf8, short_ascii, kShortAscii);
BENCHMARK_CAPTURE(ToUtf8, long_ascii, kLongAscii);
BENCHMARK_CAPTURE(ToUtf8, mixed, kMixed);

void Copy(benchmark::State& state) {
  const kestor_ustring s(kLongAscii);
  for (auto _ : state) {
    kestor_ustring copy(s);
    benchmark::DoNotOptimize(copy.c_str());
  }
}
BENCHMARK(Copy);

void Compare(benchmark::State& state) {
  const kestor_ustring a(kLongAscii);
  // Only the last character differs, "p" against "P", and the lengths are equal. Neither
  // comparison can therefore be settled by length or by an early character.
  const kestor_ustring b(std::u16string(a.begin(), a.end() - 1) + u"P");
  for (auto _ : state) {
    benchmark::DoNotOptimize(a.Compare(b));
    benchmark::DoNotOptimize(a == b);
  }
}
BENCHMARK(Compare);

void CompareNoCase(benchmark::State& state) {
  const kestor_ustring a(kLongAscii);
  kestor_ustring b(a);
  // Every letter of b is now upper case while the texts still match without case, so the
  // comparison finds no early difference to stop at.
  b.MakeUpper();
  for (auto _ : state) benchmark::DoNotOptimize(a.CompareNoCase(b));
}
BENCHMARK(CompareNoCase);

void EqualsUtf8(benchmark::State& state) {
  const kestor_ustring a(kMixed);
  // Both sides come from the same bytes, so the texts are equal and a match can only be confirmed
  // at the end.
  for (auto _ : state) benchmark::DoNotOptimize(a.EqualsUtf8(kMixed));
}
BENCHMARK(EqualsUtf8);

void FormatMessage(benchmark::State& state) {
  const kestor_ustring name("Chair");
  for (auto _ : state) {
    kestor_ustring s;
    // By printf rules these arguments give "Chair #42 at 1.250". The name goes in as a character
    // pointer, as %s expects.
    s.FormatMessage(u"%s #%d at %.3f", name.c_str(), 42, 1.25);
    benchmark::DoNotOptimize(s.data());
  }
}
BENCHMARK(FormatMessage);

void FormatMessagePlaceholders(benchmark::State& state) {
  const kestor_ustring name("Chair");
  for (auto _ : state) {
    kestor_ustring s;
    // Here the fields are numbered instead of typed: %1 stands for the first argument and %2 for
    // the second, giving "Chair of Room".
    s.FormatMessage(u"%1 of %2", name.c_str(), u"Room");
    benchmark::DoNotOptimize(s.data());
  }
}
BENCHMARK(FormatMessagePlaceholders);

}  // namespace
