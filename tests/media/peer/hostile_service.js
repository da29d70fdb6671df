// The local media service behind a hostile front, for the engine's robustness tests. Clients
// connect to the front; in "pass" mode it relays every signalling connection to the real service
// (devservice/media) unchanged, in the other modes it misbehaves as a broken service might:
//   refuse       answers every new connection with a leave that allows reconnecting, then closes
//   closeAfter   relays the connection's first answer (a join or reconnect response), then closes
// Environment: VELL_DEV_MEDIA_SECRET (the signing key). Reports JSON lines on stdout; takes on stdin
//   {"cmd":"token","room","identity","name"}  answers {"type":"token","token"}
//   {"cmd":"mode","mode"}                      the behaviour of connections opened from now on
//   {"cmd":"cut"}                              closes every open client connection
//   {"cmd":"huge","mb"}                        sends one binary frame of that size on the newest
//                                              open connection; reports {"type":"huge","flushed"}
//                                              (payload bytes the client's side took) once it ends
//   {"cmd":"connections"}                      reports {"type":"connections","list":[{at,resume,mode}]}
// Every command is confirmed with {"type":"done","seq"}.
"use strict";

const path = require("path");
const readline = require("readline");
const { createRequire } = require("module");

const servicePath = path.join(__dirname, "../../../devservice/media/service.js");
const { createMediaService } = require(servicePath);
const fromService = createRequire(servicePath);
const http = require("http");
const { WebSocket, WebSocketServer } = fromService("ws");
const { SignalResponse } = fromService("@livekit/protocol");

const report = (object) => process.stdout.write(`${JSON.stringify(object)}\n`);
process.stdout.on("error", () => process.exit(0));

const secret = process.env.VELL_DEV_MEDIA_SECRET;
const inner = createMediaService({ secret });
const front = http.createServer();
const wss = new WebSocketServer({ noServer: true });
let innerPort = 0;
let mode = "pass";
const connections = []; // { at, resume, mode }
const open = new Set(); // client sockets still open, newest last

const LeaveAction = { RECONNECT: 2 };
const SERVER_SHUTDOWN = 3;

const relay = (client, req, closeAfterFirst) => {
  const upstream = new WebSocket(`ws://127.0.0.1:${innerPort}${req.url}`, {
    headers: { authorization: req.headers.authorization || "" },
  });
  const pending = [];
  client.on("message", (data) => (upstream.readyState === WebSocket.OPEN ? upstream.send(data) : pending.push(data)));
  upstream.on("open", () => pending.splice(0).forEach((data) => upstream.send(data)));
  upstream.on("message", (data) => {
    if (client.held || client.readyState !== WebSocket.OPEN) return;
    client.send(data);
    if (closeAfterFirst) client.close();
  });
  upstream.on("close", () => client.readyState === WebSocket.OPEN && client.close());
  upstream.on("error", () => client.terminate());
  client.on("close", () => upstream.terminate());
};

const refuse = (client) => {
  const leave = { canReconnect: true, reason: SERVER_SHUTDOWN, action: LeaveAction.RECONNECT };
  client.send(new SignalResponse({ message: { case: "leave", value: leave } }).toBinary());
  client.close();
};

front.on("upgrade", (req, socket, head) => {
  wss.handleUpgrade(req, socket, head, (client) => {
    const url = new URL(req.url, "http://front");
    connections.push({ at: Date.now(), resume: url.searchParams.get("reconnect") === "1", mode });
    open.add(client);
    client.on("close", () => open.delete(client));
    client.on("error", () => {});
    if (mode === "refuse") refuse(client);
    else relay(client, req, mode === "closeAfter");
  });
});

// One frame written straight to the socket in chunks, each after the last one drained: what the
// client's side has taken when it gives up is what it read (or buffered) of the frame.
const huge = (client, bytes) =>
  new Promise((resolve) => {
    client.held = true; // nothing relayed may land inside the frame
    const socket = client._socket;
    const header = Buffer.alloc(10);
    header[0] = 0x82;
    header[1] = 127;
    header.writeBigUInt64BE(BigInt(bytes), 2);
    const chunk = Buffer.alloc(1 << 16, 0x41);
    let flushed = 0;
    let done = false;
    const finish = () => {
      if (done) return;
      done = true;
      resolve(flushed);
    };
    socket.once("close", finish);
    socket.once("error", finish);
    const pump = () => {
      while (!done && !socket.destroyed && flushed < bytes) {
        const size = Math.min(chunk.length, bytes - flushed);
        const more = socket.write(size === chunk.length ? chunk : chunk.subarray(0, size), (error) => {
          if (!error) flushed += size;
          if (flushed >= bytes) finish();
        });
        if (!more) return socket.once("drain", pump);
      }
    };
    socket.write(header, pump);
  });

const commands = {
  token: (c) => report({ type: "token", token: inner.tokens.sign(c) }),
  mode: (c) => {
    mode = String(c.mode);
  },
  cut: () => [...open].forEach((client) => client.close()),
  connections: () => report({ type: "connections", list: connections }),
  huge: async (c) => {
    const client = [...open].pop();
    if (!client) return report({ type: "huge", flushed: -1 });
    report({ type: "huge", flushed: await huge(client, Math.round(c.mb * 1024 * 1024)) });
  },
};

readline.createInterface({ input: process.stdin }).on("line", async (line) => {
  let command;
  try {
    command = JSON.parse(line);
  } catch {
    return;
  }
  try {
    await commands[command.cmd]?.(command);
  } catch (error) {
    report({ type: "error", cmd: command.cmd, message: String(error?.message || error) });
  }
  report({ type: "done", seq: command.seq });
});
process.stdin.on("end", () => process.exit(0));
process.on("SIGTERM", () => process.exit(0));

inner.listen(0).then((port) => {
  innerPort = port;
  front.listen(0, "127.0.0.1", () => report({ type: "listening", port: front.address().port, pid: process.pid }));
});
