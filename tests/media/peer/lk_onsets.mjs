// A sender on LiveKit's own node client for the mouth-to-ear benchmark (bench/media): publishes a
// microphone track of silence paced in real time and starts tone bursts on command.
//   {"cmd":"connect","url","token"}   joins; reports "connected"
//   {"cmd":"publish"}                 publishes the track
//   {"cmd":"burst","freq","ms"}       the next frame starts a tone of ms; reports "onset" with
//                                     the time it enters the client's media path (CLOCK_MONOTONIC ns)
import { AudioFrame, AudioSource, LocalAudioTrack, Room, TrackPublishOptions, TrackSource, dispose } from "@livekit/rtc-node";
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

const commands = {
  async connect({ url, token }) {
    room = new Room();
    await room.connect(url, token, { autoSubscribe: false, dynacast: false, singlePeerConnection: false });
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
