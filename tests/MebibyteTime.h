// How long a parser may take for 1 MiB of input. A linear parse takes under
// a tenth of that in an optimised build, a quadratic one minutes either way;
// the room between is for a machine busy with other tests. The sanitizer
// builds run unoptimised and instrumented.
#pragma once

namespace test_limits {

#ifdef NDEBUG
constexpr double kMebibyteSeconds = 2.0;
#else
constexpr double kMebibyteSeconds = 10.0;
#endif

}  // namespace test_limits
