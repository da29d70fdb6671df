// The media protocol as LiveKit's own definitions encode it, for the engine's round-trip test:
//   {"cmd":"encode"}                     reports one "frame" per sample response (name, hex)
//   {"cmd":"decode","hex"}               decodes a SignalRequest; reports "decoded" with its JSON
import { SignalRequest, SignalResponse } from "@livekit/protocol";
import { report, serve } from "./serve.mjs";

const track = { sid: "TR_a", type: 0, name: "microphone", muted: true, source: 2, mimeType: "audio/opus", mid: "1", disableDtx: false, disableRed: false };
const alice = { sid: "PA_a", identity: "user-1", name: "Alice", metadata: '{"n":"Alice"}', state: 2, version: 7, tracks: [track], permission: { canSubscribe: true, canPublish: true } };
const samples = {
  join: {
    room: { sid: "RM_1", name: "room-1", numParticipants: 2 },
    participant: { sid: "PA_b", identity: "user-2", name: "Bob", state: 1 },
    otherParticipants: [alice],
    serverVersion: "1.8.0",
    iceServers: [{ urls: ["stun:127.0.0.1:3478"], username: "u", credential: "c" }],
    subscriberPrimary: true,
    pingTimeout: 15,
    pingInterval: 5,
    clientConfiguration: { resumeConnection: 2 },
    serverInfo: { version: "1.8.0", protocol: 15, nodeId: "n1" },
  },
  answer: { type: "answer", sdp: "v=0\r\nanswer", id: 3 },
  offer: { type: "offer", sdp: "v=0\r\noffer", id: 4 },
  trickle: { candidateInit: '{"candidate":"candidate:1 1 udp 1 127.0.0.1 9 typ host","sdpMid":"0","sdpMLineIndex":0}', target: 1, final: false },
  update: { participants: [alice, { sid: "PA_c", identity: "user-3", state: 3, disconnectReason: 1 }] },
  trackPublished: { cid: "cid-1", track },
  leave: { canReconnect: true, reason: 3, action: 2 },
  mute: { sid: "TR_a", muted: true },
  speakersChanged: { speakers: [{ sid: "PA_a", level: 0.5, active: true }, { sid: "PA_b", level: 0, active: false }] },
  connectionQuality: { updates: [{ participantSid: "PA_a", quality: 2, score: 4.5 }] },
  refreshToken: "refreshed.token.value",
  trackUnpublished: { trackSid: "TR_a" },
  pongResp: { lastPingTimestamp: 1234567890123n, timestamp: 1234567890456n },
  reconnect: { iceServers: [{ urls: ["turn:127.0.0.1:3478"], username: "u2" }], clientConfiguration: { resumeConnection: 2 } },
};

serve(
  {
    encode: () => {
      for (const [name, value] of Object.entries(samples)) {
        const bytes = new SignalResponse({ message: { case: name, value } }).toBinary();
        report({ type: "frame", name, hex: Buffer.from(bytes).toString("hex") });
      }
    },
    decode: (command) => {
      const request = SignalRequest.fromBinary(Buffer.from(command.hex, "hex"));
      report({ type: "decoded", json: request.toJson() });
    },
  },
  () => {},
);
