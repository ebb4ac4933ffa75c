#!/usr/bin/env python3
"""Writes a Whisper variant folder with random weights (reproducible by --seed) in our format.

Real sizes for benchmarks:   make_random_whisper_model.py --size base --out /tmp/base
Tiny models for tests:       make_random_whisper_model.py --dims 80,50,64,2,2,101,32,64,2,2 --out /tmp/tiny
  (--dims lists n_mels, n_audio_ctx, n_audio_state, n_audio_head, n_audio_layer, n_vocab, n_text_ctx,
   n_text_state, n_text_head, n_text_layer)
"""
import argparse
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import whisper_mlmodel as wm  # noqa: E402


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    group = parser.add_mutually_exclusive_group(required=True)
    group.add_argument("--size", choices=sorted(wm.KNOWN_SIZES))
    group.add_argument("--dims", help="ten comma-separated dimensions")
    parser.add_argument("--out", required=True)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--cache-length", type=int, default=224, help="decoder cache positions S")
    parser.add_argument("--alignment-heads", default="", help="layer:head pairs, e.g. 1:0,2:3")
    parser.add_argument("--float32", action="store_true", help="store F32 weights instead of F16")
    args = parser.parse_args()
    if args.size:
        d = wm.known_dimensions(args.size)
    else:
        values = [int(v) for v in args.dims.split(",")]
        if len(values) != 10:
            parser.error("--dims needs ten numbers")
        d = dict(zip(wm.DIMENSION_KEYS, values))
    cache_length = min(args.cache_length, d["n_text_ctx"])
    heads = [tuple(int(x) for x in pair.split(":")) for pair in args.alignment_heads.split(",") if pair]
    wm.write_variant(args.out, d, wm.random_parameters(d, args.seed), cache_length, heads, not args.float32)
    print("wrote", args.out)
    return 0


if __name__ == "__main__":
    sys.exit(main())
