/*
 * Steps one 64-bit state and scales its multiplied output into integers, fractions and two
 * distributions, so the order of calls shapes each result.
 */
#include "core/media/base/random_generator.h"

#include <cmath>

namespace {
constexpr double kTwoTo64 = 18446744073709551616.0;
constexpr double kPi = 3.14159265358979323846;
}  // namespace

uint64_t RandomGenerator::NextOutput() {
  state_ ^= state_ >> 12;
  state_ ^= state_ << 25;
  state_ ^= state_ >> 27;
  return state_ * 0x2545F4914F6CDD1Dull;
}

uint32_t RandomGenerator::Rand(uint32_t t) {
  // Multiplying by t + 1 and keeping the upper half avoids a division: with t = 9, 0x80000000
  // gives 5. The 64-bit sum keeps t = 0xFFFFFFFF from wrapping to 0.
  const uint64_t low = NextOutput() & 0xFFFFFFFFull;
  return static_cast<uint32_t>((low * (static_cast<uint64_t>(t) + 1)) >> 32);
}

int32_t RandomGenerator::Rand(int32_t low, int32_t high) {
  // Unsigned subtraction holds even the span from INT32_MIN to INT32_MAX; -5 to 5 gives 10.
  const uint32_t span = static_cast<uint32_t>(high) - static_cast<uint32_t>(low);
  return static_cast<int32_t>(static_cast<uint32_t>(low) + Rand(span));
}

bool RandomGenerator::RandBool() { return Rand(0, 1) == 1; }

double RandomGenerator::RandDouble() { return static_cast<double>(NextOutput() - 1) / kTwoTo64; }

float RandomGenerator::RandFloat() { return static_cast<float>(RandDouble()); }

double RandomGenerator::Gaussian(double mean, double standard_deviation) {
  const double u1 = static_cast<double>(NextOutput()) / kTwoTo64;
  const double u2 = static_cast<double>(NextOutput()) / kTwoTo64;
  return mean + standard_deviation * std::sqrt(-2 * std::log(u1)) * std::cos(2 * kPi * u2);
}

double RandomGenerator::Exponential(double lambda) { return -std::log(RandDouble()) / lambda; }
