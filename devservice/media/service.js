// The local media service: a small selective forwarding unit that speaks the media protocol's
// client signalling (protobuf over WebSocket at /rtc, one publisher and one subscriber peer
// connection per participant) and forwards every published track to every other participant
// of the room as RTP, without decoding it. For local runs and tests only; a deployment uses the
// service's own media server.
"use strict";

const crypto = require("crypto");
const http = require("http");
const { WebSocketServer } = require("ws");
const { RTCPeerConnection, RtpHeader, RtpPacket } = require("werift");
const proto = require("@livekit/protocol");
const sdp = require("./sdp");
const rtp = require("./rtp");
const { createMediaTokens } = require("./token");

const { SignalRequest, SignalResponse } = proto;
const TrackType = { AUDIO: 0, VIDEO: 1 };
const Target = { PUBLISHER: 0, SUBSCRIBER: 1 };
const State = { JOINING: 0, JOINED: 1, ACTIVE: 2, DISCONNECTED: 3 };
const Quality = { POOR: 0, GOOD: 1, EXCELLENT: 2, LOST: 3 };
const Reason = { CLIENT_INITIATED: 1, DUPLICATE_IDENTITY: 2, SERVER_SHUTDOWN: 3, PARTICIPANT_REMOVED: 4, STATE_MISMATCH: 6 };
const LeaveAction = { DISCONNECT: 0, RESUME: 1, RECONNECT: 2 };

const SPEAKER_THRESHOLD = 0.01; // RMS level from the audio-level extension, full scale 1 (-40 dBov)
const SPEAKER_TICK_MS = 300;
const QUALITY_TICK_MS = 2000;
const RESUME_WINDOW_MS = 10000; // how long a participant whose signalling dropped may resume
const REFRESH_TOKEN_MS = 5 * 60 * 1000;

const id = (prefix) => `${prefix}_${crypto.randomBytes(6).toString("base64url")}`;

const createMediaService = ({ log = () => {}, secret = crypto.randomBytes(32), host = "127.0.0.1", resumeWindowMs = RESUME_WINDOW_MS } = {}) => {
  const tokens = createMediaTokens(secret);
  const rooms = new Map(); // name -> { sid, name, createdAt, participants: Map sid -> participant }
  const server = http.createServer();
  const wss = new WebSocketServer({ noServer: true, maxPayload: 1 << 20 });

  const roomOf = (name) => {
    let room = rooms.get(name);
    if (!room) {
      room = { sid: id("RM"), name, createdAt: Date.now(), participants: new Map() };
      rooms.set(name, room);
    }
    return room;
  };

  const tokenFrom = (req, url) => {
    const header = req.headers.authorization || "";
    if (header.startsWith("Bearer ")) return header.slice(7);
    return url.searchParams.get("access_token") || "";
  };

  // ---- messages -------------------------------------------------------------------------

  const send = (p, kind, value) => {
    const ws = p.ws;
    if (!ws || ws.readyState !== ws.OPEN) return;
    if (process.env.VELL_DEV_MEDIA_TRACE) log(`media: ${p.identity} <- ${kind} ${kind === "trickle" ? value.candidateInit : kind === "answer" || kind === "offer" ? value.sdp : ""}`);
    ws.send(new SignalResponse({ message: { case: kind, value } }).toBinary());
  };

  const trackInfo = (track) => ({
    sid: track.sid,
    type: track.type,
    name: track.name,
    muted: track.muted,
    width: track.width,
    height: track.height,
    source: track.source,
    mimeType: track.mimeType,
    mid: track.mid || "",
    disableDtx: track.disableDtx,
    disableRed: track.disableRed,
    stereo: track.stereo,
  });

  const participantInfo = (p) => ({
    sid: p.sid,
    identity: p.identity,
    name: p.name,
    metadata: p.metadata,
    state: p.state,
    joinedAt: BigInt(Math.floor(p.joinedAt / 1000)),
    joinedAtMs: BigInt(p.joinedAt),
    version: p.version,
    isPublisher: [...p.tracks.values()].some((t) => t.published),
    permission: { canSubscribe: true, canPublish: true, canPublishData: true },
    tracks: [...p.tracks.values()].filter((t) => t.published).map(trackInfo),
  });

  const roomInfo = (room) => ({
    sid: room.sid,
    name: room.name,
    creationTime: BigInt(Math.floor(room.createdAt / 1000)),
    creationTimeMs: BigInt(room.createdAt),
    numParticipants: room.participants.size,
    emptyTimeout: 300,
  });

  const iceUfrag = (offerSdp) => {
    const { head, media } = sdp.sections(offerSdp);
    return sdp.attribute(head, "ice-ufrag") || (media[0] && sdp.attribute(media[0], "ice-ufrag"));
  };

  const others = (p) => [...p.room.participants.values()].filter((o) => o !== p && o.state !== State.DISCONNECTED);

  // Tells every other participant (and, with `self`, the participant itself) its new state.
  const broadcastUpdate = (p, { self = false } = {}) => {
    p.version += 1;
    const info = participantInfo(p);
    for (const o of others(p)) send(o, "update", { participants: [info] });
    if (self) send(p, "update", { participants: [info] });
  };

  // ---- peer connections ---------------------------------------------------------------------

  const candidateQueue = (pc) => {
    const pending = [];
    return {
      add: async (init) => {
        if (!pc.remoteDescription) return pending.push(init);
        await pc.addIceCandidate(init).catch(() => {});
      },
      flush: async () => {
        while (pending.length) await pc.addIceCandidate(pending.shift()).catch(() => {});
      },
    };
  };

  const makeConnection = (p, target) => {
    const pc = new RTCPeerConnection({
      iceServers: [],
      bundlePolicy: "max-bundle",
      codecs: rtp.codecs(),
      headerExtensions: rtp.headerExtensions(),
      // Clients on a loopback address gather loopback candidates only; werift leaves it out.
      iceAdditionalHostAddresses: [host],
      iceUseIpv6: false,
    });
    pc.onicecandidate = ({ candidate }) => {
      if (!candidate || !candidate.candidate) return;
      send(p, "trickle", { target, candidateInit: JSON.stringify(candidate) });
    };
    pc.connectionStateChange.subscribe((state) => {
      if (target === Target.PUBLISHER) p.publisherState = state;
      else if (state === "connected") for (const forward of p.subscriber?.forwards.values() || []) keyFrame(forward.track);
    });
    return pc;
  };

  const setupPublisher = (p) => {
    const pc = makeConnection(p, Target.PUBLISHER);
    p.publisher = { pc, candidates: candidateQueue(pc) };
    // Data channels the client opens are accepted and left idle.
    pc.ondatachannel = ({ channel }) => {
      channel.onmessage = () => {};
    };
    pc.ontrack = ({ track, transceiver }) => {
      if (p.publisher?.pc !== pc) return;
      const pending = [...p.tracks.values()].filter((t) => !t.published && t.type === (track.kind === "audio" ? TrackType.AUDIO : TrackType.VIDEO));
      const entry = pending.find((t) => t.cid === transceiver.receiver.remoteTrackId) || pending[0];
      if (!entry) {
        log(`media: ${p.identity} sent a ${track.kind} track nobody announced`);
        return;
      }
      entry.published = true;
      entry.kind = track.kind;
      entry.transceiver = transceiver;
      entry.mid = transceiver.mid;
      entry.forwards = new Set();
      entry.stats = rtp.receiveStats(track.kind === "audio" ? 48000 : 90000);
      entry.peak = 0;
      entry.ssrc = null;
      entry.unsubscribeRtp = tapReceiver(transceiver.receiver, (packet) => relay(entry, packet));
      broadcastUpdate(p, { self: true });
      for (const o of others(p)) subscribe(o, p, entry);
    };
  };

  // Every packet the receiver takes, as it arrived. The track's own packets are no use to a
  // forwarder: werift takes RED apart there, so a subscriber would lose the redundancy.
  const tapReceiver = (receiver, onPacket) => {
    const handle = Object.getPrototypeOf(receiver).handleRTP;
    let on = true;
    receiver.handleRTP = function (packet, extensions, track) {
      if (on && !this.stopped) onPacket(packet);
      return handle.call(this, packet, extensions, track);
    };
    return () => {
      on = false;
    };
  };

  const setupSubscriber = (p) => {
    const pc = makeConnection(p, Target.SUBSCRIBER);
    p.subscriber = { pc, candidates: candidateQueue(pc), forwards: new Map(), negotiating: false, again: false, restart: false };
  };

  // Offers the subscriber connection again; one negotiation at a time, the next after the answer.
  const negotiateSubscriber = async (p) => {
    const sub = p.subscriber;
    if (!sub || p.state === State.DISCONNECTED) return;
    if (sub.negotiating) {
      sub.again = true;
      return;
    }
    sub.negotiating = true;
    sub.again = false;
    try {
      const offer = await sub.pc.createOffer(sub.restart ? { iceRestart: true } : {});
      sub.restart = false;
      await sub.pc.setLocalDescription(offer);
      const streams = new Map();
      for (const forward of sub.forwards.values()) {
        const mid = forward.transceiver.mid;
        if (mid !== null && mid !== undefined) streams.set(mid, { stream: `${forward.publisherSid}|${forward.trackSid}`, track: forward.trackSid });
      }
      send(p, "offer", { type: "offer", sdp: sdp.renameStreams(sub.pc.localDescription.sdp, streams) });
    } catch (error) {
      sub.negotiating = false;
      log(`media: subscriber offer to ${p.identity} failed: ${error.message}`);
    }
  };

  const subscribe = (subscriber, publisher, track) => {
    const sub = subscriber.subscriber;
    if (!sub || !track.transceiver || sub.forwards.has(track.sid)) return;
    const transceiver = sub.pc.addTransceiver(track.kind, { direction: "sendonly" });
    const forward = { transceiver, publisherSid: publisher.sid, trackSid: track.sid, track, subscriber };
    // A receiver that lost a picture asks the publisher for a key frame.
    const asks = [transceiver.sender.onPictureLossIndication.subscribe(() => keyFrame(track))];
    forward.stop = () => asks.forEach((a) => a.unSubscribe());
    sub.forwards.set(track.sid, forward);
    track.forwards.add(forward);
    negotiateSubscriber(subscriber);
  };

  const unsubscribe = (subscriber, trackSid) => {
    const sub = subscriber.subscriber;
    const forward = sub?.forwards.get(trackSid);
    if (!forward) return;
    sub.forwards.delete(trackSid);
    forward.track.forwards?.delete(forward);
    forward.stop();
    // Packets go through the sender without a track, so werift's removeTrack would change
    // nothing: the section must go inactive, as a media server's does, or the subscriber keeps a
    // receive stream (and its playout) for a track that is gone.
    forward.transceiver.setDirection("inactive");
    negotiateSubscriber(subscriber);
  };

  // ---- forwarding ----------------------------------------------------------------------------

  const codecsOf = (transceiver) => transceiver.codecs || [];

  // A screen's key frame, asked of its publisher at most every 300 ms (PLI).
  const keyFrame = (track) => {
    if (track.kind !== "video" || track.ssrc === null || !track.transceiver) return;
    const now = Date.now();
    if (now - (track.lastKeyFrameAsk || 0) < 300) {
      clearTimeout(track.keyFrameTimer);
      track.keyFrameTimer = setTimeout(() => keyFrame(track), 300);
      return;
    }
    track.lastKeyFrameAsk = now;
    track.transceiver.receiver.sendRtcpPLI(track.ssrc).catch(() => {});
  };

  // Sends one packet through a subscriber's sender under the codec it names. The sender writes
  // its own payload type, SSRC, sequence and timestamp offsets and keeps the packet for NACKs;
  // it would also wrap it in its own RED, which a forwarded packet must not get.
  const forwardThrough = (sender, packet, codec) => {
    const saved = [sender.codec, sender.redRedundantPayloadType];
    sender.codec = codec;
    sender.redRedundantPayloadType = undefined;
    try {
      sender.sendRtp(packet).catch(() => {});
    } finally {
      [sender.codec, sender.redRedundantPayloadType] = saved;
    }
  };

  // One received packet: its level and loss noted, then passed to every subscriber as it is,
  // with only the header rewritten (and RED's block types where the payload types differ).
  const relay = (track, packet) => {
    try {
      relayPacket(track, packet);
    } catch (error) {
      // One bad packet is dropped; the receiver it came through goes on.
      log(`media: a packet was not forwarded: ${error.message}`);
    }
  };

  const relayPacket = (track, packet) => {
    const { header } = packet;
    track.ssrc = header.ssrc;
    track.stats.packet(header.sequenceNumber, header.timestamp, Date.now());
    const inCodecs = codecsOf(track.transceiver);
    const inCodec = inCodecs.find((c) => c.payloadType === header.payloadType);
    if (!inCodec) return;
    if (track.kind === "audio") {
      if (track.levelId === undefined) {
        const ext = (track.transceiver.headerExtensions || []).find((e) => e.uri === rtp.AUDIO_LEVEL_URI);
        track.levelId = ext ? ext.id : null;
      }
      const level = rtp.audioLevel(header.extensions, track.levelId);
      if (level !== null && level > track.peak) track.peak = level;
    }
    if (!track.forwards.size) return;
    const name = rtp.codecName(inCodec);
    for (const forward of track.forwards) {
      const sender = forward.transceiver.sender;
      const outCodecs = sender.negotiatedCodecs || [];
      let payload = packet.payload;
      let outCodec = outCodecs.find((c) => rtp.codecName(c) === name);
      if (name === "red") {
        if (outCodec) {
          // Block types named by the publisher's payload types, renamed to the subscriber's.
          const map = new Map();
          for (const c of inCodecs) {
            const out = outCodecs.find((o) => rtp.codecName(o) === rtp.codecName(c));
            if (out && out.payloadType !== c.payloadType) map.set(c.payloadType, out.payloadType);
          }
          if (map.size) payload = rtp.remapRed(payload, map);
        } else {
          const primary = rtp.redPrimary(payload);
          const primaryCodec = primary && inCodecs.find((c) => c.payloadType === primary.payloadType);
          outCodec = primaryCodec && outCodecs.find((c) => rtp.codecName(c) === rtp.codecName(primaryCodec));
          payload = primary?.payload;
        }
      }
      if (!outCodec || !payload) continue;
      const out = new RtpPacket(
        new RtpHeader({
          marker: header.marker,
          payloadType: outCodec.payloadType,
          sequenceNumber: header.sequenceNumber,
          timestamp: header.timestamp,
          ssrc: header.ssrc,
          padding: false,
          extension: false,
          extensions: [],
        }),
        payload,
      );
      forwardThrough(sender, out, outCodec);
    }
  };

  // ---- audio levels -------------------------------------------------------------------------

  const speakerTick = () => {
    for (const room of rooms.values()) {
      const changes = [];
      const stopped = [];
      for (const p of room.participants.values()) {
        let level = 0;
        for (const t of p.tracks.values()) {
          if (t.type === TrackType.AUDIO && t.published && !t.muted) level = Math.max(level, t.peak || 0);
          t.peak = 0;
        }
        const active = level > SPEAKER_THRESHOLD && p.state !== State.DISCONNECTED;
        if (active !== p.speaking || (active && Math.abs(level - p.level) > 0.05)) {
          changes.push(p);
          if (!active) stopped.push({ sid: p.sid, level: 0, active: false });
        }
        p.speaking = active;
        p.level = active ? level : 0;
      }
      if (!changes.length) continue;
      // Every active speaker, loudest first, then those that just stopped: right for clients
      // that merge the list and for those that take it whole.
      const speaking = [...room.participants.values()]
        .filter((p) => p.speaking)
        .sort((a, b) => b.level - a.level)
        .map((p) => ({ sid: p.sid, level: Math.min(1, p.level * 4), active: true }));
      for (const p of room.participants.values()) send(p, "speakersChanged", { speakers: [...speaking, ...stopped] });
    }
  };

  // A participant's quality from what its streams show: loss and jitter of what it publishes
  // (seen here) and of what it receives (its receiver reports), and whether it is connected.
  const qualityOf = (p) => {
    const up = p.ws && p.publisherState !== "failed" && p.publisherState !== "disconnected" && p.publisherState !== "closed";
    if (!up) return { quality: Quality.LOST, score: 0 };
    let loss = 0;
    let jitterMs = 0;
    for (const t of p.tracks.values()) {
      if (!t.published || !t.stats) continue;
      const seen = t.stats.interval();
      loss = Math.max(loss, seen.loss);
      jitterMs = Math.max(jitterMs, seen.jitterMs);
    }
    for (const forward of p.subscriber?.forwards.values() || []) loss = Math.max(loss, forward.transceiver.sender.remoteFractionLost || 0);
    if (loss > 0.1 || jitterMs > 100) return { quality: Quality.POOR, score: 2 };
    if (loss > 0.02 || jitterMs > 30) return { quality: Quality.GOOD, score: 3.5 };
    return { quality: Quality.EXCELLENT, score: 4.5 };
  };

  const qualityTick = () => {
    for (const room of rooms.values()) {
      const updates = [...room.participants.values()].map((p) => ({ participantSid: p.sid, ...qualityOf(p) }));
      for (const p of room.participants.values()) send(p, "connectionQuality", { updates });
    }
  };

  const timers = [setInterval(speakerTick, SPEAKER_TICK_MS), setInterval(qualityTick, QUALITY_TICK_MS)];

  // ---- participants -------------------------------------------------------------------------

  const stopTrack = (t) => {
    t.unsubscribeRtp?.();
    t.unsubscribeRtp = null;
    clearTimeout(t.keyFrameTimer);
  };

  const closeMedia = (p) => {
    for (const t of p.tracks.values()) stopTrack(t);
    // What this participant received stops being forwarded to it.
    for (const forward of p.subscriber?.forwards.values() || []) {
      forward.track.forwards?.delete(forward);
      forward.stop();
    }
    for (const part of [p.publisher, p.subscriber]) {
      try {
        part?.pc.close().catch(() => {});
      } catch {}
    }
    p.publisher = p.subscriber = null;
  };

  const remove = (p, reason) => {
    if (p.state === State.DISCONNECTED) return;
    clearTimeout(p.resumeTimer);
    clearInterval(p.refreshTimer);
    const leftBehind = others(p);
    p.state = State.DISCONNECTED;
    p.version += 1;
    const info = { ...participantInfo(p), tracks: [], disconnectReason: reason };
    for (const o of leftBehind) {
      send(o, "update", { participants: [info] });
      for (const t of p.tracks.values()) unsubscribe(o, t.sid);
    }
    closeMedia(p);
    p.room.participants.delete(p.sid);
    if (p.room.participants.size === 0) rooms.delete(p.room.name);
    log(`media: ${p.identity} left ${p.room.name}`);
  };

  const handleRequest = async (p, request) => {
    const { case: kind, value } = request.message;
    if (process.env.VELL_DEV_MEDIA_TRACE) log(`media: ${p.identity} -> ${kind} ${kind === "trickle" ? value.candidateInit : kind === "answer" || kind === "offer" ? value.sdp : ""}`);
    switch (kind) {
      case "offer": {
        const pub = p.publisher;
        const ufrag = iceUfrag(value.sdp);
        if (pub.ufrag && ufrag !== pub.ufrag) log(`media: ${p.identity} restarted ICE`);
        pub.ufrag = ufrag;
        preferOffered(pub.pc, value.sdp);
        await pub.pc.setRemoteDescription({ type: "offer", sdp: value.sdp });
        await pub.candidates.flush();
        const answer = await pub.pc.createAnswer();
        await pub.pc.setLocalDescription(answer);
        send(p, "answer", { type: "answer", sdp: pub.pc.localDescription.sdp, id: value.id });
        unpublishStopped(p, value.sdp);
        break;
      }
      case "answer": {
        const sub = p.subscriber;
        if (!sub || sub.pc.signalingState !== "have-local-offer") break;
        await sub.pc.setRemoteDescription({ type: "answer", sdp: value.sdp });
        await sub.candidates.flush();
        sub.negotiating = false;
        // A screen just added can be shown only from its next key frame.
        for (const forward of sub.forwards.values()) keyFrame(forward.track);
        if (sub.again) negotiateSubscriber(p);
        break;
      }
      case "trickle": {
        let init;
        try {
          init = JSON.parse(value.candidateInit);
        } catch {
          break;
        }
        const part = value.target === Target.SUBSCRIBER ? p.subscriber : p.publisher;
        if (part && init && typeof init.candidate === "string") await part.candidates.add(init);
        break;
      }
      case "addTrack": {
        if (!value.cid || [...p.tracks.values()].some((t) => t.cid === value.cid)) break;
        const track = {
          sid: id("TR"),
          cid: value.cid,
          name: value.name,
          type: value.type,
          source: value.source,
          muted: value.muted,
          width: value.width,
          height: value.height,
          disableDtx: value.disableDtx,
          disableRed: value.disableRed,
          stereo: value.stereo,
          mimeType: value.type === TrackType.AUDIO ? "audio/opus" : "video/VP8",
          published: false,
        };
        p.tracks.set(track.sid, track);
        send(p, "trackPublished", { cid: value.cid, track: trackInfo(track) });
        break;
      }
      case "mute": {
        const track = p.tracks.get(value.sid);
        if (!track || track.muted === value.muted) break;
        track.muted = value.muted;
        broadcastUpdate(p, { self: true });
        break;
      }
      case "subscription": {
        const sids = new Set([...value.trackSids, ...value.participantTracks.flatMap((pt) => pt.trackSids)]);
        for (const o of others(p)) {
          for (const t of o.tracks.values()) {
            if (!sids.has(t.sid)) continue;
            if (value.subscribe) subscribe(p, o, t);
            else unsubscribe(p, t.sid);
          }
        }
        break;
      }
      case "leave":
        send(p, "leave", { reason: Reason.CLIENT_INITIATED, action: LeaveAction.DISCONNECT });
        remove(p, Reason.CLIENT_INITIATED);
        p.ws?.close();
        break;
      case "ping":
        send(p, "pong", BigInt(Date.now()));
        break;
      case "pingReq":
        send(p, "pongResp", { lastPingTimestamp: value.timestamp, timestamp: BigInt(Date.now()) });
        break;
      default:
        break; // track settings, metadata and the rest change nothing here
    }
  };

  // The answer takes the publisher's own codec order, as a media server's does: a client that
  // puts RED first sends RED. werift answers in its configured order, so that order follows the
  // offer's (per kind, from the offer's last sending section of that kind).
  const preferOffered = (pc, offerSdp) => {
    for (const section of sdp.sections(offerSdp).media) {
      const kind = section[0].slice(2).split(" ")[0];
      const configured = pc.config.codecs[kind];
      const dir = sdp.direction(section);
      if (!configured || (dir !== "sendonly" && dir !== "sendrecv")) continue;
      const order = sdp.codecOrder(section);
      const rank = (c) => {
        const at = order.indexOf(rtp.codecName(c));
        return at < 0 ? order.length : at;
      };
      pc.config.codecs[kind] = [...configured].sort((a, b) => rank(a) - rank(b));
    }
  };

  // A track whose section the publisher's new offer no longer sends is unpublished.
  const unpublishStopped = (p, offerSdp) => {
    const byMid = new Map(sdp.sections(offerSdp).media.map((s) => [sdp.attribute(s, "mid"), s]));
    let changed = false;
    for (const t of [...p.tracks.values()]) {
      if (!t.published || t.mid === null || t.mid === undefined) continue;
      const section = byMid.get(t.mid);
      const dir = section ? sdp.direction(section) : "inactive";
      if (dir === "sendonly" || dir === "sendrecv") continue;
      stopTrack(t);
      p.tracks.delete(t.sid);
      for (const o of others(p)) unsubscribe(o, t.sid);
      send(p, "trackUnpublished", { trackSid: t.sid });
      changed = true;
    }
    if (changed) broadcastUpdate(p, { self: true });
  };

  const attach = (p, ws) => {
    p.ws = ws;
    let queue = Promise.resolve();
    ws.on("message", (data, isBinary) => {
      if (!isBinary) return;
      let request;
      try {
        request = SignalRequest.fromBinary(new Uint8Array(data));
      } catch {
        return; // a frame that does not decode is dropped
      }
      // Requests run one after another, as the client sent them. A leave still counts when the
      // connection closed right behind it (a client closes as soon as it has sent one).
      const current = () => p.ws === ws || (request.message.case === "leave" && p.ws === null);
      queue = queue.then(() => (current() ? handleRequest(p, request) : null)).catch((error) => log(`media: ${p.identity}: ${error.message}`));
    });
    ws.on("close", () => {
      if (p.ws !== ws) return;
      p.ws = null;
      if (p.state === State.DISCONNECTED) return;
      // The participant may resume within the window; after it, it has left.
      p.resumeTimer = setTimeout(() => remove(p, Reason.STATE_MISMATCH), resumeWindowMs);
    });
  };

  const join = (ws, claims, url) => {
    const room = roomOf(claims.video.room);
    for (const existing of room.participants.values()) {
      if (existing.identity === claims.sub) {
        send(existing, "leave", { reason: Reason.DUPLICATE_IDENTITY, action: LeaveAction.DISCONNECT });
        existing.ws?.close();
        remove(existing, Reason.DUPLICATE_IDENTITY);
      }
    }
    const p = {
      sid: id("PA"),
      identity: claims.sub,
      name: typeof claims.name === "string" ? claims.name : "",
      metadata: typeof claims.metadata === "string" ? claims.metadata : "",
      claims,
      room,
      joinedAt: Date.now(),
      state: State.JOINED,
      version: 1,
      tracks: new Map(),
      speaking: false,
      level: 0,
      ws: null,
      publisherState: "new",
    };
    room.participants.set(p.sid, p);
    setupPublisher(p);
    setupSubscriber(p);
    attach(p, ws);
    send(p, "join", {
      room: roomInfo(room),
      participant: participantInfo(p),
      otherParticipants: others(p).map(participantInfo),
      serverVersion: "1.8.0",
      serverInfo: { edition: 0, version: "1.8.0", protocol: 15, nodeId: "vell-dev" },
      iceServers: [],
      subscriberPrimary: false,
      pingTimeout: 15,
      pingInterval: 5,
      clientConfiguration: { resumeConnection: 2 },
    });
    for (const o of others(p)) send(o, "update", { participants: [participantInfo(p)] });
    if (url.searchParams.get("auto_subscribe") !== "0") {
      for (const o of others(p)) for (const t of o.tracks.values()) if (t.published) subscribe(p, o, t);
    }
    p.refreshTimer = setInterval(() => send(p, "refreshToken", refreshed(p)), REFRESH_TOKEN_MS);
    log(`media: ${p.identity} joined ${room.name}`);
  };

  const refreshed = (p) => tokens.sign({ room: p.room.name, identity: p.identity, name: p.name, metadata: p.metadata });

  // A client back after its signalling dropped: same participant, fresh ICE on both connections.
  const resume = (ws, claims, sid) => {
    const room = rooms.get(claims.video.room);
    const p = room?.participants.get(sid);
    if (!p || p.identity !== claims.sub) {
      // Nothing to resume (the service restarted, or the window passed): the client rejoins.
      ws.send(new SignalResponse({ message: { case: "leave", value: { canReconnect: true, reason: Reason.STATE_MISMATCH, action: LeaveAction.RECONNECT } } }).toBinary());
      ws.close();
      return;
    }
    clearTimeout(p.resumeTimer);
    if (p.ws && p.ws !== ws) p.ws.close();
    attach(p, ws);
    send(p, "reconnect", { iceServers: [], clientConfiguration: { resumeConnection: 2 } });
    send(p, "update", { participants: [participantInfo(p), ...others(p).map(participantInfo)] });
    // An offer sent on the lost connection got no answer: offer again, with fresh ICE.
    p.subscriber.negotiating = false;
    p.subscriber.restart = true;
    if (p.subscriber.forwards.size) negotiateSubscriber(p);
    log(`media: ${p.identity} resumed in ${room.name}`);
  };

  server.on("request", (req, res) => {
    const url = new URL(req.url, "http://media");
    if (url.pathname === "/rtc/validate") {
      const { error } = tokens.verify(tokenFrom(req, url));
      res.writeHead(error ? 401 : 200, { "Content-Type": "text/plain" });
      res.end(error || "success");
      return;
    }
    res.writeHead(404).end();
  });

  server.on("upgrade", (req, socket, head) => {
    const url = new URL(req.url, "http://media");
    socket.on("error", () => {}); // a client gone while refused is nothing to report
    const refuse = (status, text) => {
      socket.end(`HTTP/1.1 ${status} ${http.STATUS_CODES[status]}\r\nContent-Type: text/plain\r\nContent-Length: ${Buffer.byteLength(text)}\r\nConnection: close\r\n\r\n${text}`);
    };
    // Only the form with a publisher and a subscriber connection is spoken; clients that try the
    // single-connection path first fall back to it on a 404.
    if (url.pathname !== "/rtc") return refuse(404, "not found");
    const { claims, error } = tokens.verify(tokenFrom(req, url));
    if (error) return refuse(401, error);
    wss.handleUpgrade(req, socket, head, (ws) => {
      // A frame over the limit or a broken one ends this connection (ws closes it), not the
      // service: an 'error' with no listener would throw and take every call down with it.
      ws.on("error", (error) => log(`media: ${claims.sub}: signalling ${error.message}`));
      const sid = url.searchParams.get("sid");
      if (url.searchParams.get("reconnect") === "1" && sid) resume(ws, claims, sid);
      else join(ws, claims, url);
    });
  });

  const listen = (port) =>
    new Promise((resolve, reject) => {
      server.once("error", reject);
      server.listen(port, host, () => resolve(server.address().port));
    });

  const close = () => {
    timers.forEach(clearInterval);
    for (const room of rooms.values()) {
      for (const p of [...room.participants.values()]) {
        send(p, "leave", { reason: Reason.SERVER_SHUTDOWN, action: LeaveAction.DISCONNECT });
        p.ws?.close();
        remove(p, Reason.SERVER_SHUTDOWN);
      }
    }
    server.close();
  };

  // Drops a participant's signalling connection without a close handshake, as a lost network
  // would; the participant may resume within the window.
  const cutSignal = (identity) => {
    let cut = 0;
    for (const room of rooms.values())
      for (const p of room.participants.values())
        if (p.identity === identity && p.ws) {
          p.ws.terminate();
          cut += 1;
        }
    return cut;
  };

  // Takes a participant out of a room on the service's own decision (not a leader's kick).
  const removeParticipant = (roomName, identity) => {
    const room = rooms.get(roomName);
    let removed = 0;
    for (const p of room ? [...room.participants.values()] : []) {
      if (p.identity !== identity) continue;
      send(p, "leave", { reason: Reason.PARTICIPANT_REMOVED, action: LeaveAction.DISCONNECT });
      p.ws?.close();
      remove(p, Reason.PARTICIPANT_REMOVED);
      removed += 1;
    }
    return removed;
  };

  return { server, listen, close, tokens, rooms, cutSignal, removeParticipant };
};

module.exports = { createMediaService };
