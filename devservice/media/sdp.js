// Small helpers over SDP text: split into media sections, read a section's mid and direction,
// and rename the stream of a section (what the far end reads as publisher and track ids).
"use strict";

const sections = (sdp) => {
  const lines = sdp.split(/\r\n/);
  const result = [];
  let current = null;
  const head = [];
  for (const line of lines) {
    if (line.startsWith("m=")) {
      current = [line];
      result.push(current);
    } else if (current) current.push(line);
    else head.push(line);
  }
  return { head, media: result };
};

const join = ({ head, media }) => [...head, ...media.flat()].join("\r\n");

const attribute = (section, name) => {
  const prefix = `a=${name}:`;
  const line = section.find((l) => l.startsWith(prefix));
  return line === undefined ? null : line.slice(prefix.length);
};

const direction = (section) => {
  for (const d of ["sendrecv", "sendonly", "recvonly", "inactive"]) if (section.includes(`a=${d}`)) return d;
  return "sendrecv";
};

// Rewrites the msid of every section whose mid is in `streams` (mid -> { stream, track }).
const renameStreams = (sdp, streams) => {
  const parsed = sections(sdp);
  parsed.media = parsed.media.map((section) => {
    const mid = attribute(section, "mid");
    const names = mid === null ? null : streams.get(mid);
    if (!names) return section;
    const msid = `${names.stream} ${names.track}`;
    let hasMsid = false;
    const out = section
      .filter((l) => !/^a=ssrc:\d+ (mslabel|label):/.test(l))
      .map((l) => {
        if (l.startsWith("a=msid:")) {
          hasMsid = true;
          return `a=msid:${msid}`;
        }
        const ssrc = /^a=ssrc:(\d+) msid:/.exec(l);
        return ssrc ? `a=ssrc:${ssrc[1]} msid:${msid}` : l;
      });
    if (!hasMsid) {
      const at = out.findIndex((l) => l.startsWith("a=mid:"));
      out.splice(at + 1, 0, `a=msid:${msid}`);
    }
    return out;
  });
  return join(parsed);
};

// The codec names of a media section in the order its m= line prefers them, lower case.
const codecOrder = (section) => {
  const types = (section[0] || "").split(" ").slice(3);
  const names = new Map();
  for (const line of section) {
    const m = /^a=rtpmap:(\d+) ([^/]+)/.exec(line);
    if (m) names.set(m[1], m[2].toLowerCase());
  }
  return [...new Set(types.map((t) => names.get(t)).filter(Boolean))];
};

module.exports = { sections, attribute, direction, renameStreams, codecOrder };
