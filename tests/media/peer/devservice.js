// The development service as a child of a test, inside the test's network namespace: reports
// its ports as one JSON line once it listens, and ends with the test (its stdin closes).
// Argument: the path of devservice/server.js. Environment: as server.js.
"use strict";

const fs = require("fs");
const os = require("os");
const path = require("path");

const folder = fs.mkdtempSync(path.join(os.tmpdir(), "vell-devservice-"));
const ready = path.join(folder, "ready.json");
process.env.VELL_DEV_READY_FILE = ready;
process.env.VELL_DEV_REST_PORT ??= "0";
process.env.VELL_DEV_RT_PORT ??= "0";
process.env.VELL_DEV_MEDIA_PORT ??= "0";

const report = (object) => process.stdout.write(`${JSON.stringify(object)}\n`);
// The service's own log goes to stderr, which the test shows, when asked for.
console.log = process.env.VELL_DEVSERVICE_LOG ? (...parts) => console.error(...parts) : () => {};

require(path.resolve(process.argv[2]));

const poll = setInterval(() => {
  if (!fs.existsSync(ready)) return;
  clearInterval(poll);
  const ports = JSON.parse(fs.readFileSync(ready, "utf8"));
  fs.rmSync(folder, { recursive: true, force: true });
  report({ type: "listening", ...ports });
}, 20);

process.stdin.on("end", () => process.exit(0));
process.stdin.resume();
