// Length texts are made for every dimension drawn and parsed on every typed length.
#include "LengthFormatter.h"

#include <benchmark/benchmark.h>

using kestor::utils::kestor_ustring;
using kestor::utils::LengthFormatter;

namespace {

// The benchmark argument is the format, so each format registered below gets its own figure with
// the same units and lengths.
void FormatLength(benchmark::State& state) {
  LengthFormatter formatter;
  formatter.SetFormat(static_cast<int32_t>(state.range(0)));
  formatter.SetUnits(kestor::utils::kLengthUnitMillimeters);
  double inches = 0.0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(formatter.FormatLength(inches));
    // The length moves on in each iteration, so the texts differ instead of one number being
    // formatted over and over.
    inches += 0.37;
  }
}
BENCHMARK(FormatLength)->Arg(kestor::utils::kLengthFormatDecimal)->Arg(kestor::utils::kLengthFormatArchitectural)
    ->Arg(kestor::utils::kLengthFormatEngineering)->Arg(kestor::utils::kLengthFormatFractional);

void FormatArea(benchmark::State& state) {
  const LengthFormatter formatter;
  double squareInches = 0.0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(formatter.FormatArea(squareInches, true));
    squareInches += 13.7;
  }
}
BENCHMARK(FormatArea);

void ParseLength(benchmark::State& state, const char* text) {
  const LengthFormatter formatter;
  // Converted before the loop, so that the time covers the parsing and not the making of the
  // string.
  const kestor_ustring input(text);
  double inches = 0.0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(formatter.ParseLength(input, inches));
    benchmark::DoNotOptimize(inches);
  }
}
// The second macro argument names the case in the report; the text after it is passed on as the
// function's last parameter.
BENCHMARK_CAPTURE(ParseLength, feet_and_inches, "5' 6 1/2\"");
BENCHMARK_CAPTURE(ParseLength, decimal_with_unit, "12.5cm");

}  // namespace
