#pragma once

#include <cstdint>

namespace talvora {

// splitmix64: small, fast and the same sequence on every platform and library, for reproducible random
// weights and seeded sampling.
class SplitMix {
public:
    explicit SplitMix(std::uint64_t seed) : state_(seed) {}

    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }
    // In [0, 1), with 24 random bits.
    float uniform() { return static_cast<float>(next() >> 40) / static_cast<float>(1u << 24); }
    // In [0, 1), with 53 random bits.
    double uniformDouble() { return static_cast<double>(next() >> 11) * (1.0 / 9007199254740992.0); }
    // Irwin-Hall with four terms, scaled to unit variance.
    float normal() { return (uniform() + uniform() + uniform() + uniform() - 2.0f) * 1.7320508f; }

private:
    std::uint64_t state_;
};

} // namespace talvora
