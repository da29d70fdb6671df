// What the forwarding service reads and rewrites in RTP: the codecs and header extensions it
// offers, the audio level a sender writes into each packet, RED block payload types, and the
// loss and jitter seen on a received stream. Payloads themselves are never decoded.
"use strict";

const { RTCRtpCodecParameters, useAudioLevelIndication, useSdesMid, useNACK, usePLI, useFIR } = require("werift");

const OPUS_PT = 111;
const RED_PT = 63;

// Payload types as libwebrtc offers them, so that RED blocks usually pass unchanged.
const codecs = () => ({
  audio: [
    new RTCRtpCodecParameters({ mimeType: "audio/opus", clockRate: 48000, channels: 2, payloadType: OPUS_PT, parameters: "minptime=10;useinbandfec=1" }),
    new RTCRtpCodecParameters({ mimeType: "audio/red", clockRate: 48000, channels: 2, payloadType: RED_PT, parameters: `${OPUS_PT}/${OPUS_PT}` }),
  ],
  video: [new RTCRtpCodecParameters({ mimeType: "video/VP8", clockRate: 90000, payloadType: 96, rtcpFeedback: [useNACK(), usePLI(), useFIR()] })],
});

const headerExtensions = () => ({
  audio: [useSdesMid(), useAudioLevelIndication()],
  video: [useSdesMid()],
});

const AUDIO_LEVEL_URI = useAudioLevelIndication().uri;

const codecName = (codec) => String(codec?.mimeType || codec?.name || "").split("/").pop().toLowerCase();

// The level of one packet, 0..1 of full scale, from its audio-level extension (RFC 6464: the
// low seven bits are -dBov); null when the packet carries none.
const audioLevel = (extensions, id) => {
  if (id === undefined || id === null) return null;
  const ext = extensions.find((e) => e.id === id);
  if (!ext || !ext.payload || ext.payload.length < 1) return null;
  const dbov = ext.payload[0] & 0x7f;
  return dbov >= 127 ? 0 : Math.pow(10, -dbov / 20);
};

// RED (RFC 2198) headers: 4 bytes per redundant block (F bit set), 1 byte for the primary one.
// Returns the offsets of every block's payload-type byte, or null for a malformed payload.
const redHeaderOffsets = (payload) => {
  const offsets = [];
  let at = 0;
  let blocks = 0;
  for (;;) {
    if (at >= payload.length) return null;
    offsets.push(at);
    if ((payload[at] & 0x80) === 0) break;
    if (at + 4 > payload.length) return null;
    blocks += ((payload[at + 2] & 0x03) << 8) | payload[at + 3];
    at += 4;
  }
  return at + 1 + blocks <= payload.length ? offsets : null;
};

// A copy of a RED payload whose block payload types are mapped by `map` (PT -> PT).
const remapRed = (payload, map) => {
  const offsets = redHeaderOffsets(payload);
  if (!offsets) return null;
  const out = Buffer.from(payload);
  for (const at of offsets) {
    const pt = out[at] & 0x7f;
    if (map.has(pt)) out[at] = (out[at] & 0x80) | map.get(pt);
  }
  return out;
};

// The primary (newest) block of a RED payload, for a receiver that did not take RED.
const redPrimary = (payload) => {
  const offsets = redHeaderOffsets(payload);
  if (!offsets) return null;
  let start = offsets[offsets.length - 1] + 1;
  for (const at of offsets.slice(0, -1)) start += ((payload[at + 2] & 0x03) << 8) | payload[at + 3];
  return { payloadType: payload[offsets[offsets.length - 1]] & 0x7f, payload: payload.subarray(start) };
};

// Loss and interarrival jitter (RFC 3550 6.4.1) of one received stream.
const receiveStats = (clockRate) => {
  let baseSeq = null;
  let maxSeq = 0; // extended
  let received = 0;
  let jitter = 0; // in timestamp units
  let lastTransit = null;
  let mark = { expected: 0, received: 0 };
  return {
    packet(seq, timestamp, arrivalMs) {
      if (baseSeq === null) {
        baseSeq = seq;
        maxSeq = seq;
      } else {
        const cycle = maxSeq & ~0xffff;
        let ext = cycle | seq;
        if (ext < maxSeq - 0x8000) ext += 0x10000;
        else if (ext > maxSeq + 0x8000) ext -= 0x10000;
        if (ext > maxSeq) maxSeq = ext;
      }
      received += 1;
      const transit = (arrivalMs * clockRate) / 1000 - timestamp;
      if (lastTransit !== null) {
        let d = Math.abs(transit - lastTransit);
        // A timestamp jump (DTX, a new source) is not jitter.
        if (d > clockRate) d = 0;
        jitter += (d - jitter) / 16;
      }
      lastTransit = transit;
    },
    // Since the last call: { loss (0..1), jitterMs, received }.
    interval() {
      const expected = baseSeq === null ? 0 : maxSeq - baseSeq + 1;
      const e = expected - mark.expected;
      const r = received - mark.received;
      mark = { expected, received };
      return { loss: e > 0 ? Math.max(0, (e - r) / e) : 0, jitterMs: (jitter * 1000) / clockRate, received: r };
    },
  };
};

module.exports = { codecs, headerExtensions, AUDIO_LEVEL_URI, codecName, audioLevel, remapRed, redPrimary, receiveStats };
