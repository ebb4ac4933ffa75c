#pragma once

#include <cstddef>

namespace talvora::ml {

// How much of a model folder's tokenizer files the tokenizer loader and the checkpoint converter accept.
// A Whisper tokenizer.json is about 2.5 MiB and takes about 10 MiB once read; the larger language models'
// (150,000 tokens and as many merges) take about 55 MiB, and the largest (260,000 tokens, half a million
// merges) about 180 MiB. A file that would take more is refused while it is read: a wide file of tiny
// values takes 20 to 40 times its length.
inline constexpr std::size_t kMaxTokenizerFileBytes = std::size_t{256} << 20;
inline constexpr std::size_t kMaxTokenizerMemory = std::size_t{256} << 20;
// tokenizer_config.json names the special tokens and holds the chat template: a few hundred kilobytes at
// the most.
inline constexpr std::size_t kMaxTokenizerConfigBytes = std::size_t{16} << 20;
inline constexpr std::size_t kMaxTokenizerConfigMemory = std::size_t{64} << 20;

} // namespace talvora::ml
