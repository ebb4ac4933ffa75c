#!/usr/bin/env python3
"""Writes a Whisper model with random weights (reproducible by --seed): a variant folder in our format, or
with --standard-checkpoint a checkpoint folder as the public model hub publishes it.

Real sizes for benchmarks:   make_random_whisper_model.py --size base --out /tmp/base
Tiny models for tests:       make_random_whisper_model.py --dims 80,50,64,2,2,101,32,64,2,2 --out /tmp/tiny
  (--dims lists n_mels, n_audio_ctx, n_audio_state, n_audio_head, n_audio_layer, n_vocab, n_text_ctx,
   n_text_state, n_text_head, n_text_layer)
A hub repository to serve:   make_random_whisper_model.py --size tiny --english --standard-checkpoint \\
                                 --out /srv/hub/openai/whisper-tiny.en
  (config.json, generation_config.json, preprocessor_config.json, model.safetensors under the hub's parameter
   names, tokenizer.json and tokenizer_config.json: the English vocabulary built from tests/data/gpt2-bpe,
   or copies of the --tokenizer files)
"""
import argparse
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import whisper_mlmodel as wm  # noqa: E402

DEFAULT_GPT2 = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "tests", "data", "gpt2-bpe")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    group = parser.add_mutually_exclusive_group(required=True)
    group.add_argument("--size", choices=sorted(wm.KNOWN_SIZES))
    group.add_argument("--dims", help="ten comma-separated dimensions")
    parser.add_argument("--english", action="store_true",
                        help="with --size: the English-only vocabulary (51864 tokens) of the .en models")
    parser.add_argument("--out", required=True)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--cache-length", type=int, default=224, help="decoder cache positions S")
    parser.add_argument("--alignment-heads", default="", help="layer:head pairs, e.g. 1:0,2:3")
    parser.add_argument("--float32", action="store_true", help="store F32 weights instead of F16")
    parser.add_argument("--standard-checkpoint", action="store_true",
                        help="write the hub's checkpoint layout instead of our variant folder")
    parser.add_argument("--checkpoint-dtype", choices=["F32", "F16", "BF16"], default="F32",
                        help="dtype of model.safetensors with --standard-checkpoint")
    parser.add_argument("--tokenizer", action="append", default=[],
                        help="with --standard-checkpoint: a tokenizer file to copy (repeatable) instead of "
                             "building the English one")
    parser.add_argument("--gpt2-data", default=DEFAULT_GPT2,
                        help="folder with GPT-2's encoder.json and vocab.bpe (default: %(default)s)")
    args = parser.parse_args()
    if args.size:
        d = wm.known_dimensions(args.size, args.english)
    else:
        values = [int(v) for v in args.dims.split(",")]
        if len(values) != 10:
            parser.error("--dims needs ten numbers")
        d = dict(zip(wm.DIMENSION_KEYS, values))
    heads = [tuple(int(x) for x in pair.split(":")) for pair in args.alignment_heads.split(",") if pair]
    if args.standard_checkpoint:
        if not args.tokenizer:
            if not os.path.isfile(os.path.join(args.gpt2_data, "encoder.json")):
                parser.error("no GPT-2 vocabulary in %s (give --gpt2-data or --tokenizer)" % args.gpt2_data)
            if d["n_vocab"] != wm.ENGLISH_VOCABULARY:
                print("warning: the built tokenizer has %d tokens but the model %d (use --english)"
                      % (wm.ENGLISH_VOCABULARY, d["n_vocab"]), file=sys.stderr)
        wm.write_standard_checkpoint(args.out, d, args.seed, args.checkpoint_dtype, heads, args.tokenizer,
                                     args.gpt2_data)
    else:
        cache_length = min(args.cache_length, d["n_text_ctx"])
        wm.write_variant(args.out, d, wm.random_parameters(d, args.seed), cache_length, heads, not args.float32)
    print("wrote", args.out)
    return 0


if __name__ == "__main__":
    sys.exit(main())
