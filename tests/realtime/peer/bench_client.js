// The reference socket.io client's side of the real-time benchmark: the same workload as
// bench/realtime.cpp against the same peer server, reported as one JSON line.
//   node bench_client.js <port> <events> <round trips> [<kB added to each event>]
"use strict";

const { io } = require("socket.io-client");

const [port, events, roundTrips, kb = 0] = process.argv.slice(2).map(Number);
const payload = {
  roomId: "room-1",
  body: "سلام به همه، امشب ساعت نه بازی می‌کنیم؟ 🎮",
  sender: { id: "user-2", username: "niloofar", displayName: "نیلوفر", isOnline: true },
  createdAt: "2026-03-20T12:00:00.000Z",
};
if (kb > 0) payload.attachment = "x".repeat(kb * 1024);

const socket = io(`http://127.0.0.1:${port}/bench`, { transports: ["websocket"], auth: { token: "t" } });

const throughput = () =>
  new Promise((resolve) => {
    let received = 0;
    const start = process.hrtime.bigint();
    const onEcho = () => {
      if (++received === events) {
        socket.off("echoed", onEcho);
        resolve(Number(process.hrtime.bigint() - start) / 1e9);
      }
    };
    socket.on("echoed", onEcho);
    for (let i = 0; i < events; ++i) socket.emit("echo", payload, i);
  });

const roundTrip = () =>
  new Promise((resolve) => {
    const start = process.hrtime.bigint();
    socket.emit("echo", payload, () => resolve(Number(process.hrtime.bigint() - start) / 1e6));
  });

// A dropped connection loses the events in flight; report it instead of waiting for them.
let started = false;
socket.on("disconnect", (reason) => {
  if (!started) return;
  process.stderr.write(`node's client lost its connection: ${reason}\n`);
  process.exit(2);
});

socket.on("connect", async () => {
  started = true;
  await throughput(); // warm-up
  const seconds = await throughput();
  const times = [];
  for (let i = 0; i < roundTrips; ++i) times.push(await roundTrip());
  times.sort((a, b) => a - b);
  const median = times.length ? times[Math.floor(times.length / 2)] : 0;
  process.stdout.write(
    JSON.stringify({ type: "result", eventsPerSecond: events / seconds, medianRoundTripMs: median }) + "\n",
  );
  started = false; // our own close is no loss
  socket.close();
  process.exit(0);
});
