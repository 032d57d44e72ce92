/*
 * Measures loudness against full scale and flags a frame as voice when it rises above a noise
 * floor, which each measured frame then moves, so frames must come in order.
 */
#include "speech/voice_gate.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace corvane::speech {
namespace {

constexpr double kFallSeconds = 0.1;    // the floor follows a quieter level this fast
constexpr double kRiseDbPerSecond = 2;  // and creeps up under a louder one this slowly

}  // namespace

double rms_dbfs(std::span<const std::int16_t> samples) {
  if (samples.empty()) return -std::numeric_limits<double>::infinity();
  double sum = 0;
  for (std::int16_t s : samples) sum += double(s) * double(s);
  double rms = std::sqrt(sum / double(samples.size()));
  if (rms == 0) return -std::numeric_limits<double>::infinity();
  return 20 * std::log10(rms / 32768.0);
}

bool EnergyDetector::voiced(std::span<const std::int16_t> samples, int rate) {
  double db = rms_dbfs(samples);
  // Digital silence is minus infinity and would ruin the floor, so it leaves the floor untouched.
  if (!std::isfinite(db) || rate <= 0) return false;
  double seconds = double(samples.size()) / rate;
  if (!primed_) {
    floor_db_ = db;
    primed_ = true;
  }
  // With a floor of -60 the bar is -48; with -70 it is -50, not -58.
  bool voice = db > std::max(floor_db_ + kMarginDb, kMinimumDb);
  if (db < floor_db_)
    floor_db_ += (db - floor_db_) * std::min(1.0, seconds / kFallSeconds);
  else
    floor_db_ += std::min(db - floor_db_, kRiseDbPerSecond * seconds);
  return voice;
}

}  // namespace corvane::speech
