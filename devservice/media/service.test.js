// The local media service's signalling under a client that breaks the protocol.
"use strict";

const test = require("node:test");
const assert = require("node:assert");
const WebSocket = require("ws");
const { SignalRequest, SignalResponse } = require("@livekit/protocol");
const { createMediaService } = require("./service");

const open = (url) =>
  new Promise((resolve, reject) => {
    const ws = new WebSocket(url);
    const responses = [];
    ws.on("message", (data) => responses.push(SignalResponse.fromBinary(new Uint8Array(data)).message));
    ws.once("open", () => resolve({ ws, responses }));
    ws.once("error", reject);
  });

const until = async (check, ms = 3000) => {
  const end = Date.now() + ms;
  while (Date.now() < end) {
    if (check()) return true;
    await new Promise((r) => setTimeout(r, 20));
  }
  return check();
};

test("a client's broken frames close its own connection only", async (t) => {
  const service = createMediaService({ secret: "test-secret" });
  const port = await service.listen(0);
  t.after(() => service.close());
  const url = (identity) => `ws://127.0.0.1:${port}/rtc?access_token=${service.tokens.sign({ room: "r", identity })}`;

  const alice = await open(url("alice"));
  assert.ok(await until(() => alice.responses.some((m) => m.case === "join")), "alice joined");

  const cases = [
    { name: "a message over the limit", send: (ws) => ws.send(Buffer.alloc(2 << 20)), code: 1009 },
    { name: "a text frame of invalid UTF-8", send: (ws) => ws._socket.write(Buffer.from([0x81, 0x82, 0, 0, 0, 0, 0xc3, 0x28])), code: 1007 },
  ];
  for (const [i, c] of cases.entries()) {
    const mallory = await open(url(`mallory-${i}`));
    const closed = new Promise((resolve) => mallory.ws.once("close", resolve));
    mallory.ws.on("error", () => {});
    c.send(mallory.ws);
    assert.strictEqual(await closed, c.code, c.name);

    // The service still answers alice on her connection.
    const before = alice.responses.length;
    alice.ws.send(new SignalRequest({ message: { case: "pingReq", value: { timestamp: BigInt(i + 1) } } }).toBinary());
    assert.ok(await until(() => alice.responses.slice(before).some((m) => m.case === "pongResp")), `${c.name}: alice still answered`);
    assert.strictEqual(alice.ws.readyState, WebSocket.OPEN, c.name);
  }
  alice.ws.close();
});
