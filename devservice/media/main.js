// The media service on its own, for tests that need to kill and restart it mid-call.
// Environment: VELL_DEV_MEDIA_PORT (0 picks a free one), VELL_DEV_MEDIA_SECRET (the signing key),
// VELL_DEV_MEDIA_RESUME_MS (how long a dropped participant may resume).
// Reports JSON lines on stdout; takes on stdin
//   {"cmd":"token","room","identity","name","metadata","ttl","seq"}  answers {"type":"token","token","seq"}
//   {"cmd":"cut","identity","seq"}   drops that participant's signalling; answers {"type":"cut","count"}
"use strict";

const readline = require("readline");
const { createMediaService } = require("./service");

const report = (object) => process.stdout.write(`${JSON.stringify(object)}\n`);
process.stdout.on("error", () => process.exit(0));
const secret = process.env.VELL_DEV_MEDIA_SECRET;
if (!secret) {
  report({ type: "error", message: "VELL_DEV_MEDIA_SECRET is not set" });
  process.exit(1);
}
const resumeWindowMs = Number(process.env.VELL_DEV_MEDIA_RESUME_MS) || undefined;
const media = createMediaService({ secret, resumeWindowMs, log: (line) => report({ type: "log", line }) });

media.listen(Number(process.env.VELL_DEV_MEDIA_PORT || 0)).then(
  (port) => report({ type: "listening", port, pid: process.pid }),
  (error) => {
    report({ type: "error", message: error.message });
    process.exit(1);
  },
);

readline.createInterface({ input: process.stdin }).on("line", (line) => {
  let command;
  try {
    command = JSON.parse(line);
  } catch {
    return;
  }
  if (command.cmd === "token") {
    report({ type: "token", seq: command.seq, token: media.tokens.sign(command) });
  } else if (command.cmd === "cut") {
    report({ type: "cut", seq: command.seq, count: media.cutSignal(String(command.identity)) });
  }
  report({ type: "done", seq: command.seq });
});
process.stdin.on("end", () => process.exit(0));
process.on("SIGTERM", () => process.exit(0));
