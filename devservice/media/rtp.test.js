// What the forwarding service reads and rewrites in RTP, on hand-made packets.
"use strict";

const test = require("node:test");
const assert = require("node:assert");
const rtp = require("./rtp");

// A RED payload: redundant blocks (pt, timestamp offset, bytes), then the primary block.
const red = (redundant, primaryPt, primary) => {
  const heads = redundant.map(({ pt, offset, bytes }) =>
    Buffer.from([0x80 | pt, (offset >> 6) & 0xff, ((offset & 0x3f) << 2) | (bytes.length >> 8), bytes.length & 0xff]),
  );
  return Buffer.concat([...heads, Buffer.from([primaryPt]), ...redundant.map((b) => Buffer.from(b.bytes)), Buffer.from(primary)]);
};

test("RED: block types are renamed and the primary block is found", () => {
  const cases = [
    { name: "primary only", payload: red([], 111, [1, 2, 3]), primary: [1, 2, 3], types: [111] },
    { name: "one redundant", payload: red([{ pt: 111, offset: 960, bytes: [9, 9] }], 111, [4, 5]), primary: [4, 5], types: [111, 111] },
    {
      name: "two redundant, 300-byte block",
      payload: red([{ pt: 111, offset: 1920, bytes: new Array(300).fill(7) }, { pt: 111, offset: 960, bytes: [8] }], 111, [6]),
      primary: [6],
      types: [111, 111, 111],
    },
  ];
  for (const c of cases) {
    const p = rtp.redPrimary(c.payload);
    assert.deepStrictEqual([...p.payload], c.primary, c.name);
    assert.strictEqual(p.payloadType, 111, c.name);
    const renamed = rtp.remapRed(c.payload, new Map([[111, 109]]));
    const again = rtp.redPrimary(renamed);
    assert.strictEqual(again.payloadType, 109, c.name);
    assert.deepStrictEqual([...again.payload], c.primary, c.name);
    assert.strictEqual(renamed.length, c.payload.length, c.name);
    // Only the type bits change: the F bit and the rest of each header stay.
    let heads = 0;
    for (let i = 0; i < renamed.length && heads < c.types.length; heads++) {
      assert.strictEqual(renamed[i] & 0x80, c.payload[i] & 0x80, c.name);
      assert.strictEqual(renamed[i] & 0x7f, 109, c.name);
      if ((renamed[i] & 0x80) === 0) break;
      assert.deepStrictEqual([...renamed.subarray(i + 1, i + 4)], [...c.payload.subarray(i + 1, i + 4)], c.name);
      i += 4;
    }
    assert.strictEqual(c.payload[0] & 0x7f, 111, `${c.name}: the original is left alone`);
  }
});

test("RED: a malformed payload is refused, not read past its end", () => {
  const cases = [
    { name: "empty", payload: Buffer.alloc(0) },
    { name: "header cut short", payload: Buffer.from([0x80 | 111, 0, 0]) },
    { name: "no primary header", payload: Buffer.from([0x80 | 111, 0, 0, 0]) },
    { name: "block longer than the payload", payload: Buffer.from([0x80 | 111, 0, 0, 10, 111, 1, 2]) },
  ];
  for (const c of cases) {
    assert.strictEqual(rtp.redPrimary(c.payload), null, c.name);
    assert.strictEqual(rtp.remapRed(c.payload, new Map([[111, 109]])), null, c.name);
  }
});

test("audio level: -dBov to full scale, silence and a missing extension", () => {
  const ext = (id, byte) => [{ id, payload: Buffer.from([byte]) }];
  const cases = [
    { name: "0 dBov", extensions: ext(1, 0), id: 1, level: 1 },
    { name: "-20 dBov with the voice bit", extensions: ext(1, 0x80 | 20), id: 1, level: 0.1 },
    { name: "-40 dBov", extensions: ext(1, 40), id: 1, level: 0.01 },
    { name: "-127 dBov is silence", extensions: ext(1, 127), id: 1, level: 0 },
    { name: "another extension only", extensions: ext(3, 20), id: 1, level: null },
    { name: "not negotiated", extensions: ext(1, 20), id: null, level: null },
    { name: "empty payload", extensions: [{ id: 1, payload: Buffer.alloc(0) }], id: 1, level: null },
  ];
  for (const c of cases) {
    const level = rtp.audioLevel(c.extensions, c.id);
    if (c.level === null) assert.strictEqual(level, null, c.name);
    else assert.ok(Math.abs(level - c.level) < 1e-9, `${c.name}: ${level}`);
  }
});

test("receive stats: loss across the sequence wrap, none for a jump in timestamps", () => {
  const stats = rtp.receiveStats(48000);
  // 100 packets around the wrap, every tenth lost.
  let seq = 65500;
  let ts = 0;
  let at = 0;
  for (let i = 0; i < 100; i++) {
    if (i % 10 !== 5) stats.packet(seq, ts, at);
    seq = (seq + 1) & 0xffff;
    ts += 960;
    at += 20;
  }
  let seen = stats.interval();
  assert.ok(Math.abs(seen.loss - 0.1) < 0.011, `loss ${seen.loss}`);
  assert.ok(seen.jitterMs < 1, `jitter ${seen.jitterMs}`);
  // The timestamp jumps with the sequence unbroken (DTX, or a new source behind the same
  // SSRC): that is neither loss nor jitter.
  ts += 48000 * 60;
  at += 20;
  for (let i = 0; i < 50; i++) {
    stats.packet(seq, ts, at);
    seq = (seq + 1) & 0xffff;
    ts += 960;
    at += 20;
  }
  seen = stats.interval();
  assert.strictEqual(seen.loss, 0);
  assert.strictEqual(seen.received, 50);
  assert.ok(seen.jitterMs < 1, `jitter ${seen.jitterMs}`);
  // Packets arriving 0 and 40 ms late in turn show as jitter.
  for (let i = 0; i < 200; i++) {
    stats.packet(seq, ts, at + (i % 2) * 40);
    seq = (seq + 1) & 0xffff;
    ts += 960;
    at += 20;
  }
  seen = stats.interval();
  assert.ok(seen.jitterMs > 30, `jitter ${seen.jitterMs}`);
});
