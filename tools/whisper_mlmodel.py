"""Reading and writing our compiled-model format (see tools/README.md), for the command-line tools.

Only the standard library and NumPy are used.
"""
import json
import os
import shutil
import struct

import numpy as np

FORMAT = "talvora-mlmodel"
FORMAT_VERSION = 1
DIMENSION_KEYS = ("n_mels", "n_audio_ctx", "n_audio_state", "n_audio_head", "n_audio_layer",
                  "n_vocab", "n_text_ctx", "n_text_state", "n_text_head", "n_text_layer")
HOP_LENGTH = 160

KNOWN_SIZES = {
    "tiny": dict(n_mels=80, n_audio_state=384, n_audio_head=6, n_audio_layer=4),
    "base": dict(n_mels=80, n_audio_state=512, n_audio_head=8, n_audio_layer=6),
    "small": dict(n_mels=80, n_audio_state=768, n_audio_head=12, n_audio_layer=12),
    "medium": dict(n_mels=80, n_audio_state=1024, n_audio_head=16, n_audio_layer=24),
    "large-v3": dict(n_mels=128, n_audio_state=1280, n_audio_head=20, n_audio_layer=32),
}


def known_dimensions(size):
    base = KNOWN_SIZES[size]
    return dict(n_mels=base["n_mels"], n_audio_ctx=1500, n_audio_state=base["n_audio_state"],
                n_audio_head=base["n_audio_head"], n_audio_layer=base["n_audio_layer"],
                n_vocab=51866 if size == "large-v3" else 51865, n_text_ctx=448,
                n_text_state=base["n_audio_state"], n_text_head=base["n_audio_head"],
                n_text_layer=base["n_audio_layer"])


def read_safetensors(path):
    """name -> float32 array (F16, F32 and BF16 tensors; others are skipped)."""
    with open(path, "rb") as f:
        (n,) = struct.unpack("<Q", f.read(8))
        header = json.loads(f.read(n))
        data = f.read()
    tensors = {}
    for name, entry in header.items():
        if name == "__metadata__":
            continue
        begin, end = entry["data_offsets"]
        raw = data[begin:end]
        dtype = entry["dtype"]
        if dtype == "F16":
            array = np.frombuffer(raw, dtype="<f2").astype(np.float32)
        elif dtype == "F32":
            array = np.frombuffer(raw, dtype="<f4").copy()
        elif dtype == "BF16":
            array = (np.frombuffer(raw, dtype="<u2").astype(np.uint32) << 16).view(np.float32)
        else:
            continue
        tensors[name] = array.reshape(entry["shape"])
    return tensors


def write_safetensors(path, tensors, half=True):
    """Writes name -> array (in the given order) as F16 (half) or F32."""
    dtype, tag = ("<f2", "F16") if half else ("<f4", "F32")
    header, blobs, offset = {}, [], 0
    for name, array in tensors.items():
        blob = np.ascontiguousarray(array, dtype=dtype).tobytes()
        header[name] = {"dtype": tag, "shape": list(array.shape), "data_offsets": [offset, offset + len(blob)]}
        blobs.append(blob)
        offset += len(blob)
    text = json.dumps(header, separators=(",", ":"))
    text += " " * ((8 - (len(text) + 8) % 8) % 8)
    with open(path, "wb") as f:
        f.write(struct.pack("<Q", len(text)))
        f.write(text.encode("utf-8"))
        for blob in blobs:
            f.write(blob)


def features(kind, d, cache_length, alignment):
    frames = 2 * d["n_audio_ctx"]
    mel = [1, d["n_mels"], 1, frames]
    enc = [1, d["n_audio_state"], 1, d["n_audio_ctx"]]
    f = lambda name, t, shape: {"name": name, "dataType": t, "shape": shape}
    if kind == "MelSpectrogram":
        return [f("audio", "Float32", [frames * HOP_LENGTH])], [f("melspectrogram_features", "Float16", mel)]
    if kind == "AudioEncoder":
        return [f("melspectrogram_features", "Float16", mel)], [f("encoder_output_embeds", "Float16", enc)]
    e = d["n_text_layer"] * d["n_text_state"]
    cache, mask = [1, e, 1, cache_length], [1, cache_length]
    inputs = [f("input_ids", "Int32", [1]), f("cache_length", "Int32", [1]), f("key_cache", "Float16", cache),
              f("value_cache", "Float16", cache), f("kv_cache_update_mask", "Int32", mask),
              f("encoder_output_embeds", "Float16", enc), f("decoder_key_padding_mask", "Float16", mask)]
    outputs = [f("logits", "Float16", [1, 1, d["n_vocab"]]), f("key_cache_updates", "Float16", [1, e, 1, 1]),
               f("value_cache_updates", "Float16", [1, e, 1, 1])]
    if alignment:
        outputs.append(f("alignment_heads_weights", "Float16", [1, d["n_audio_ctx"]]))
    return inputs, outputs


def write_description(folder, kind, d, cache_length=224, alignment_heads=()):
    os.makedirs(folder, exist_ok=True)
    inputs, outputs = features(kind, d, cache_length, bool(alignment_heads))
    description = {"format": FORMAT, "formatVersion": FORMAT_VERSION, "kind": kind,
                   "dimensions": {key: int(d[key]) for key in DIMENSION_KEYS}}
    if kind == "TextDecoder" and alignment_heads:
        description["alignment_heads"] = [[int(l), int(h)] for l, h in alignment_heads]
    description["inputs"] = inputs
    description["outputs"] = outputs
    if kind != "MelSpectrogram":
        description["weights"] = "weights.safetensors"
    with open(os.path.join(folder, "model.json"), "w") as f:
        json.dump(description, f, indent=2)
        f.write("\n")


def expected_shapes(d):
    """The parameter names and shapes a checkpoint of these dimensions holds."""
    shapes = {}
    a, t = d["n_audio_state"], d["n_text_state"]

    def block(prefix, n, cross):
        for part in ["attn"] + (["cross_attn"] if cross else []):
            shapes[prefix + part + "_ln.weight"] = [n]
            shapes[prefix + part + "_ln.bias"] = [n]
            for p in ("query", "key", "value", "out"):
                shapes[prefix + part + "." + p + ".weight"] = [n, n]
                if p != "key":
                    shapes[prefix + part + "." + p + ".bias"] = [n]
        shapes[prefix + "mlp_ln.weight"] = [n]
        shapes[prefix + "mlp_ln.bias"] = [n]
        shapes[prefix + "mlp.0.weight"] = [4 * n, n]
        shapes[prefix + "mlp.0.bias"] = [4 * n]
        shapes[prefix + "mlp.2.weight"] = [n, 4 * n]
        shapes[prefix + "mlp.2.bias"] = [n]

    shapes["encoder.conv1.weight"] = [a, d["n_mels"], 3]
    shapes["encoder.conv1.bias"] = [a]
    shapes["encoder.conv2.weight"] = [a, a, 3]
    shapes["encoder.conv2.bias"] = [a]
    shapes["encoder.positional_embedding"] = [d["n_audio_ctx"], a]
    for l in range(d["n_audio_layer"]):
        block("encoder.blocks.%d." % l, a, False)
    shapes["encoder.ln_post.weight"] = [a]
    shapes["encoder.ln_post.bias"] = [a]
    shapes["decoder.token_embedding.weight"] = [d["n_vocab"], t]
    shapes["decoder.positional_embedding"] = [d["n_text_ctx"], t]
    for l in range(d["n_text_layer"]):
        block("decoder.blocks.%d." % l, t, True)
    shapes["decoder.ln.weight"] = [t]
    shapes["decoder.ln.bias"] = [t]
    return shapes


def write_variant(folder, d, tensors, cache_length=224, alignment_heads=(), half=True, tokenizer_files=()):
    """The three .mlmodelc folders of a variant, plus copies of the tokenizer files beside them."""
    shapes = expected_shapes(d)
    for name, shape in shapes.items():
        if name not in tensors:
            raise ValueError("the checkpoint lacks " + name)
        if list(tensors[name].shape) != shape:
            raise ValueError("%s has shape %s, expected %s" % (name, list(tensors[name].shape), shape))
    encoder = {n: tensors[n] for n in shapes if n.startswith("encoder.")}
    decoder = {n: tensors[n] for n in shapes if n.startswith("decoder.")}
    write_description(os.path.join(folder, "MelSpectrogram.mlmodelc"), "MelSpectrogram", d, cache_length)
    write_description(os.path.join(folder, "AudioEncoder.mlmodelc"), "AudioEncoder", d, cache_length)
    write_description(os.path.join(folder, "TextDecoder.mlmodelc"), "TextDecoder", d, cache_length, alignment_heads)
    write_safetensors(os.path.join(folder, "AudioEncoder.mlmodelc", "weights.safetensors"), encoder, half)
    write_safetensors(os.path.join(folder, "TextDecoder.mlmodelc", "weights.safetensors"), decoder, half)
    for path in tokenizer_files:
        shutil.copyfile(path, os.path.join(folder, os.path.basename(path)))


def sinusoids(length, channels):
    increment = np.log(10000) / (channels // 2 - 1)
    inv = np.exp(-increment * np.arange(channels // 2))
    scaled = np.arange(length)[:, None] * inv[None, :]
    return np.concatenate([np.sin(scaled), np.cos(scaled)], axis=1)


def random_parameters(d, seed):
    rng = np.random.default_rng(seed)
    tensors = {}
    for name, shape in expected_shapes(d).items():
        if name == "encoder.positional_embedding":
            tensors[name] = sinusoids(*shape).astype(np.float32)
        elif name.endswith("_ln.weight") or name.endswith("ln_post.weight") or name == "decoder.ln.weight":
            tensors[name] = (1.0 + 0.1 * rng.standard_normal(shape)).astype(np.float32)
        elif name.endswith(".bias"):
            tensors[name] = (0.05 * rng.standard_normal(shape)).astype(np.float32)
        elif name == "decoder.token_embedding.weight":
            tensors[name] = (0.5 * rng.standard_normal(shape)).astype(np.float32)
        elif name == "decoder.positional_embedding":
            tensors[name] = (0.2 * rng.standard_normal(shape)).astype(np.float32)
        else:
            fan_in = int(np.prod(shape[1:]))
            tensors[name] = (rng.standard_normal(shape) / np.sqrt(fan_in)).astype(np.float32)
    return tensors
