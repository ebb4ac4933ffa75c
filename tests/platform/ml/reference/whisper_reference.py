#!/usr/bin/env python3
"""Independent NumPy reference of the three Whisper models, for the runtime's numerical tests.

Written from the model's mathematics in float64, with NumPy's own FFT and the whole token sequence
decoded at once under a causal mask (no key-value cache), so it shares no code path with the runtime.

usage: whisper_reference.py --variant DIR --out DIR [--audio F] [--mel F] [--encoder F] [--tokens 1,2,3]
Inputs and outputs are raw little-endian float32 files:
  --audio   F: the window's samples                      -> out/mel.f32      [n_mels, frames]
  --mel     F: log-mel features [n_mels, frames]          -> out/encoder.f32  [n_audio_state, n_audio_ctx]
  --encoder F: encoder output [n_audio_state, n_audio_ctx] with --tokens
            -> out/logits.f32 [steps, n_vocab], out/keys.f32 and out/values.f32 [steps, layers * state],
               out/alignment.f32 [steps, n_audio_ctx] (when the decoder names alignment heads)
"""
import argparse
import json
import os
import struct
import sys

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
        dtype = {"F16": np.float16, "F32": np.float32}[entry["dtype"]]
        tensors[name] = np.frombuffer(data[base + begin:base + end], dtype=dtype).reshape(entry["shape"]).astype(np.float64)
    return tensors


def hz_to_mel(f):
    f = np.asarray(f, dtype=np.float64)
    f_sp = 200.0 / 3
    mels = f / f_sp
    min_log_hz = 1000.0
    min_log_mel = min_log_hz / f_sp
    logstep = np.log(6.4) / 27.0
    return np.where(f >= min_log_hz, min_log_mel + np.log(np.maximum(f, 1e-10) / min_log_hz) / logstep, mels)


def mel_to_hz(m):
    m = np.asarray(m, dtype=np.float64)
    f_sp = 200.0 / 3
    min_log_hz = 1000.0
    min_log_mel = min_log_hz / f_sp
    logstep = np.log(6.4) / 27.0
    return np.where(m >= min_log_mel, min_log_hz * np.exp(logstep * (m - min_log_mel)), f_sp * m)


def mel_filters(n_mels, sr=16000, n_fft=400, fmax=8000.0):
    fftfreqs = np.linspace(0, sr / 2, 1 + n_fft // 2)
    mel_f = mel_to_hz(np.linspace(hz_to_mel(0.0), hz_to_mel(fmax), n_mels + 2))
    fdiff = np.diff(mel_f)
    ramps = mel_f[:, None] - fftfreqs[None, :]
    lower = -ramps[:-2] / fdiff[:-1, None]
    upper = ramps[2:] / fdiff[1:, None]
    weights = np.maximum(0, np.minimum(lower, upper))
    weights *= (2.0 / (mel_f[2:n_mels + 2] - mel_f[:n_mels]))[:, None]
    return weights.astype(np.float32).astype(np.float64)


def log_mel(audio, n_mels):
    n_fft, hop = 400, 160
    window = 0.5 - 0.5 * np.cos(2 * np.pi * np.arange(n_fft) / n_fft)
    padded = np.pad(audio.astype(np.float64), n_fft // 2, mode="reflect")
    frames = 1 + len(audio) // hop
    index = np.arange(n_fft)[None, :] + hop * np.arange(frames)[:, None]
    spectrum = np.fft.rfft(padded[index] * window, axis=1)
    power = np.abs(spectrum[:-1]) ** 2  # the last frame is dropped
    mel = mel_filters(n_mels) @ power.T
    log_spec = np.log10(np.maximum(mel, 1e-10))
    log_spec = np.maximum(log_spec, log_spec.max() - 8.0)
    return (log_spec + 4.0) / 4.0


def gelu(x):
    from math import erf, sqrt
    return 0.5 * x * (1.0 + np.vectorize(erf)(x / sqrt(2.0)))


def layer_norm(x, w, b, eps=1e-5):
    mean = x.mean(axis=-1, keepdims=True)
    var = ((x - mean) ** 2).mean(axis=-1, keepdims=True)
    return (x - mean) / np.sqrt(var + eps) * w + b


def softmax(x):
    e = np.exp(x - x.max(axis=-1, keepdims=True))
    return e / e.sum(axis=-1, keepdims=True)


def conv1d(x, w, b, stride):
    # x [channels, time], w [out, in, 3], padding 1.
    padded = np.pad(x, ((0, 0), (1, 1)))
    steps = (x.shape[1] + 2 - 3) // stride + 1
    out = np.zeros((w.shape[0], steps))
    for tap in range(3):
        columns = padded[:, tap:tap + stride * (steps - 1) + 1:stride]
        out += w[:, :, tap] @ columns
    return out + b[:, None]


def attention(q, k, v, heads, mask=None):
    # q [n, d], k/v [m, d]; returns output [n, d] and weights [heads, n, m].
    n, d = q.shape
    dh = d // heads
    scale = dh ** -0.25
    qh = (q * scale).reshape(n, heads, dh).transpose(1, 0, 2)
    kh = (k * scale).reshape(k.shape[0], heads, dh).transpose(1, 2, 0)
    vh = v.reshape(v.shape[0], heads, dh).transpose(1, 0, 2)
    scores = qh @ kh
    if mask is not None:
        scores = scores + mask
    weights = softmax(scores)
    return (weights @ vh).transpose(1, 0, 2).reshape(n, d), weights


def encoder(p, dims, mel):
    x = gelu(conv1d(mel, p["encoder.conv1.weight"], p["encoder.conv1.bias"], 1))
    x = gelu(conv1d(x, p["encoder.conv2.weight"], p["encoder.conv2.bias"], 2))
    x = x.T + p["encoder.positional_embedding"]
    heads = dims["n_audio_head"]
    for l in range(dims["n_audio_layer"]):
        b = "encoder.blocks.%d." % l
        h = layer_norm(x, p[b + "attn_ln.weight"], p[b + "attn_ln.bias"])
        q = h @ p[b + "attn.query.weight"].T + p[b + "attn.query.bias"]
        k = h @ p[b + "attn.key.weight"].T
        v = h @ p[b + "attn.value.weight"].T + p[b + "attn.value.bias"]
        o, _ = attention(q, k, v, heads)
        x = x + o @ p[b + "attn.out.weight"].T + p[b + "attn.out.bias"]
        h = layer_norm(x, p[b + "mlp_ln.weight"], p[b + "mlp_ln.bias"])
        h = gelu(h @ p[b + "mlp.0.weight"].T + p[b + "mlp.0.bias"])
        x = x + h @ p[b + "mlp.2.weight"].T + p[b + "mlp.2.bias"]
    return layer_norm(x, p["encoder.ln_post.weight"], p["encoder.ln_post.bias"]).T


def decoder(p, dims, tokens, audio_features, alignment_heads):
    n = len(tokens)
    x = p["decoder.token_embedding.weight"][tokens] + p["decoder.positional_embedding"][:n]
    xa = audio_features.T  # [frames, state]
    heads = dims["n_text_head"]
    mask = np.triu(np.full((n, n), -np.inf), 1)
    keys, values, alignment = [], [], np.zeros((n, xa.shape[0]))
    for l in range(dims["n_text_layer"]):
        b = "decoder.blocks.%d." % l
        h = layer_norm(x, p[b + "attn_ln.weight"], p[b + "attn_ln.bias"])
        q = h @ p[b + "attn.query.weight"].T + p[b + "attn.query.bias"]
        k = h @ p[b + "attn.key.weight"].T
        v = h @ p[b + "attn.value.weight"].T + p[b + "attn.value.bias"]
        keys.append(k)
        values.append(v)
        o, _ = attention(q, k, v, heads, mask)
        x = x + o @ p[b + "attn.out.weight"].T + p[b + "attn.out.bias"]
        h = layer_norm(x, p[b + "cross_attn_ln.weight"], p[b + "cross_attn_ln.bias"])
        q = h @ p[b + "cross_attn.query.weight"].T + p[b + "cross_attn.query.bias"]
        k = xa @ p[b + "cross_attn.key.weight"].T
        v = xa @ p[b + "cross_attn.value.weight"].T + p[b + "cross_attn.value.bias"]
        o, weights = attention(q, k, v, heads)
        for layer, head in alignment_heads:
            if layer == l:
                alignment += weights[head]
        x = x + o @ p[b + "cross_attn.out.weight"].T + p[b + "cross_attn.out.bias"]
        h = layer_norm(x, p[b + "mlp_ln.weight"], p[b + "mlp_ln.bias"])
        h = gelu(h @ p[b + "mlp.0.weight"].T + p[b + "mlp.0.bias"])
        x = x + h @ p[b + "mlp.2.weight"].T + p[b + "mlp.2.bias"]
    x = layer_norm(x, p["decoder.ln.weight"], p["decoder.ln.bias"])
    logits = x @ p["decoder.token_embedding.weight"].T
    if alignment_heads:
        alignment /= len(alignment_heads)
    return logits, np.concatenate(keys, axis=1), np.concatenate(values, axis=1), alignment


def load(path, shape):
    return np.fromfile(path, dtype="<f4").astype(np.float64).reshape(shape)


def save(path, array):
    np.asarray(array, dtype="<f4").tofile(path)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--variant", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--audio")
    parser.add_argument("--mel")
    parser.add_argument("--encoder")
    parser.add_argument("--tokens")
    args = parser.parse_args()
    with open(os.path.join(args.variant, "TextDecoder.mlmodelc", "model.json")) as f:
        description = json.load(f)
    dims = description["dimensions"]
    frames = 2 * dims["n_audio_ctx"]
    if args.audio:
        audio = np.fromfile(args.audio, dtype="<f4")
        save(os.path.join(args.out, "mel.f32"), log_mel(audio, dims["n_mels"]))
    if args.mel:
        p = read_safetensors(os.path.join(args.variant, "AudioEncoder.mlmodelc", "weights.safetensors"))
        mel = load(args.mel, (dims["n_mels"], frames))
        save(os.path.join(args.out, "encoder.f32"), encoder(p, dims, mel))
    if args.encoder and args.tokens:
        p = read_safetensors(os.path.join(args.variant, "TextDecoder.mlmodelc", "weights.safetensors"))
        features = load(args.encoder, (dims["n_audio_state"], dims["n_audio_ctx"]))
        tokens = [int(t) for t in args.tokens.split(",")]
        heads = [tuple(h) for h in description.get("alignment_heads", [])]
        logits, keys, values, alignment = decoder(p, dims, tokens, features, heads)
        save(os.path.join(args.out, "logits.f32"), logits)
        save(os.path.join(args.out, "keys.f32"), keys)
        save(os.path.join(args.out, "values.f32"), values)
        if heads:
            save(os.path.join(args.out, "alignment.f32"), alignment)
    return 0


if __name__ == "__main__":
    sys.exit(main())
