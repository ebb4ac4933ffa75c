"""Reading and writing our compiled-model format (see tools/README.md), for the command-line tools.

Only the standard library and NumPy are used.
"""
import json
import os
import re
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
    "large-v3-turbo": dict(n_mels=128, n_audio_state=1280, n_audio_head=20, n_audio_layer=32, n_text_layer=4),
}
ENGLISH_VOCABULARY = 51864  # the ".en" models: GPT-2's 50,257 tokens and Whisper's special tokens


def known_dimensions(size, english=False):
    base = KNOWN_SIZES[size]
    vocabulary = ENGLISH_VOCABULARY if english else 51866 if size.startswith("large-v3") else 51865
    return dict(n_mels=base["n_mels"], n_audio_ctx=1500, n_audio_state=base["n_audio_state"],
                n_audio_head=base["n_audio_head"], n_audio_layer=base["n_audio_layer"],
                n_vocab=vocabulary, n_text_ctx=448,
                n_text_state=base["n_audio_state"], n_text_head=base["n_audio_head"],
                n_text_layer=base.get("n_text_layer", base["n_audio_layer"]))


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


def iter_random_parameters(d, seed):
    """(name, float32 array) for every parameter in turn, so that only one is held at a time."""
    rng = np.random.default_rng(seed)
    for name, shape in expected_shapes(d).items():
        if name == "encoder.positional_embedding":
            yield name, sinusoids(*shape).astype(np.float32)
        elif name.endswith("_ln.weight") or name.endswith("ln_post.weight") or name == "decoder.ln.weight":
            yield name, (1.0 + 0.1 * rng.standard_normal(shape)).astype(np.float32)
        elif name.endswith(".bias"):
            yield name, (0.05 * rng.standard_normal(shape)).astype(np.float32)
        elif name == "decoder.token_embedding.weight":
            yield name, (0.5 * rng.standard_normal(shape)).astype(np.float32)
        elif name == "decoder.positional_embedding":
            yield name, (0.2 * rng.standard_normal(shape)).astype(np.float32)
        else:
            fan_in = int(np.prod(shape[1:]))
            yield name, (rng.standard_normal(shape) / np.sqrt(fan_in)).astype(np.float32)


def random_parameters(d, seed):
    return dict(iter_random_parameters(d, seed))


# ---- The checkpoint layout of the public model hub ----

_HUB_WHOLE = {
    "encoder.positional_embedding": "encoder.embed_positions.weight",
    "decoder.positional_embedding": "decoder.embed_positions.weight",
    "decoder.token_embedding.weight": "decoder.embed_tokens.weight",
    "encoder.ln_post.weight": "encoder.layer_norm.weight",
    "encoder.ln_post.bias": "encoder.layer_norm.bias",
    "decoder.ln.weight": "decoder.layer_norm.weight",
    "decoder.ln.bias": "decoder.layer_norm.bias",
}
_HUB_PARTS = [
    ("cross_attn_ln.", "encoder_attn_layer_norm."), ("attn_ln.", "self_attn_layer_norm."),
    ("mlp_ln.", "final_layer_norm."), ("mlp.0.", "fc1."), ("mlp.2.", "fc2."),
    ("cross_attn.query.", "encoder_attn.q_proj."), ("cross_attn.key.", "encoder_attn.k_proj."),
    ("cross_attn.value.", "encoder_attn.v_proj."), ("cross_attn.out.", "encoder_attn.out_proj."),
    ("attn.query.", "self_attn.q_proj."), ("attn.key.", "self_attn.k_proj."),
    ("attn.value.", "self_attn.v_proj."), ("attn.out.", "self_attn.out_proj."),
]


def standard_name(name):
    """Our parameter name as the hub's checkpoints spell it."""
    if name in _HUB_WHOLE:
        return "model." + _HUB_WHOLE[name]
    m = re.match(r"(encoder|decoder)\.blocks\.(\d+)\.(.*)$", name)
    if m:
        for ours, theirs in _HUB_PARTS:
            if m.group(3).startswith(ours):
                return "model.%s.layers.%s.%s%s" % (m.group(1), m.group(2), theirs, m.group(3)[len(ours):])
    return "model." + name


_DTYPES = {"F32": ("<f4", 4), "F16": ("<f2", 2), "BF16": (None, 2)}


def _encode(array, dtype):
    if dtype == "BF16":
        bits = np.ascontiguousarray(array, dtype="<f4").view("<u4").astype(np.uint64)
        rounded = (bits + 0x7FFF + ((bits >> 16) & 1)) >> 16  # round to nearest even
        return rounded.astype("<u2").tobytes()
    return np.ascontiguousarray(array, dtype=_DTYPES[dtype][0]).tobytes()


def english_tokenizer(gpt2_folder):
    """tokenizer.json and tokenizer_config.json contents of the English Whisper vocabulary: GPT-2's byte-level
    BPE (encoder.json and vocab.bpe in gpt2_folder) with Whisper's special tokens from id 50256 on."""
    with open(os.path.join(gpt2_folder, "encoder.json"), encoding="utf-8") as f:
        vocab = json.load(f)
    with open(os.path.join(gpt2_folder, "vocab.bpe"), encoding="utf-8") as f:
        merges = [line.rstrip("\n") for line in f if line.strip() and not line.startswith("#version")]
    specials = ["<|endoftext|>", "<|startoftranscript|>"] + ["<|%s|>" % code for code in LANGUAGES]
    specials += ["<|translate|>", "<|transcribe|>", "<|startoflm|>", "<|startofprev|>", "<|nocaptions|>",
                 "<|notimestamps|>"] + ["<|%.2f|>" % (i * 0.02) for i in range(1501)]
    added = [{"id": 50256 + i, "content": text, "single_word": False, "lstrip": False, "rstrip": False,
              "normalized": False, "special": True} for i, text in enumerate(specials)]
    tokenizer = {
        "version": "1.0", "truncation": None, "padding": None, "added_tokens": added, "normalizer": None,
        "pre_tokenizer": {"type": "ByteLevel", "add_prefix_space": False, "trim_offsets": True, "use_regex": True},
        "post_processor": None,
        "decoder": {"type": "ByteLevel", "add_prefix_space": True, "trim_offsets": True, "use_regex": True},
        "model": {"type": "BPE", "dropout": None, "unk_token": None, "continuing_subword_prefix": "",
                  "end_of_word_suffix": "", "fuse_unk": False, "byte_fallback": False, "vocab": vocab,
                  "merges": merges},
    }
    config = {"tokenizer_class": "WhisperTokenizer", "bos_token": "<|endoftext|>", "eos_token": "<|endoftext|>",
              "unk_token": "<|endoftext|>", "model_max_length": 1024}
    return tokenizer, config


LANGUAGES = ("en zh de es ru ko fr ja pt tr pl ca nl ar sv it id hi fi vi he uk el ms cs ro da hu ta no th ur hr "
             "bg lt la mi ml cy sk te fa lv bn sr az sl kn et mk br eu is hy ne mn bs kk sq sw gl mr pa si km sn "
             "yo so af oc ka be tg sd gu am yi lo uz fo ht ps tk nn mt sa lb my bo tl mg as tt haw ln ha ba jw "
             "su").split()


def write_standard_checkpoint(folder, d, seed, dtype="F32", alignment_heads=(), tokenizer_files=(),
                              gpt2_folder=None):
    """A checkpoint folder as the public model hub publishes it: config.json, generation_config.json,
    preprocessor_config.json, model.safetensors (hub names, random weights written one tensor at a time) and
    the tokenizer files (copied from tokenizer_files, or built from the GPT-2 vocabulary in gpt2_folder)."""
    os.makedirs(folder, exist_ok=True)
    english = d["n_vocab"] < 51865
    eos, start = (50256, 50257) if english else (50257, 50258)
    config = {
        "architectures": ["WhisperForConditionalGeneration"], "model_type": "whisper",
        "num_mel_bins": d["n_mels"], "d_model": d["n_audio_state"], "encoder_layers": d["n_audio_layer"],
        "encoder_attention_heads": d["n_audio_head"], "encoder_ffn_dim": 4 * d["n_audio_state"],
        "decoder_layers": d["n_text_layer"], "decoder_attention_heads": d["n_text_head"],
        "decoder_ffn_dim": 4 * d["n_text_state"], "vocab_size": d["n_vocab"],
        "max_source_positions": d["n_audio_ctx"], "max_target_positions": d["n_text_ctx"],
        "activation_function": "gelu", "scale_embedding": False, "tie_word_embeddings": True,
        "bos_token_id": eos, "eos_token_id": eos, "pad_token_id": eos, "decoder_start_token_id": start,
        "torch_dtype": {"F32": "float32", "F16": "float16", "BF16": "bfloat16"}[dtype],
    }
    generation = {"decoder_start_token_id": start, "eos_token_id": eos, "is_multilingual": not english,
                  "max_length": d["n_text_ctx"]}
    if alignment_heads:
        generation["alignment_heads"] = [[int(l), int(h)] for l, h in alignment_heads]
    preprocessor = {"chunk_length": 30, "feature_extractor_type": "WhisperFeatureExtractor",
                    "feature_size": d["n_mels"], "hop_length": HOP_LENGTH, "n_fft": 400,
                    "n_samples": 320 * d["n_audio_ctx"], "nb_max_frames": 2 * d["n_audio_ctx"],
                    "padding_side": "right", "padding_value": 0.0, "processor_class": "WhisperProcessor",
                    "return_attention_mask": False, "sampling_rate": 16000}
    for name, content in (("config.json", config), ("generation_config.json", generation),
                          ("preprocessor_config.json", preprocessor)):
        with open(os.path.join(folder, name), "w") as f:
            json.dump(content, f, indent=2)
            f.write("\n")

    size = _DTYPES[dtype][1]
    header, offset = {"__metadata__": {"format": "pt"}}, 0
    for name, shape in expected_shapes(d).items():
        names = [standard_name(name)] + (["proj_out.weight"] if name == "decoder.token_embedding.weight" else [])
        for written in names:
            length = int(np.prod(shape)) * size
            header[written] = {"dtype": dtype, "shape": list(shape), "data_offsets": [offset, offset + length]}
            offset += length
    text = json.dumps(header, separators=(",", ":"))
    text += " " * ((8 - (len(text) + 8) % 8) % 8)
    with open(os.path.join(folder, "model.safetensors"), "wb") as f:
        f.write(struct.pack("<Q", len(text)))
        f.write(text.encode("utf-8"))
        for name, array in iter_random_parameters(d, seed):
            blob = _encode(array, dtype)
            f.write(blob)
            if name == "decoder.token_embedding.weight":
                f.write(blob)  # the tied output projection

    if tokenizer_files:
        for path in tokenizer_files:
            shutil.copyfile(path, os.path.join(folder, os.path.basename(path)))
    else:
        tokenizer, tokenizer_config = english_tokenizer(gpt2_folder)
        with open(os.path.join(folder, "tokenizer.json"), "w", encoding="utf-8") as f:
            json.dump(tokenizer, f, ensure_ascii=False)
        with open(os.path.join(folder, "tokenizer_config.json"), "w", encoding="utf-8") as f:
            json.dump(tokenizer_config, f)
