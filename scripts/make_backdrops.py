#!/usr/bin/python3
"""Writes the three video themes' clips and covers under assets/backdrops.

    /usr/bin/python3 scripts/make_backdrops.py   (needs python3-numpy and python3-pil)

Each clip is an animated WebP of 4 s (the dragon's 8 s) at 12 frames a second, 800 x 516 (the window's shape,
stretched to cover it under a veil), and loops without a seam: everything that moves is
periodic in the clip's length. The cover is one frame at 240 x 150. The files are committed;
run this again only to change a scene.
"""
import math
import os

import numpy as np
from PIL import Image, ImageDraw, ImageFilter

W, H = 800, 516
FPS = 12
SECONDS = 4
FRAMES = FPS * SECONDS
OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "assets", "backdrops")

ONLY = []  # frame numbers to draw instead of all of them (a preview)

Y, X = np.mgrid[0:H, 0:W].astype(np.float32)
U, V = X / W, Y / H


def rgb(hex_colour):
    v = int(hex_colour, 16)
    return np.array([(v >> 16) & 255, (v >> 8) & 255, v & 255], np.float32) / 255


def periodic_noise(shape, beta, seed):
    """Fractal noise that tiles in both directions (filtered white noise through the FFT), 0 to 1."""
    rng = np.random.default_rng(seed)
    fy = np.fft.fftfreq(shape[0])[:, None]
    fx = np.fft.fftfreq(shape[1])[None, :]
    f = np.sqrt(fx * fx + fy * fy)
    f[0, 0] = 1
    spectrum = (rng.normal(size=shape) + 1j * rng.normal(size=shape)) / f ** beta
    spectrum[0, 0] = 0
    n = np.real(np.fft.ifft2(spectrum))
    n -= n.min()
    return (n / n.max()).astype(np.float32)


def scroll(tex, dx, dy=0.0):
    """`tex` moved by (dx, dy) pixels with wrap-around, bilinear, cropped to the frame."""
    th, tw = tex.shape
    xs = (X + dx) % tw
    ys = (Y + dy) % th
    x0, y0 = np.floor(xs).astype(int), np.floor(ys).astype(int)
    fx, fy = xs - x0, ys - y0
    x1, y1 = (x0 + 1) % tw, (y0 + 1) % th
    top = tex[y0, x0] * (1 - fx) + tex[y0, x1] * fx
    bottom = tex[y1, x0] * (1 - fx) + tex[y1, x1] * fx
    return top * (1 - fy) + bottom * fy


def rain_tile(size, seed):
    """Short streaks slanting with the wind on a tile that wraps, 0 to 1."""
    rng = np.random.default_rng(seed)
    img = Image.new("L", (size * 3, size * 3), 0)
    d = ImageDraw.Draw(img)
    for _ in range(26):
        x, y, length = rng.uniform(0, size), rng.uniform(0, size), rng.uniform(10, 22)
        for ox in (-size, 0, size):
            for oy in (-size, 0, size):
                a = (size + x + ox, size + y + oy)
                d.line([a, (a[0] - 0.25 * length, a[1] + length)], fill=int(rng.uniform(120, 255)), width=1)
    tile = img.crop((size, size, 2 * size, 2 * size)).filter(ImageFilter.GaussianBlur(0.5))
    return np.asarray(tile, np.float32) / 255


def glow(cx, cy, radius):
    d2 = ((X - cx) ** 2 + (Y - cy) ** 2) / (radius * radius)
    return np.exp(-d2)


def mask(draw_fn, blur=0.0, scale=3):
    """A 0-to-1 coverage mask drawn with PIL at `scale` times the size (for smooth edges)."""
    img = Image.new("L", (W * scale, H * scale), 0)
    draw_fn(ImageDraw.Draw(img), scale)
    img = img.resize((W, H), Image.LANCZOS)
    if blur:
        img = img.filter(ImageFilter.GaussianBlur(blur))
    return np.asarray(img, np.float32) / 255


def over(base, colour, alpha):
    a = np.clip(alpha, 0, 1)[..., None]
    return base * (1 - a) + colour * a


def add(base, colour, amount):
    return base + colour * np.clip(amount, 0, None)[..., None]


def finish(frame):
    # Mid-tones lifted: the backdrop lays a veil of 64 to 88 % of the theme's background over it.
    return Image.fromarray((np.clip(frame, 0, 1) ** 0.8 * 255 + 0.5).astype(np.uint8), "RGB")


# --- Storm knight: a knight on a crag under a rolling storm, rain and one lightning strike ---


def knight_scene():
    clouds = periodic_noise((H, W), 1.6, 11)
    fine = periodic_noise((H, W), 1.1, 12)
    rain_tex = rain_tile(160, 13)
    sky_top, sky_low = rgb("0B0D10"), rgb("2A2418")
    gold, ember = rgb("E0A74B"), rgb("B8742A")

    def crag(d, s):
        pts = [(0, 0.86), (0.12, 0.8), (0.25, 0.83), (0.38, 0.74), (0.47, 0.7), (0.55, 0.71), (0.64, 0.78),
               (0.78, 0.8), (0.9, 0.76), (1, 0.8), (1, 1), (0, 1)]
        d.polygon([(x * W * s, y * H * s) for x, y in pts], fill=255)

    def knight(cape_phase):
        def draw(d, s):
            cx, foot = 0.51 * W, 0.705 * H
            k = H / 516 * 1.05

            def p(x, y):
                return ((cx + x * k) * s, (foot - y * k) * s)

            # legs, body, shoulders, helmet with its crest
            d.polygon([p(-16, 0), p(-6, 0), p(-3, 58), p(3, 58), p(6, 0), p(16, 0), p(14, 70), p(-14, 70)], fill=255)
            d.polygon([p(-22, 68), p(22, 68), p(30, 128), p(19, 142), p(-19, 142), p(-30, 128)], fill=255)
            d.ellipse([p(-12, 172)[0], p(-12, 172)[1], p(12, 146)[0], p(12, 146)[1]], fill=255)
            d.polygon([p(-2, 172), p(2, 172), p(10, 190), p(0, 186)], fill=255)
            # the cape streams to the right, its edge waving
            edge = []
            for i in range(13):
                t = i / 12
                wave = 6 * math.sin(2 * math.pi * (t * 1.6 - cape_phase)) * t
                edge.append(p(20 + 70 * t, 136 - 120 * t + wave))
            d.polygon([p(18, 140)] + edge + [p(40, 8), p(12, 30)], fill=255)
            # the sword planted before him, both hands on the pommel
            d.polygon([p(-34, 0), p(-30, 0), p(-30, 96), p(-34, 96)], fill=255)
            d.polygon([p(-46, 96), p(-18, 96), p(-18, 101), p(-46, 101)], fill=255)
            d.polygon([p(-30, 101), p(-20, 101), p(-16, 112), p(-34, 112)], fill=255)

        return draw

    land = mask(crag)
    frames = []
    for f in ONLY or range(FRAMES):
        t = f / FRAMES
        sky = sky_top * (1 - V[..., None] ** 1.4) + sky_low * (V[..., None] ** 1.4)
        # Two cloud layers rolling at whole tiles per loop.
        c1 = scroll(clouds, W * t, 0)
        c2 = scroll(fine, 2 * W * t, 0)
        cloud = np.clip((0.6 * c1 + 0.4 * c2 - 0.35) * 1.9, 0, 1) * (1.1 - V)
        # The storm's light glows behind the clouds over the horizon.
        horizon = glow(0.5 * W, 0.74 * H, 0.45 * W)
        frame = add(sky, gold * 0.55, horizon * 0.5)
        frame = over(frame, rgb("3A3630"), cloud * 0.75)
        frame = add(frame, gold * 0.4, cloud * horizon * 0.6)
        # One strike a loop: a fork of light and the clouds flaring with it.
        flash = max(0.0, 1 - abs(t - 0.62) / 0.05) ** 2 + 0.5 * max(0.0, 1 - abs(t - 0.72) / 0.03) ** 2
        if flash > 0:
            frame = add(frame, rgb("C9D4E6"), cloud * flash * 0.55 + flash * 0.08)
            rng = np.random.default_rng(5)
            bolt = []
            x, y = 0.72 * W, 0.0
            while y < 0.7 * H:
                bolt.append((x, y))
                x += rng.uniform(-18, 18)
                y += rng.uniform(12, 26)
            strike = mask(lambda d, s: d.line([(a * s, b * s) for a, b in bolt], fill=255, width=3 * s), blur=1.2)
            halo = mask(lambda d, s: d.line([(a * s, b * s) for a, b in bolt], fill=255, width=12 * s), blur=9)
            frame = add(frame, rgb("E8EEFF"), (strike + 0.6 * halo) * flash)
        # The crag and the knight, rim-lit in gold from the horizon.
        figure = mask(knight(t * 2))
        solid = np.maximum(land, figure)
        rim = np.clip(mask(knight(t * 2), blur=2.5) - figure * 0.9, 0, 1)
        frame = over(frame, rgb("07080A"), solid)
        frame = add(frame, gold, rim * 0.55 * (0.6 + 0.4 * horizon))
        # Rain slanting down, a tile scrolled by whole tiles per loop.
        streaks = scroll(rain_tex, 160 * 2 * t, -160 * 8 * t)
        frame = add(frame, rgb("8C98A8"), streaks * 0.2)
        # Embers from the storm's light drifting in the air.
        rng = np.random.default_rng(21)
        for i in range(28):
            x0, y0, speed, size = rng.uniform(0, W), rng.uniform(0, H), rng.integers(1, 3), rng.uniform(1.2, 2.6)
            px = (x0 + W * speed * t) % W
            py = (y0 - H * speed * t + 9 * math.sin(2 * math.pi * (t + i / 7))) % H
            frame = add(frame, ember, glow(px, py, size) * 0.8)
        frames.append(finish(frame))
    return frames


# --- Cloud dragon: a long dragon swimming through a sea of moonlit clouds ---


def dragon_scene():
    far = periodic_noise((H, W), 1.8, 31)
    near = periodic_noise((H, W), 1.4, 32)
    mist = periodic_noise((H, W), 1.0, 33)
    sky_top, sky_low = rgb("0A1418"), rgb("22323C")
    pale, steel = rgb("9CC7DE"), rgb("6F93AB")
    frames = []
    # Twice the others' length: he crosses the whole frame once a loop, at an unhurried pace.
    count = 2 * FRAMES
    for f in ONLY or range(count):
        t = f / count
        sky = sky_top * (1 - V[..., None]) + sky_low * V[..., None]
        moon = glow(0.76 * W, 0.2 * H, 0.05 * W)
        frame = add(sky, pale * 0.9, np.clip(moon * 3, 0, 1) * 0.8 + glow(0.76 * W, 0.2 * H, 0.35 * W) * 0.28)
        # The far clouds drift slowly, the near ones faster, each by whole tiles per loop.
        c_far = np.clip((scroll(far, -W * t, 0) - 0.45) * 2.2, 0, 1) * np.clip((V - 0.15) * 2, 0, 1)
        frame = over(frame, rgb("3E5360"), c_far * 0.7)
        frame = add(frame, pale * 0.35, c_far * glow(0.76 * W, 0.2 * H, 0.5 * W))
        # The dragon: a tapering body along a travelling wave, crossing the frame once a loop,
        # wholly off screen at the seam, his head leading.
        head_x = -0.1 * W + 2.25 * W * t
        spine = []
        for i in range(110):
            s = i / 109
            x = head_x - s * 1.0 * W
            y = 0.47 * H + 0.12 * H * math.sin(2 * math.pi * (x / W * 1.3 + 4 * t)) + 0.04 * H * math.sin(2 * math.pi * s)
            # thickest behind the shoulders, a narrower neck, a long thin tail
            r = 4 + 18 * math.sin(math.pi * min(1.0, s / 0.9) ** 0.6) * (0.75 + 0.25 * min(1.0, s / 0.08))
            spine.append((x, y, r))

        def body(d, sc, widen=0.0):
            def q(x, y):
                return (x * sc, y * sc)

            for (x0, y0, r0), (x1, y1, r1) in zip(spine, spine[1:]):
                d.line([q(x0, y0), q(x1, y1)], fill=255, width=int((r0 + widen) * 2 * sc))
                r = (r0 + widen) * sc
                d.ellipse([x0 * sc - r, y0 * sc - r, x0 * sc + r, y0 * sc + r], fill=255)
            # a ridge of spines along the back, and two pairs of clawed legs
            for i in range(6, 96, 5):
                (x0, y0, r0), (x1, y1, _) = spine[i], spine[i + 1]
                nx, ny = y1 - y0, -(x1 - x0)
                n = math.hypot(nx, ny) or 1
                nx, ny = nx / n, ny / n
                if ny > 0:
                    nx, ny = -nx, -ny
                h = r0 * 0.9 + 4 + widen
                d.polygon([q(x0 + nx * r0 * 0.8, y0 + ny * r0 * 0.8), q(x1 + nx * r0 * 0.8, y1 + ny * r0 * 0.8),
                           q(x0 + nx * (r0 + h) - 6, y0 + ny * (r0 + h))], fill=255)
            for i in (14, 52):
                x0, y0, r0 = spine[i]
                sway = 8 * math.sin(2 * math.pi * (4 * t + i / 30))
                d.line([q(x0, y0), q(x0 + 10, y0 + r0 + 14), q(x0 + 22 + sway, y0 + r0 + 26)], fill=255, width=int((7 + widen) * sc))
                d.line([q(x0 - 16, y0), q(x0 - 24, y0 + r0 + 14), q(x0 - 12 + sway, y0 + r0 + 28)], fill=255, width=int((7 + widen) * sc))
            hx, hy, _ = spine[0]
            # the head: a long snout and a jaw, horns swept back, whiskers trailing
            d.polygon([q(hx - 16, hy - 15), q(hx + 14, hy - 12), q(hx + 44, hy - 4), q(hx + 46, hy + 2), q(hx + 20, hy + 6),
                       q(hx + 40, hy + 14), q(hx + 12, hy + 16), q(hx - 16, hy + 14)], fill=255)
            d.line([q(hx - 6, hy - 12), q(hx - 30, hy - 30), q(hx - 52, hy - 34)], fill=255, width=int((5 + widen) * sc))
            d.line([q(hx - 12, hy - 8), q(hx - 40, hy - 18), q(hx - 62, hy - 16)], fill=255, width=int((4 + widen) * sc))
            wave = 6 * math.sin(2 * math.pi * 4 * t)
            d.line([q(hx + 40, hy + 2), q(hx + 10, hy + 26 + wave), q(hx - 30, hy + 30 - wave), q(hx - 60, hy + 22 + wave)],
                   fill=255, width=int((2 + widen) * sc))

        dragon = mask(body)
        edge = np.clip(mask(lambda d, sc: body(d, sc, 5), blur=4) - dragon, 0, 1)
        # Scales catch the moon along the back: bands along the body.
        frame = over(frame, rgb("16232B"), dragon * 0.92)
        frame = add(frame, pale, edge * 0.45)
        frame = add(frame, steel * 0.5, dragon * np.clip(np.sin(X * 0.35 + Y * 0.2) * 0.5 + 0.5, 0, 1) * 0.15)
        # Near clouds and mist pass in front of him.
        c_near = np.clip((scroll(near, -2 * W * t, 0) - 0.5) * 2.4, 0, 1) * np.clip((V - 0.35) * 1.8, 0, 1)
        frame = over(frame, rgb("4A606C"), c_near * 0.8)
        frame = add(frame, pale * 0.25, c_near * (1 - V))
        veil = np.clip(scroll(mist, -3 * W * t, 0) - 0.3, 0, 1)
        frame = add(frame, steel * 0.25, veil * 0.35)
        frames.append(finish(frame))
    return frames


# --- Fiery juggernaut: a warrior spinning in a whirlwind of fire over glowing ground ---


def juggernaut_scene():
    flames = periodic_noise((H, W), 1.3, 41)
    heat = periodic_noise((H, W), 1.0, 42)
    orange, red, deep = rgb("FF7A1F"), rgb("E5321E"), rgb("1F0A02")
    cx, cy = 0.5 * W, 0.66 * H
    dx, dy = (X - cx) / (0.36 * W), (Y - cy) / (0.15 * W)
    radius = np.sqrt(dx * dx + dy * dy)
    angle = np.arctan2(dy, dx)
    frames = []
    for f in ONLY or range(FRAMES):
        t = f / FRAMES
        frame = deep * (1 - V[..., None]) * 0.4 + rgb("0A0305") * V[..., None]
        # Ground glowing like embers, its cracks flickering.
        ground = np.clip((V - 0.72) * 4, 0, 1)
        cracks = np.clip((scroll(heat, W * t, 0) - 0.55) * 4, 0, 1)
        frame = add(frame, red * 0.8, ground * (0.25 + 0.6 * cracks))
        # The whirlwind: flame bands around an ellipse, turning three times a loop.
        swirl = (angle / (2 * math.pi) + 3 * t) % 1.0
        turb = scroll(flames, W * t, -H * 2 * t)
        ring = np.exp(-((radius - 1 + 0.25 * (turb - 0.5)) ** 2) / 0.03)
        bands = 0.5 + 0.5 * np.sin(2 * math.pi * (swirl * 5 + 0.8 * turb))
        fire = ring * (0.35 + 0.65 * bands)
        # The back half of the ring is dimmer, behind the warrior.
        back = np.clip(-dy * 2 + 0.5, 0, 1)
        frame = add(frame, red, fire * (0.9 - 0.45 * back))
        frame = add(frame, orange, fire ** 2 * (1.2 - 0.6 * back))
        # Rising flames over the ring, drifting upward by whole tiles per loop.
        tongues = np.clip((scroll(flames, 0, H * t) - 0.5) * 3, 0, 1) * np.exp(-((X - cx) / (0.42 * W)) ** 2)
        tongues *= np.clip((cy + 0.1 * H - Y) / (0.5 * H), 0, 1) * np.clip((Y - 0.12 * H) / (0.3 * H), 0, 1)
        frame = add(frame, orange * 0.6, tongues * 0.5)

        # The warrior at the centre, in a wide stance on the ground, his blade held out and
        # sweeping the whirlwind with him; his hair streams behind.
        def warrior(d, s):
            k = H / 516
            ground = 0.86 * H

            def p(x, y):
                return ((cx + x * k) * s, (ground - y * k) * s)

            def limb(points, width):
                d.line([p(*q) for q in points], fill=255, width=int(width * k * s), joint="curve")
                for q in points:
                    r = width * k * s / 2
                    x, y = p(*q)
                    d.ellipse([x - r, y - r, x + r, y + r], fill=255)

            limb([(-12, 96), (-36, 52), (-52, 6)], 22)
            limb([(12, 96), (34, 54), (54, 6)], 22)
            # boots, a skirt of plates, the chest and shoulder guards
            d.polygon([p(-66, 0), p(-40, 0), p(-44, 14), p(-60, 14)], fill=255)
            d.polygon([p(40, 0), p(68, 0), p(62, 14), p(46, 14)], fill=255)
            d.polygon([p(-24, 112), p(24, 112), p(40, 70), p(12, 80), p(0, 66), p(-12, 80), p(-40, 70)], fill=255)
            d.polygon([p(-22, 100), p(22, 100), p(36, 160), p(22, 172), p(-22, 172), p(-36, 160)], fill=255)
            d.polygon([p(-48, 150), p(-22, 176), p(-12, 164), p(-30, 140)], fill=255)
            d.polygon([p(48, 150), p(22, 176), p(12, 164), p(30, 140)], fill=255)
            limb([(-30, 158), (-54, 134), (-32, 116)], 15)
            limb([(30, 158), (56, 140), (76, 136)], 15)
            d.ellipse([p(-14, 200)[0], p(-14, 200)[1], p(14, 172)[0], p(14, 172)[1]], fill=255)
            hair = [p(-4, 200)]
            for i in range(1, 13):
                u = i / 12
                hair.append(p(-4 - 80 * u, 200 + 6 * u + 6 * u * math.sin(2 * math.pi * (1.5 * u - 3 * t))))
            for i in range(12, 0, -1):
                u = i / 12
                hair.append(p(-4 - 80 * u, 186 + 6 * u + 6 * u * math.sin(2 * math.pi * (1.5 * u - 3 * t)) + 12 * u))
            d.polygon(hair, fill=255)
            a = 2 * math.pi * 3 * t
            tip = (math.cos(a) * 250, 150 - math.sin(a) * 80 - 40)
            d.line([p(76, 136), p(*tip)], fill=255, width=int(4 * k * s))

        body = mask(warrior)
        rim = np.clip(mask(warrior, blur=3) - body * 0.9, 0, 1)
        frame = over(frame, rgb("050203"), body)
        frame = add(frame, orange, rim * 0.8)
        # The front half of the ring passes in front of him.
        front = np.clip(dy * 2 + 0.2, 0, 1)
        frame = add(frame, orange, fire ** 2 * front * body * 0.8)
        # Sparks thrown off the whirlwind.
        rng = np.random.default_rng(47)
        for i in range(40):
            a0, r0, turns, size = rng.uniform(0, 2 * math.pi), rng.uniform(0.9, 1.5), rng.integers(1, 3), rng.uniform(1, 2.2)
            a = a0 + 2 * math.pi * turns * t
            rr = r0 + 0.25 * math.sin(2 * math.pi * (t * turns + i / 9))
            px, py = cx + math.cos(a) * rr * 0.36 * W, cy + math.sin(a) * rr * 0.15 * W - 60 * ((t * turns + i / 13) % 1)
            frame = add(frame, rgb("FFC070"), glow(px, py, size) * 0.9)
        frames.append(finish(frame))
    return frames


def write(name, frames):
    path = os.path.join(OUT, name + ".webp")
    # Every frame whole: the encoder's partial frames leave seams where a slow drift stays under
    # its threshold.
    frames[0].save(path, save_all=True, append_images=frames[1:], duration=1000 // FPS, loop=0,
                   quality=40, method=6, lossless=False, kmin=1, kmax=1)
    frames[len(frames) // 3].resize((240, 150), Image.LANCZOS).save(os.path.join(OUT, name + "_thumb.jpg"), quality=86)
    print(path, os.path.getsize(path) // 1024, "KiB")


if __name__ == "__main__":
    if os.environ.get("PREVIEW"):
        # A few frames of each scene as PNGs in the temporary folder, to look at.
        ONLY[:] = [0, FRAMES // 3, int(FRAMES * 0.62)]
        for name, scene in (("knight", knight_scene), ("dragon", dragon_scene), ("juggernaut", juggernaut_scene)):
            for i, frame in zip(ONLY, scene()):
                frame.save(f"/tmp/backdrop_{name}_{i}.png")
        raise SystemExit
    write("knight", knight_scene())
    write("dragon", dragon_scene())
    write("juggernaut", juggernaut_scene())
