// One participant of a media room on LiveKit's own node client, driven by JSON-line commands on
// stdin and reporting JSON lines on stdout (tests/support/node_process.h):
//   {"cmd":"connect","url","token"}    joins; reports "connected" with its sid
//   {"cmd":"publish","freq"}           publishes a microphone track playing a sine tone
//   {"cmd":"tone","freq"}              changes the tone (0: silence)
//   {"cmd":"measure","ms"}             listens to the remote audio for ms; reports "measure"
//                                      with the dominant frequency and the RMS level of the
//                                      loudest track, and "tracks": each track's own figures
//   {"cmd":"leave"}                    disconnects
// Room events are reported as they come: participantConnected, participantDisconnected,
// trackSubscribed, trackMuted, trackUnmuted, activeSpeakers, reconnecting, reconnected,
// disconnected.
import {
  AudioFrame,
  AudioSource,
  AudioStream,
  LocalAudioTrack,
  Room,
  RoomEvent,
  TrackKind,
  TrackPublishOptions,
  TrackSource,
  dispose,
} from "@livekit/rtc-node";
import { report, serve } from "./serve.mjs";
import { dominantFrequency, rms } from "./tone.mjs";

const RATE = 48000;
const FRAME = RATE / 100;

let room = null;
let source = null;
let publication = null;
let toneFreq = 0;
let phase = 0;
let pumping = false;
const received = new Map(); // track sid -> [{ at (ms), samples (Int16Array) }] of its audio, newest last

const pump = async () => {
  // The source paces captureFrame by its queue, so this loop runs in real time.
  pumping = true;
  while (source && pumping) {
    const data = new Int16Array(FRAME);
    if (toneFreq > 0) {
      const step = (2 * Math.PI * toneFreq) / RATE;
      for (let i = 0; i < FRAME; i++) {
        data[i] = Math.round(Math.sin(phase) * 12000);
        phase += step;
      }
      phase %= 2 * Math.PI;
    }
    try {
      await source.captureFrame(new AudioFrame(data, RATE, 1, FRAME));
    } catch {
      break;
    }
  }
};

// Each track apart: frames of two tracks joined in arrival order are no signal at all.
const listen = async (track, sid) => {
  const frames = [];
  received.set(sid, frames);
  const stream = new AudioStream(track, RATE, 1);
  for await (const frame of stream) {
    frames.push({ at: performance.now(), samples: frame.data });
    while (frames.length > 500) frames.shift();
  }
};

const samplesSince = (frames, start) => {
  frames = frames.filter((f) => f.at >= start);
  const total = frames.reduce((n, f) => n + f.samples.length, 0);
  const out = new Float64Array(total);
  let at = 0;
  for (const f of frames) for (let i = 0; i < f.samples.length; i++) out[at++] = f.samples[i] / 32768;
  return out;
};

const wait = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

const commands = {
  async connect({ url, token }) {
    room = new Room();
    room
      .on(RoomEvent.ParticipantConnected, (p) => report({ type: "participantConnected", identity: p.identity }))
      .on(RoomEvent.ParticipantDisconnected, (p) => report({ type: "participantDisconnected", identity: p.identity }))
      .on(RoomEvent.TrackSubscribed, (track, pub, p) => {
        report({ type: "trackSubscribed", identity: p.identity, kind: track.kind });
        if (track.kind === TrackKind.KIND_AUDIO) listen(track, pub.sid).catch(() => {});
      })
      .on(RoomEvent.TrackMuted, (_pub, p) => report({ type: "trackMuted", identity: p.identity }))
      .on(RoomEvent.TrackUnmuted, (_pub, p) => report({ type: "trackUnmuted", identity: p.identity }))
      .on(RoomEvent.ActiveSpeakersChanged, (speakers) => report({ type: "activeSpeakers", identities: speakers.map((s) => s.identity) }))
      .on(RoomEvent.Reconnecting, () => report({ type: "reconnecting" }))
      .on(RoomEvent.Reconnected, () => report({ type: "reconnected" }))
      .on(RoomEvent.Disconnected, (reason) => report({ type: "disconnected", reason }));
    // One publisher and one subscriber connection, the form the local media service speaks.
    await room.connect(url, token, { autoSubscribe: true, dynacast: false, singlePeerConnection: false });
    report({ type: "connected", sid: room.localParticipant.sid, identity: room.localParticipant.identity });
  },
  async publish({ freq }) {
    toneFreq = freq;
    source = new AudioSource(RATE, 1, 200);
    const track = LocalAudioTrack.createAudioTrack("microphone", source);
    const options = new TrackPublishOptions();
    options.source = TrackSource.SOURCE_MICROPHONE;
    options.dtx = false;
    publication = await room.localParticipant.publishTrack(track, options);
    pump();
    report({ type: "published", sid: publication.sid });
  },
  async tone({ freq }) {
    toneFreq = freq;
    report({ type: "toneSet", freq, at: performance.now() });
  },
  async measure({ ms }) {
    const start = performance.now();
    await wait(ms);
    const tracks = [...received].map(([sid, frames]) => {
      const samples = samplesSince(frames, start);
      return { sid, freq: dominantFrequency(samples, RATE), rms: rms(samples), samples: samples.length };
    });
    const loudest = tracks.reduce((best, t) => (!best || t.rms > best.rms ? t : best), null) || { freq: 0, rms: 0, samples: 0 };
    report({ type: "measure", freq: loudest.freq, rms: loudest.rms, samples: loudest.samples, tracks });
  },
  async leave() {
    pumping = false;
    await room?.disconnect();
    room = null;
  },
};

serve(commands, async () => {
  pumping = false;
  await room?.disconnect().catch(() => {});
  await dispose().catch(() => {});
});
