// Corvantine Vell development service: REST on 127.0.0.1:$VELL_DEV_REST_PORT (8443) and
// Socket.IO on 127.0.0.1:$VELL_DEV_RT_PORT (8444), in memory, loopback only.
//
// Environment:
//   VELL_DEV_REST_PORT, VELL_DEV_RT_PORT  ports (0 picks free ones)
//   VELL_DEV_PASSWORD                     the e-mail sign-in password of every demo user
//                                         (a random one is made and printed when unset)
//   VELL_DEV_FIXED_OTP                    a one-time code accepted for every phone (tests)
//   VELL_DEV_OTP_GAP                      seconds before a phone may ask for another code (30)
//   VELL_DEV_READY_FILE                   where to write {"rest":port,"realtime":port} once listening
//   VELL_DEV_ACCESS_TTL                   access-token lifetime in seconds (900)
//   VELL_DEV_MEDIA_PORT                   the local media service's port (7880)
//   VELL_DEV_MEDIA_SECRET                 its token-signing key (a random one when unset)
//   VELL_DEV_STATE_FILE                   keeps sessions, registered accounts and the password
//                                         across restarts (persist.js)
//   VELL_DEV_UPDATE_KEY, VELL_DEV_UPDATE_TLS_CERT, VELL_DEV_UPDATE_TLS_KEY
//                                         a test's signing seed and loopback certificate: with
//                                         them an update is offered (routes/updates.js)
"use strict";

const crypto = require("crypto");
const fs = require("fs");
const http = require("http");
const { createRest } = require("./rest");
const { createRealtime } = require("./realtime");
const { createMedia } = require("./media");
const store = require("./store");
const { createPersist } = require("./persist");

const log = (line) => console.log(`[devservice] ${line}`);
const host = "127.0.0.1";
const portOf = (name, fallback) => {
  const value = process.env[name];
  if (value === undefined || value === "") return fallback;
  const port = Number(value);
  if (!Number.isInteger(port) || port < 0 || port > 65535) throw new Error(`${name} is not a port: ${value}`);
  return port;
};

const persist = createPersist({ file: process.env.VELL_DEV_STATE_FILE || null, log });
const password =
  process.env.VELL_DEV_PASSWORD || persist.value("password", () => crypto.randomBytes(9).toString("base64url"));
const fixedOtp = /^\d{5}$/.test(process.env.VELL_DEV_FIXED_OTP || "") ? process.env.VELL_DEV_FIXED_OTP : null;

const realtimeServer = http.createServer();
const realtime = createRealtime(realtimeServer, { log });
const media = createMedia({ log, secret: process.env.VELL_DEV_MEDIA_SECRET || crypto.randomBytes(32) });
const restServer = http.createServer(createRest({ realtime, media, log, fixedOtp, password }));
persist.watch(restServer);

const listen = (server, port) =>
  new Promise((resolve, reject) => {
    server.once("error", reject);
    server.listen(port, host, () => resolve(server.address().port));
  });

(async () => {
  const restPort = await listen(restServer, portOf("VELL_DEV_REST_PORT", 8443));
  const realtimePort = await listen(realtimeServer, portOf("VELL_DEV_RT_PORT", 8444));
  const mediaPort = await media.listen(portOf("VELL_DEV_MEDIA_PORT", 7880));
  log(`REST on http://${host}:${restPort}, Socket.IO on http://${host}:${realtimePort}, media on ws://${host}:${mediaPort}`);
  log(`demo users (mobile / e-mail):`);
  for (const user of store.users.values()) log(`  ${user.displayName}: ${user.phone} / ${user.email}`);
  log(`e-mail password: ${process.env.VELL_DEV_PASSWORD ? "(from VELL_DEV_PASSWORD)" : password}`);
  if (fixedOtp) log(`fixed one-time code enabled (VELL_DEV_FIXED_OTP)`);
  if (process.env.VELL_DEV_READY_FILE) {
    const ready = process.env.VELL_DEV_READY_FILE;
    fs.writeFileSync(`${ready}.tmp`, JSON.stringify({ rest: restPort, realtime: realtimePort, media: mediaPort, pid: process.pid }));
    fs.renameSync(`${ready}.tmp`, ready);
  }
})().catch((error) => {
  console.error(`[devservice] cannot start: ${error.message}`);
  process.exit(1);
});

const stop = () => {
  realtime.io.close();
  media.close();
  restServer.close();
  process.exit(0);
};
process.on("SIGTERM", stop);
process.on("SIGINT", stop);
