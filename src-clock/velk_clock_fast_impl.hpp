// The fast counter's logic, over any source of readings: its scale, the
// one word that publishes it, and the calibration that chooses it.
//
// The library instantiates the calibration with the processor's counter
// and the system's clock_gettime; the tests instantiate it with scripted
// counters and clocks, which real hardware cannot be made to produce (a
// drifting counter, a read that fails half-way).  Not installed.
//
// A hardware view H provides
//   bool usable()                 whether the counter may be used at all
//                                 (an invariant TSC, a readable frequency)
//   std::uint64_t ticks()         a reading of the counter
//   int gettime(timespec& t)      a reading of CLOCK_MONOTONIC, 0 on success
//   void pause(std::uint64_t ns)  lets about ns of monotonic time pass
//   double nominal_ns_per_tick()  the counter's period as the hardware
//                                 states it, or 0 when it states none
//   int source                    the id reported when the counter is used
#pragma once

#include <velk/clock.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <ctime>

namespace velk_clock::detail::fast {

// The published word: 0 until calibrated, then the source id in bits 0-1,
// the shift in bits 2-7 and the multiplier in bits 8-63.  One word, so
// that one compare-exchange publishes all of it and readers need one load.
inline constexpr std::uint64_t not_calibrated = 0;
inline constexpr unsigned mult_bits = 56;

struct Scale {
  std::uint64_t mult;  // below 2^56
  unsigned shift;      // 0 to 63
};

[[nodiscard]] constexpr std::uint64_t pack(int source, Scale s) noexcept {
  return s.mult << 8 | std::uint64_t{s.shift} << 2 | static_cast<std::uint64_t>(source);
}
[[nodiscard]] constexpr int source_of(std::uint64_t word) noexcept { return static_cast<int>(word & 3U); }
[[nodiscard]] constexpr Scale scale_of(std::uint64_t word) noexcept {
  return {word >> 8, static_cast<unsigned>(word >> 2 & 63U)};
}

// The fallback: today's clock, elapsed nanoseconds taken one for one.
inline constexpr std::uint64_t monotonic_word = pack(VELK_CLOCK_FAST_MONOTONIC, {1, 0});

// Bits shift to shift + 63 of the 128-bit product a * b, from four 32-bit
// products: what a 32-bit processor has, and the reference the tests hold
// the 128-bit form to.
[[nodiscard]] constexpr std::uint64_t mul_shift_32(std::uint64_t a, std::uint64_t b, unsigned shift) noexcept {
  const std::uint64_t a_lo = a & 0xffffffffU;
  const std::uint64_t a_hi = a >> 32;
  const std::uint64_t b_lo = b & 0xffffffffU;
  const std::uint64_t b_hi = b >> 32;
  const std::uint64_t ll = a_lo * b_lo;
  const std::uint64_t lh = a_lo * b_hi;
  const std::uint64_t hl = a_hi * b_lo;
  const std::uint64_t hh = a_hi * b_hi;
  // The middle column: at most 3 * (2^32 - 1), no overflow.
  const std::uint64_t mid = (ll >> 32) + (lh & 0xffffffffU) + (hl & 0xffffffffU);
  const std::uint64_t lo = mid << 32 | (ll & 0xffffffffU);
  const std::uint64_t hi = hh + (lh >> 32) + (hl >> 32) + (mid >> 32);
  if (shift == 0) return lo;
  return lo >> shift | hi << (64 - shift);
}

[[nodiscard]] constexpr std::uint64_t mul_shift(std::uint64_t a, std::uint64_t b, unsigned shift) noexcept {
#if defined(__SIZEOF_INT128__)
  __extension__ using u128 = unsigned __int128;
  return static_cast<std::uint64_t>(static_cast<u128>(a) * b >> shift);
#else
  return mul_shift_32(a, b, shift);
#endif
}

// Nanoseconds in a count of ticks, modulo 2^64: one multiply and one
// shift, no division and no floating point.
[[nodiscard]] constexpr std::uint64_t to_ns(std::uint64_t ticks, std::uint64_t word) noexcept {
  const Scale s = scale_of(word);
  return mul_shift(ticks, s.mult, s.shift);
}

// The fixed-point form of a period in nanoseconds per tick, with the most
// bits of precision that fit: the largest shift for which the multiplier
// stays below 2^56.  A period that no multiplier holds (0, negative, not a
// number, 2^56 ns or more) has none: mult 0.
[[nodiscard]] inline Scale scale_for(double ns_per_tick) noexcept {
  constexpr double limit = 72057594037927936.0;  // 2^56
  if (!(ns_per_tick > 0) || !(ns_per_tick < limit)) return {0, 0};
  unsigned shift = 0;
  while (shift < 63 && std::ldexp(ns_per_tick, static_cast<int>(shift) + 1) < limit) ++shift;
  const double m = std::nearbyint(std::ldexp(ns_per_tick, static_cast<int>(shift)));
  if (!(m >= 1) || !(m < limit)) return {0, 0};
  return {static_cast<std::uint64_t>(m), shift};
}

// How closely the counter must follow CLOCK_MONOTONIC: the rates measured
// over two consecutive windows agree within this, beyond what the reads'
// own cost leaves uncertain; a stated frequency agrees with the measured
// one as closely.  Ordinary quartz drifts by tens of ppm over days, not
// within milliseconds; a counter that is emulated, stopped or rescaled
// misses by far more.
inline constexpr double tolerance_ppm = 100;
// A measured scale is used only when the reads' cost leaves it this
// precise, so that it stays well within the tolerance above.
inline constexpr double precision_ppm = 20;
inline constexpr std::uint64_t window_ns = 5000000;
inline constexpr int samples = 5;
inline constexpr int attempts = 3;

// One monotonic reading and the counter's reading at that instant, known
// to within width / 2 ticks: the monotonic read bracketed by two counter
// reads, the narrowest bracket of a few.
struct Sample {
  std::uint64_t ticks;
  std::uint64_t ns;
  std::uint64_t width;
  bool ok;
};

[[nodiscard]] constexpr std::uint64_t count_of_reading(const timespec& t) noexcept {
  return static_cast<std::uint64_t>(t.tv_sec) * 1000000000U + static_cast<std::uint64_t>(t.tv_nsec);
}

template <class H>
[[nodiscard]] Sample sample(H& hw) noexcept {
  Sample best{0, 0, 0, false};
  for (int i = 0; i < samples; ++i) {
    const std::uint64_t before = hw.ticks();
    timespec t{};
    if (hw.gettime(t) != 0) return {0, 0, 0, false};
    const std::uint64_t after = hw.ticks();
    if (after < before) return {0, 0, 0, false};
    const std::uint64_t width = after - before;
    if (!best.ok || width < best.width) best = {before + width / 2, count_of_reading(t), width, true};
  }
  return best;
}

// The counter's step: the smallest rise seen between consecutive reads, or
// 0 if it does not move at all.  A reading may lag the instant it stands
// for by up to a step (qemu's aarch64 counter moves in whole microseconds,
// 62 ticks at a time), so each sample is uncertain by its step as well as
// by its bracket.
template <class H>
[[nodiscard]] std::uint64_t step(H& hw) noexcept {
  constexpr int tries = 3;
  constexpr int spins = 1000000;
  std::uint64_t least = 0;
  for (int i = 0; i < tries; ++i) {
    const std::uint64_t first = hw.ticks();
    std::uint64_t next = first;
    for (int n = 0; n < spins && next == first; ++n) next = hw.ticks();
    if (next <= first) return 0;
    if (least == 0 || next - first < least) least = next - first;
  }
  return least;
}

// One attempt: three samples a window apart.  Answers the word to publish,
// monotonic_word when the counter fails a check, or not_calibrated when
// the reads' cost left this attempt too imprecise to judge.
template <class H>
[[nodiscard]] std::uint64_t attempt(H& hw) noexcept {
  const std::uint64_t lag = step(hw);
  if (lag == 0) return monotonic_word;
  const Sample s0 = sample(hw);
  if (!s0.ok) return monotonic_word;
  hw.pause(window_ns);
  const Sample s1 = sample(hw);
  if (!s1.ok) return monotonic_word;
  hw.pause(window_ns);
  const Sample s2 = sample(hw);
  if (!s2.ok) return monotonic_word;
  // Both clocks must have moved forward over both windows.
  if (!(s0.ticks < s1.ticks && s1.ticks < s2.ticks && s0.ns < s1.ns && s1.ns < s2.ns)) return monotonic_word;

  const auto d = [](std::uint64_t a, std::uint64_t b) { return static_cast<double>(b - a); };
  const double ticks_a = d(s0.ticks, s1.ticks);
  const double ticks_b = d(s1.ticks, s2.ticks);
  const double ns_a = d(s0.ns, s1.ns);
  const double ns_b = d(s1.ns, s2.ns);
  const double rate_a = ns_a / ticks_a;
  const double rate = d(s0.ns, s2.ns) / d(s0.ticks, s2.ticks);
  // Each sample's uncertainty, in ticks: half its bracket and a step.
  const double w0 = static_cast<double>(s0.width) / 2 + static_cast<double>(lag);
  const double w1 = static_cast<double>(s1.width) / 2 + static_cast<double>(lag);
  const double w2 = static_cast<double>(s2.width) / 2 + static_cast<double>(lag);

  // The second window as the first window's rate predicts it, against what
  // the monotonic clock says: apart by no more than the tolerance, the
  // uncertainty of the first rate carried over, and the second window's
  // own ends (and a nanosecond of resolution at each).
  const double predicted = rate_a * ticks_b;
  const double slack = tolerance_ppm * 1e-6 * ns_b + rate_a * ((w0 + w1) * ticks_b / ticks_a + w1 + w2) + 2;
  if (!(std::fabs(predicted - ns_b) <= slack)) return monotonic_word;

  const double nominal = hw.nominal_ns_per_tick();
  double ns_per_tick = rate;
  if (nominal > 0) {
    const double total_ns = ns_a + ns_b;
    const double total_ticks = ticks_a + ticks_b;
    const double off = std::fabs(nominal * total_ticks - total_ns);
    if (!(off <= tolerance_ppm * 1e-6 * total_ns + nominal * (w0 + w2) + 2)) return monotonic_word;
    ns_per_tick = nominal;
  } else if (!(rate * (w0 + w2) <= precision_ppm * 1e-6 * (ns_a + ns_b))) {
    return not_calibrated;
  }
  const Scale s = scale_for(ns_per_tick);
  if (s.mult == 0) return monotonic_word;
  return pack(hw.source, s);
}

// The word to publish for this hardware: never not_calibrated.  Costs about
// two windows when the counter is usable, and nothing when it is not.  Out
// of line: it runs once, and the readers' path should not carry it.
template <class H>
[[nodiscard, gnu::noinline, gnu::cold]] std::uint64_t calibrate(H& hw) noexcept {
  if (!hw.usable()) return monotonic_word;
  for (int i = 0; i < attempts; ++i) {
    const std::uint64_t word = attempt(hw);
    if (word != not_calibrated) return word;
  }
  return monotonic_word;
}

// Stores word unless another calibration got there first, and returns the
// word in force, as the clock's start is published.
[[nodiscard]] inline std::uint64_t publish(std::atomic<std::uint64_t>& state, std::uint64_t word) noexcept {
  std::uint64_t expected = not_calibrated;
  if (state.compare_exchange_strong(expected, word, std::memory_order_release, std::memory_order_acquire)) return word;
  return expected;
}

// The word in force, calibrating first if none is: each caller that finds
// none calibrates on its own, and the first to finish sets it for all, so
// no call waits for another.
template <class H>
[[nodiscard]] inline std::uint64_t word_in_force(std::atomic<std::uint64_t>& state, H& hw) noexcept {
  const std::uint64_t word = state.load(std::memory_order_acquire);
  if (word != not_calibrated) [[likely]] return word;
  return publish(state, calibrate(hw));
}

}  // namespace velk_clock::detail::fast
