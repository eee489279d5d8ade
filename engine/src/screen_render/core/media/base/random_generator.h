#pragma once
// xorshift64*: a small, fast generator for report intervals, not for secrets.
#include <cstdint>

class RandomGenerator {
 public:
  explicit RandomGenerator(uint64_t seed) : state_(seed) {}

  uint64_t NextOutput();
  // Uniform in [0, t].
  uint32_t Rand(uint32_t t);
  // Uniform in [low, high].
  int32_t Rand(int32_t low, int32_t high);

  bool RandBool();
  double RandDouble();
  float RandFloat();
  double Gaussian(double mean, double standard_deviation);
  double Exponential(double lambda);

 private:
  uint64_t state_;
};
