#!/usr/bin/env python3
"""Independent NumPy reference of a decoder-only language model (the Qwen2 / Llama layout), for the
runtime's numerical tests.

Written from the architecture's mathematics in float64: the whole token sequence at once under a causal
mask (no key-value cache), its own rotary embedding (the half-split "rotate half" form) and its own
grouped-query attention (each key-value head repeated for its group of query heads). The matrices are
rounded to half precision first, as the runtime keeps them; norms and biases stay as stored.

usage: decoder_reference.py --model DIR --out DIR --tokens 1,2,3 [--generate N]
  out/logits.f32  [tokens, vocab]                       the logits after every position
  out/keys.f32    [layers, tokens, kv_heads, head_dim]   the keys after the rotation
  out/values.f32  [layers, tokens, kv_heads, head_dim]
  out/greedy.txt  with --generate: N tokens chosen greedily after the given ones, comma-separated
"""
import argparse
import json
import os
import struct

import numpy as np


def read_safetensors(path):
    with open(path, "rb") as f:
        data = f.read()
    (n,) = struct.unpack("<Q", data[:8])
    header = json.loads(data[8:8 + n])
    base = 8 + n
    tensors = {}
    for name, entry in header.items():
        if name == "__metadata__":
            continue
        begin, end = entry["data_offsets"]
        raw = data[base + begin:base + end]
        if entry["dtype"] == "BF16":
            bits = np.frombuffer(raw, dtype=np.uint16).astype(np.uint32) << 16
            values = bits.view(np.float32)
        else:
            values = np.frombuffer(raw, dtype={"F16": np.float16, "F32": np.float32}[entry["dtype"]])
        tensors[name] = values.reshape(entry["shape"]).astype(np.float64)
    return tensors


def read_checkpoint(folder):
    single = os.path.join(folder, "model.safetensors")
    if os.path.exists(single):
        return read_safetensors(single)
    with open(os.path.join(folder, "model.safetensors.index.json")) as f:
        index = json.load(f)
    tensors = {}
    for shard in sorted(set(index["weight_map"].values())):
        tensors.update(read_safetensors(os.path.join(folder, shard)))
    return tensors


class Model:
    def __init__(self, folder):
        with open(os.path.join(folder, "config.json")) as f:
            c = json.load(f)
        self.d = c["hidden_size"]
        self.layers = c["num_hidden_layers"]
        self.heads = c["num_attention_heads"]
        self.kv_heads = c.get("num_key_value_heads") or self.heads
        self.head_dim = c.get("head_dim") or self.d // self.heads
        self.eps = c.get("rms_norm_eps", 1e-6)
        self.theta = c.get("rope_theta", 10000.0)
        self.scaling = c.get("rope_scaling") or {}
        tensors = read_checkpoint(folder)
        # The runtime keeps every matrix in half precision.
        self.w = {k: (v.astype(np.float16).astype(np.float64) if v.ndim == 2 else v) for k, v in tensors.items()}
        self.head = self.w.get("lm_head.weight") if not c.get("tie_word_embeddings", False) else None
        if self.head is None:
            self.head = self.w["model.embed_tokens.weight"]

    def rms_norm(self, x, weight):
        return x / np.sqrt(np.mean(x * x, axis=-1, keepdims=True) + self.eps) * weight

    def rotary(self, x, positions):
        # x [tokens, heads, head_dim]; the first half of each head pairs with the second half.
        half = self.head_dim // 2
        inv_freq = self.theta ** (-np.arange(0, half, dtype=np.float64) * 2.0 / self.head_dim)
        if self.scaling.get("rope_type") == "llama3":
            inv_freq = self.llama3_scaled(inv_freq)
        angles = positions[:, None].astype(np.float64) * inv_freq[None, :]
        cos = np.concatenate([np.cos(angles), np.cos(angles)], axis=-1)[:, None, :]
        sin = np.concatenate([np.sin(angles), np.sin(angles)], axis=-1)[:, None, :]
        rotated = np.concatenate([-x[..., half:], x[..., :half]], axis=-1)
        return x * cos + rotated * sin

    def llama3_scaled(self, inv_freq):
        # Long wavelengths are slowed by the factor, short ones kept, and the band between interpolated
        # linearly in (original context / wavelength).
        s = self.scaling
        factor, low, high = s["factor"], s["low_freq_factor"], s["high_freq_factor"]
        original = s["original_max_position_embeddings"]
        wavelength = 2.0 * np.pi / inv_freq
        ratio = original / wavelength
        blend = np.clip((ratio - low) / (high - low), 0.0, 1.0) if high != low else (ratio >= high).astype(np.float64)
        return inv_freq / factor * (1.0 - blend) + inv_freq * blend

    def linear(self, x, name):
        y = x @ self.w[name + ".weight"].T
        if name + ".bias" in self.w:
            y = y + self.w[name + ".bias"]
        return y

    def forward(self, tokens):
        n = len(tokens)
        positions = np.arange(n)
        x = self.w["model.embed_tokens.weight"][np.array(tokens)]
        keys, values = [], []
        causal = np.triu(np.full((n, n), -np.inf), k=1)
        group = self.heads // self.kv_heads
        for l in range(self.layers):
            p = "model.layers.%d." % l
            h = self.rms_norm(x, self.w[p + "input_layernorm.weight"])
            q = self.linear(h, p + "self_attn.q_proj").reshape(n, self.heads, self.head_dim)
            k = self.linear(h, p + "self_attn.k_proj").reshape(n, self.kv_heads, self.head_dim)
            v = self.linear(h, p + "self_attn.v_proj").reshape(n, self.kv_heads, self.head_dim)
            q = self.rotary(q, positions)
            k = self.rotary(k, positions)
            keys.append(k)
            values.append(v)
            out = np.zeros((n, self.heads, self.head_dim))
            for head in range(self.heads):
                kv = head // group
                scores = q[:, head, :] @ k[:, kv, :].T / np.sqrt(self.head_dim) + causal
                scores = np.exp(scores - scores.max(axis=-1, keepdims=True))
                scores /= scores.sum(axis=-1, keepdims=True)
                out[:, head, :] = scores @ v[:, kv, :]
            x = x + self.linear(out.reshape(n, -1), p + "self_attn.o_proj")
            h = self.rms_norm(x, self.w[p + "post_attention_layernorm.weight"])
            gate = self.linear(h, p + "mlp.gate_proj")
            up = self.linear(h, p + "mlp.up_proj")
            x = x + self.linear(gate / (1.0 + np.exp(-gate)) * up, p + "mlp.down_proj")
        logits = self.rms_norm(x, self.w["model.norm.weight"]) @ self.head.T
        return logits, np.stack(keys), np.stack(values)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--model", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--tokens", required=True)
    parser.add_argument("--generate", type=int, default=0)
    args = parser.parse_args()
    model = Model(args.model)
    tokens = [int(t) for t in args.tokens.split(",")]
    logits, keys, values = model.forward(tokens)
    logits.astype(np.float32).tofile(os.path.join(args.out, "logits.f32"))
    keys.astype(np.float32).tofile(os.path.join(args.out, "keys.f32"))
    values.astype(np.float32).tofile(os.path.join(args.out, "values.f32"))
    if args.generate:
        sequence = list(tokens)
        generated = []
        for _ in range(args.generate):
            step_logits, _, _ = model.forward(sequence)
            token = int(np.argmax(step_logits[-1]))
            generated.append(token)
            sequence.append(token)
        with open(os.path.join(args.out, "greedy.txt"), "w") as f:
            f.write(",".join(str(t) for t in generated))


if __name__ == "__main__":
    main()
