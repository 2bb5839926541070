// The plain reference loop every benchmark of the hot paths is measured
// against: a dense fifth-order map applied the straightforward way (the 461
// monomials built one from another, then six row sums). Timing a path as a
// ratio to this loop, measured in the same process, makes the verdict
// independent of how fast or busy the machine is.
#pragma once

#include <benchmark/benchmark.h>

namespace korvel_bench {

// One ray through the plain fifth-order loop; returns the sum of the six
// outputs so that the work cannot be optimised away.
double plain_fifth_order_ray(const double in[6]);

// Nanoseconds per ray of the plain loop, timed now (best of a few short
// passes): called right after a benchmark's own timing.
double reference_ns_per_ray();

// Adds the counter "ratio" to a benchmark: its time per iteration divided by
// `rays_per_iteration` times the reference loop's time per ray.
void report_ratio(benchmark::State& state, double rays_per_iteration = 1.0);

}  // namespace korvel_bench
