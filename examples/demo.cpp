// Times a stretch of work with a velk counter and prints how long it took.
#include <velk/velk.hpp>
#include <velk/clock.hpp>

#include <cstdint>
#include <iostream>

namespace {

// Something worth timing: the number of primes below n, by trial division.
std::uint64_t count_primes(std::uint64_t n) {
  std::uint64_t found = 0;
  for (std::uint64_t k = 2; k < n; ++k) {
    bool prime = true;
    for (std::uint64_t d = 2; d * d <= k; ++d) {
      if (k % d == 0) {
        prime = false;
        break;
      }
    }
    found += prime ? 1 : 0;
  }
  return found;
}

}  // namespace

int main() {
  const auto counter = velk_clock::counter();
  const std::uint64_t primes = count_primes(200000);
  const velk::Span took = velk_clock::count(counter);

  std::cout << primes << " primes below 200000\n";
  std::cout << "took " << took << '\n';
  std::cout << "exactly " << velk::Span::to_uint64_ns(took) << " ns, clock period "
            << velk_clock::period().value_or(velk::Span::zero) << '\n';
  std::cout << "since velk_clock was loaded: " << velk_clock::elapsed() << '\n';
}
