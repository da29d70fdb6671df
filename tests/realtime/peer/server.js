// A real socket.io server for the real-time client's tests and benchmark.
//
// Listens on 127.0.0.1:$PORT (0 picks a free port). Speaks JSON lines: it reports on stdout
// ({"type":"listening","port":N} first, then connects, events and disconnects) and takes
// commands on stdin (see `commands` below). Every namespace is accepted; the "echo" event is
// answered through its acknowledgement and with an "echoed" event.
"use strict";

const http = require("http");
const readline = require("readline");
const { Server } = require("socket.io");

const report = (message) => process.stdout.write(JSON.stringify(message) + "\n");

const httpServer = http.createServer();
const io = new Server(httpServer, {
  transports: ["websocket"],
  pingInterval: Number(process.env.PING_INTERVAL || 25000),
  pingTimeout: Number(process.env.PING_TIMEOUT || 20000),
});

// Namespace -> the only token it accepts; other handshakes are refused.
const guards = new Map();
const quiet = process.env.QUIET === "1";

const namespaces = io.of(/^\/[\w-]*$/);
const attach = (nsp) => {
  nsp.use((socket, next) => {
    const auth = socket.handshake.auth || {};
    const wanted = guards.get(socket.nsp.name);
    if (wanted !== undefined && auth.token !== wanted) {
      report({ type: "refused", nsp: socket.nsp.name, auth });
      const error = new Error("unauthorized");
      error.data = { reason: "token" };
      return next(error);
    }
    next();
  });
  nsp.on("connection", (socket) => {
    if (!quiet) {
      report({
        type: "connect",
        nsp: socket.nsp.name,
        sid: socket.id,
        engine: socket.conn.id,
        auth: socket.handshake.auth,
      });
    }
    socket.onAny((event, ...args) => {
      const ack = typeof args[args.length - 1] === "function" ? args.pop() : null;
      if (event === "echo") {
        if (ack) ack(...args);
        else socket.emit("echoed", ...args);
        return;
      }
      // `keys`: the first argument's keys in the order they came, when it is an object.
      const first = args[0];
      const keys = first && typeof first === "object" && !Array.isArray(first) ? Object.keys(first) : null;
      if (!quiet) report({ type: "event", nsp: socket.nsp.name, sid: socket.id, event, args, keys });
      if (ack) ack("ok");
    });
    socket.on("disconnect", (reason) => {
      if (!quiet) report({ type: "disconnect", nsp: socket.nsp.name, sid: socket.id, reason });
    });
  });
};
attach(namespaces);
attach(io.of("/"));

const commands = {
  // Sends an event to every socket of a namespace.
  emit: ({ nsp, event, args }) => io.of(nsp).emit(event, ...(args || [])),
  // Sends raw Engine.IO frames to every client, for malformed input.
  raw: ({ frames }) => {
    for (const client of Object.values(io.engine.clients)) {
      for (const frame of frames) client.transport.socket.send(frame);
    }
  },
  // Sends an event whose one argument is a text of `bytes` characters, built here so the
  // command line stays small.
  big: ({ nsp, event, bytes }) => io.of(nsp).emit(event, "x".repeat(bytes)),
  // Only handshakes with this token are let into the namespace (null lifts the guard).
  guard: ({ nsp, token }) => (token === null ? guards.delete(nsp) : guards.set(nsp, token)),
  // Server-side disconnect of every socket of a namespace.
  kick: ({ nsp }) => io.of(nsp).disconnectSockets(),
  stats: () => {
    const sockets = {};
    for (const [name, nsp] of io._nsps) sockets[name] = nsp.sockets.size;
    report({ type: "stats", engines: io.engine.clientsCount, sockets });
  },
};

readline.createInterface({ input: process.stdin }).on("line", (line) => {
  let command;
  try {
    command = JSON.parse(line);
  } catch {
    return report({ type: "error", message: "bad command" });
  }
  const run = commands[command.cmd];
  if (!run) return report({ type: "error", message: `unknown command ${command.cmd}` });
  run(command);
  report({ type: "done", cmd: command.cmd, seq: command.seq });
});
process.stdin.on("end", () => process.exit(0));

httpServer.listen(Number(process.env.PORT || 0), "127.0.0.1", () => {
  report({ type: "listening", port: httpServer.address().port });
});
