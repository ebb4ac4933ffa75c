#!/usr/bin/env python3
"""Converts a Whisper checkpoint (safetensors with the usual parameter names: encoder.conv1.weight,
encoder.blocks.N.attn.query.weight, decoder.token_embedding.weight, ...) and its tokenizer files into a
variant folder of our format: MelSpectrogram.mlmodelc, AudioEncoder.mlmodelc, TextDecoder.mlmodelc and
copies of the tokenizer files.

  convert_whisper_checkpoint.py --checkpoint model.safetensors --tokenizer tokenizer.json \
      [--tokenizer tokenizer_config.json ...] --out openai_whisper-base [--alignment-heads 3:1,4:2]

The dimensions are read from the tensor shapes (the head count assumes Whisper's 64-wide heads unless
--heads is given). Weights are stored F16 unless --float32.
"""
import argparse
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import whisper_mlmodel as wm  # noqa: E402


def infer_dimensions(tensors, heads):
    def count(prefix):
        found = {int(m.group(1)) for name in tensors for m in [re.match(prefix + r"(\d+)\.", name)] if m}
        return max(found) + 1 if found else 0

    audio_state = tensors["encoder.conv1.weight"].shape[0]
    text_state = tensors["decoder.token_embedding.weight"].shape[1]
    return {
        "n_mels": tensors["encoder.conv1.weight"].shape[1],
        "n_audio_ctx": tensors["encoder.positional_embedding"].shape[0],
        "n_audio_state": audio_state,
        "n_audio_head": heads or audio_state // 64,
        "n_audio_layer": count(r"encoder\.blocks\."),
        "n_vocab": tensors["decoder.token_embedding.weight"].shape[0],
        "n_text_ctx": tensors["decoder.positional_embedding"].shape[0],
        "n_text_state": text_state,
        "n_text_head": heads or text_state // 64,
        "n_text_layer": count(r"decoder\.blocks\."),
    }


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--checkpoint", required=True)
    parser.add_argument("--tokenizer", action="append", default=[], help="tokenizer file to copy (repeatable)")
    parser.add_argument("--out", required=True)
    parser.add_argument("--heads", type=int, default=0)
    parser.add_argument("--cache-length", type=int, default=224)
    parser.add_argument("--alignment-heads", default="", help="layer:head pairs")
    parser.add_argument("--float32", action="store_true")
    args = parser.parse_args()
    tensors = wm.read_safetensors(args.checkpoint)
    # Some exports prefix every name with "model.".
    tensors = {name[6:] if name.startswith("model.") else name: value for name, value in tensors.items()}
    try:
        d = infer_dimensions(tensors, args.heads)
    except KeyError as missing:
        print("error: the checkpoint lacks %s (are the parameter names the usual Whisper ones?)" % missing,
              file=sys.stderr)
        return 1
    if not any(os.path.basename(p) == "tokenizer.json" for p in args.tokenizer):
        print("warning: no tokenizer.json given; the variant folder will have no tokenizer", file=sys.stderr)
    heads = [tuple(int(x) for x in pair.split(":")) for pair in args.alignment_heads.split(",") if pair]
    try:
        wm.write_variant(args.out, d, tensors, min(args.cache_length, d["n_text_ctx"]), heads, not args.float32,
                         args.tokenizer)
    except ValueError as error:
        print("error:", error, file=sys.stderr)
        return 1
    print("wrote", args.out, "with", d)
    return 0


if __name__ == "__main__":
    sys.exit(main())
