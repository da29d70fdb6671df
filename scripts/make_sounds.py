#!/usr/bin/env python3
"""Writes the four call sounds under assets/sounds: soft sine chimes, mono 16 kHz 16-bit.

    python3 scripts/make_sounds.py

The files are committed; run this again only to change a sound.
"""
import math
import os
import struct
import wave

RATE = 16000
OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "assets", "sounds")


def note(freq, seconds, volume=0.5, attack=0.012, decay=6.0):
    """A sine with its octave, a short attack and an exponential fade."""
    count = int(RATE * seconds)
    samples = []
    for i in range(count):
        t = i / RATE
        envelope = min(1.0, t / attack) * math.exp(-decay * t)
        # Fade the last 10 ms to zero so no click is heard.
        envelope *= min(1.0, (count - i) / (0.01 * RATE))
        value = math.sin(2 * math.pi * freq * t) + 0.25 * math.sin(4 * math.pi * freq * t)
        samples.append(volume * envelope * value / 1.25)
    return samples


def silence(seconds):
    return [0.0] * int(RATE * seconds)


def mix_at(base, part, offset_seconds):
    start = int(RATE * offset_seconds)
    out = base + [0.0] * max(0, start + len(part) - len(base))
    for i, value in enumerate(part):
        out[start + i] += value
    return out


def write(name, samples):
    path = os.path.join(OUT, name)
    with wave.open(path, "wb") as wav:
        wav.setnchannels(1)
        wav.setsampwidth(2)
        wav.setframerate(RATE)
        frames = b"".join(struct.pack("<h", int(max(-1.0, min(1.0, s)) * 32767)) for s in samples)
        wav.writeframes(frames)
    print(f"{path}: {os.path.getsize(path)} bytes")


def main():
    os.makedirs(OUT, exist_ok=True)
    # Ring of an incoming call: a rising three-note chime twice, then a pause (loops).
    ring = []
    for offset in (0.0, 0.5):
        for k, freq in enumerate((659.25, 783.99, 987.77)):
            ring = mix_at(ring, note(freq, 0.45, 0.42, decay=7.0), offset + k * 0.11)
    write("ringtone.wav", ring + silence(1.6 - len(ring) / RATE))
    # Ring-back of an outgoing call: one soft low double tone, then a longer pause (loops).
    back = mix_at(note(440.0, 0.9, 0.3, attack=0.04, decay=2.2), note(523.25, 0.9, 0.22, attack=0.04, decay=2.2), 0.0)
    write("ringback.wav", back + silence(2.0 - len(back) / RATE))
    # Connected: two quick rising notes.
    write("connected.wav", mix_at(note(587.33, 0.22, 0.45, decay=12.0), note(880.0, 0.26, 0.45, decay=10.0), 0.09))
    # Ended: two falling notes.
    write("ended.wav", mix_at(note(659.25, 0.24, 0.42, decay=10.0), note(440.0, 0.32, 0.42, decay=8.0), 0.12))


if __name__ == "__main__":
    main()
