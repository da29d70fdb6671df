// The JSON-line driver of the node peers (tests/support/node_process.h): reports on stdout,
// commands on stdin, each confirmed with "done"; `stop` runs when stdin ends or on SIGTERM.
import readline from "node:readline";

export const report = (object) => process.stdout.write(`${JSON.stringify(object)}\n`);
process.stdout.on("error", () => process.exit(0));

export const serve = (commands, stop) => {
  readline.createInterface({ input: process.stdin }).on("line", async (line) => {
    let command;
    try {
      command = JSON.parse(line);
    } catch {
      return;
    }
    try {
      await commands[command.cmd](command);
    } catch (error) {
      report({ type: "error", cmd: command.cmd, message: String(error?.message || error) });
    }
    report({ type: "done", seq: command.seq });
  });
  const end = async () => {
    try {
      await stop();
    } catch {}
    process.exit(0);
  };
  process.stdin.on("end", end);
  process.on("SIGTERM", end);
  report({ type: "listening", pid: process.pid });
};
