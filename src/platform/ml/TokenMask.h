#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace talvora {

// A set of token ids, one bit per id of the vocabulary (bit i of word i / 64). Guided generation hands
// one to the sampler at each step: only the tokens whose bit is set may be chosen.
class TokenMask {
public:
    TokenMask() = default;
    explicit TokenMask(std::size_t size) { reset(size); }

    // Resizes to `size` ids, all cleared.
    void reset(std::size_t size) {
        size_ = size;
        words_.assign((size + 63) / 64, 0);
    }
    void clear() { std::fill(words_.begin(), words_.end(), 0); }

    std::size_t size() const { return size_; }
    bool test(std::size_t id) const { return id < size_ && ((words_[id >> 6] >> (id & 63)) & 1u) != 0; }
    void set(std::size_t id) {
        if (id < size_) words_[id >> 6] |= std::uint64_t{1} << (id & 63);
    }
    void set(std::size_t id, bool allowed) {
        if (id >= size_) return;
        const std::uint64_t bit = std::uint64_t{1} << (id & 63);
        words_[id >> 6] = allowed ? (words_[id >> 6] | bit) : (words_[id >> 6] & ~bit);
    }
    std::size_t count() const {
        std::size_t total = 0;
        for (std::uint64_t word : words_) total += static_cast<std::size_t>(std::popcount(word));
        return total;
    }
    bool empty() const {
        for (std::uint64_t word : words_)
            if (word != 0) return false;
        return true;
    }

    // The packed bits; words past size() hold no set bit.
    const std::vector<std::uint64_t>& words() const { return words_; }
    std::vector<std::uint64_t>& words() { return words_; }

    bool operator==(const TokenMask&) const = default;

private:
    std::size_t size_ = 0;
    std::vector<std::uint64_t> words_;
};

} // namespace talvora
