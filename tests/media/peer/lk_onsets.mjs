// LiveKit's own node client for the mouth-to-ear benchmark (bench/media), as a sender or an ear.
// A sender publishes a microphone track of silence paced in real time and starts tone bursts on
// command; an ear subscribes to every audio track and reports each onset it hears.
//   {"cmd":"connect","url","token","listen"}   joins (an ear with listen); reports "connected"
//   {"cmd":"publish"}                 publishes the track
//   {"cmd":"burst","freq","ms"}       the next frame starts a tone of ms; reports "onset" with
//                                     the time it enters the client's media path (CLOCK_MONOTONIC ns)
// An ear reports "heard" with the sender's identity and the time of the first loud sample after
// at least 150 ms of quiet (CLOCK_MONOTONIC ns), the rule the engine's side of the benchmark uses.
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

const RATE = 48000;
const FRAME = RATE / 100;
const QUEUE_MS = 20; // the source's queue: small, so a frame waits little before it is sent

let room = null;
let source = null;
let burst = null; // { freq, frames } waiting for the next frame
let playing = null; // { step, left }
let phase = 0;
let pumping = false;

const pump = async () => {
  pumping = true;
  while (source && pumping) {
    const data = new Int16Array(FRAME);
    if (burst) {
      // What is queued plays first, so the tone reaches the media path that much later.
      const at = process.hrtime.bigint() + BigInt(Math.round(source.queuedDuration * 1e6));
      playing = { step: (2 * Math.PI * burst.freq) / RATE, left: burst.frames };
      phase = 0;
      burst = null;
      report({ type: "onset", at: at.toString() });
    }
    if (playing) {
      for (let i = 0; i < FRAME; i++) {
        data[i] = Math.round(Math.sin(phase) * 12000);
        phase += playing.step;
      }
      if (--playing.left <= 0) playing = null;
    }
    try {
      await source.captureFrame(new AudioFrame(data, RATE, 1, FRAME));
    } catch {
      break;
    }
  }
};

const AMPLITUDE = 12000;
const QUIET_SAMPLES = (RATE * 150) / 1000;

const listen = async (track, identity) => {
  let quiet = 0;
  for await (const frame of new AudioStream(track, RATE, 1)) {
    const now = process.hrtime.bigint();
    const data = frame.data;
    for (let i = 0; i < data.length; i++) {
      if (Math.abs(data[i]) > AMPLITUDE / 8) {
        if (quiet >= QUIET_SAMPLES) report({ type: "heard", identity, at: (now + BigInt(Math.round((i * 1e9) / RATE))).toString() });
        quiet = 0;
      } else {
        quiet++;
      }
    }
  }
};

const commands = {
  async connect({ url, token, listen: ear }) {
    room = new Room();
    if (ear) {
      room.on(RoomEvent.TrackSubscribed, (track, _pub, p) => {
        if (track.kind === TrackKind.KIND_AUDIO) listen(track, p.identity).catch(() => {});
      });
    }
    await room.connect(url, token, { autoSubscribe: !!ear, dynacast: false, singlePeerConnection: false });
    report({ type: "connected", sid: room.localParticipant.sid });
  },
  async publish() {
    source = new AudioSource(RATE, 1, QUEUE_MS);
    const track = LocalAudioTrack.createAudioTrack("microphone", source);
    const options = new TrackPublishOptions();
    options.source = TrackSource.SOURCE_MICROPHONE;
    const publication = await room.localParticipant.publishTrack(track, options);
    pump();
    report({ type: "published", sid: publication.sid });
  },
  async burst({ freq, ms }) {
    burst = { freq, frames: Math.max(1, Math.round(ms / 10)) };
  },
};

serve(commands, async () => {
  pumping = false;
  await room?.disconnect().catch(() => {});
  await dispose().catch(() => {});
});
