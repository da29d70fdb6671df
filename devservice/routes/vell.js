// The client's ping at start and its game activity. The ping is counted per device; the
// activity is what other users see on the user ("activity" of the public user).
"use strict";

const store = require("../store");
const tokens = require("../tokens");

const badRequest = "درخواست نامعتبر است";
const sessionOver = "نشست تمام شده؛ دوباره وارد شو";
const maxText = 200;
const isText = (value, max = maxText) => typeof value === "string" && value.length > 0 && value.length <= max;

module.exports = ({ app, authed, HttpError, log, body }) => {
  const pings = new Map(); // device id -> count

  // The token is optional: a client that is not signed in pings too. A token that is sent
  // must be valid.
  app.post("/vell/ping", (req, res) => {
    const header = req.get("authorization");
    let user = null;
    if (header !== undefined) {
      const userId = header.startsWith("Bearer ") ? tokens.verify(header.slice(7)) : null;
      user = userId ? store.users.get(userId) : null;
      if (!user) throw new HttpError(401, sessionOver);
    }
    const { deviceId, version, os, osVersion } = body(req);
    if (!isText(deviceId, 100) || !isText(version, 64) || (os !== "windows" && os !== "linux") || typeof osVersion !== "string" || osVersion.length > maxText) {
      throw new HttpError(400, badRequest);
    }
    pings.set(deviceId, (pings.get(deviceId) || 0) + 1);
    log(`ping: ${os} ${osVersion || "?"}, client ${version}${user ? `, ${user.id}` : ""} (${pings.get(deviceId)})`);
    res.status(204).end();
  });

  app.put("/vell/activity", authed, (req, res) => {
    const { game } = body(req);
    if (!(game === null || isText(game))) throw new HttpError(400, badRequest);
    req.user.activity = game;
    log(`activity of ${req.user.id}: ${game === null ? "none" : game}`);
    res.status(204).end();
  });
};
