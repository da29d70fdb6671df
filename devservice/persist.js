// What a restart of the service keeps when VELL_DEV_STATE_FILE names a file: the token-signing
// key, the live refresh tokens, the accounts registered at run time and the demo password. A
// client signed in before a restart then stays signed in after it, as with a real deployment.
"use strict";

const fs = require("fs");
const store = require("./store");
const tokens = require("./tokens");

const createPersist = ({ file, log }) => {
  let saved = {};
  if (file) {
    try {
      saved = JSON.parse(fs.readFileSync(file, "utf8")) || {};
      if (!tokens.load(saved.tokens)) log(`state file ${file} holds no signing key; sessions start afresh`);
      for (const user of Array.isArray(saved.users) ? saved.users : []) store.restoreUser(user);
    } catch (error) {
      if (error.code !== "ENOENT") log(`state file ${file} unreadable (${error.message}); starting afresh`);
      saved = {};
    }
  }
  const values = saved.values && typeof saved.values === "object" ? saved.values : {};

  // Written whole through a temporary file, so a kill mid-write leaves the last good state.
  const save = () => {
    if (!file) return;
    const state = { tokens: tokens.snapshot(), users: store.registeredUsers(), values };
    fs.writeFileSync(`${file}.tmp`, JSON.stringify(state), { mode: 0o600 });
    fs.renameSync(`${file}.tmp`, file);
  };

  // A setting chosen once and kept: the stored one, else `make()`'s (stored from now on).
  const value = (name, make) => {
    if (!file) return make();
    if (typeof values[name] !== "string") {
      values[name] = make();
      save();
    }
    return values[name];
  };

  // Saves after every request that may have changed something.
  const watch = (server) =>
    server.on("request", (req, res) => {
      if (file && req.method !== "GET") res.on("finish", save);
    });

  return { save, value, watch };
};

module.exports = { createPersist };
