// The run's one random-number stream: uniform and normal deviates and the
// thermal draws built on them. Every draw of every subsystem goes through it;
// the order of the draws along a ray is part of a run's result.
#pragma once

// Multiplicative congruential generator, multiplier 5^11 on 31 bits, with
// Box-Muller normal deviates (the second value of each pair is kept).
constexpr int korvel_default_seed = 4895785;

struct RandomState {
    int iseed = korvel_default_seed;  // the run's stream
    int flag = 0;         // 1 while a second normal value is kept
    double r1 = 0.0;
    double r2 = 0.0;
    double fact = 0.0;
    double sin_part = 0.0;  // sin(6.283186 r2), formed with the cosine of the first value
};
extern RandomState random_state;

void random_initialize(int seed);
double random_(int* state);      // next uniform deviate in (0, 1)
double random_gauss(int* state); // next standard normal deviate
double prn();                    // uniform deviate of the run's stream
double rnorm();                  // normal deviate of the run's stream
double rMB(double t);            // thermal energy, three degrees of freedom
double rMB2(double t);           // thermal energy, four degrees of freedom
