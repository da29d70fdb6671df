// Steam sign-in stand-in: a fake Steam page that sends the browser back to the client's
// loopback port with a one-time code, and the exchange of code and verifier for tokens.
"use strict";

const crypto = require("crypto");
const store = require("../store");
const tokens = require("../tokens");

const attemptSeconds = 600;
const codeSeconds = 120;
const escape = (text) =>
  String(text).replace(/[&<>"']/g, (c) => ({ "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;", "'": "&#39;" })[c]);
const sha256Hex = (text) => crypto.createHash("sha256").update(text, "utf8").digest("hex");
const sameText = (a, b) => {
  const x = Buffer.from(a);
  const y = Buffer.from(b);
  return x.length === y.length && crypto.timingSafeEqual(x, y);
};

module.exports = ({ app, authed, HttpError, log, body }) => {
  const attempts = new Map(); // attempt id -> { port, challenge, expires }
  const codes = new Map(); // code -> { userId | pending, challenge, expires }

  const purge = () => {
    const now = Date.now();
    for (const map of [attempts, codes]) for (const [key, value] of map) if (value.expires <= now) map.delete(key);
  };

  app.get("/auth/steam/login", (req, res) => {
    purge();
    const port = Number(req.query.desktopPort);
    const challenge = String(req.query.challenge || "");
    if (!Number.isInteger(port) || port < 1 || port > 65535 || !/^[0-9a-f]{64}$/.test(challenge)) {
      throw new HttpError(400, "درخواست نامعتبر است");
    }
    const id = crypto.randomBytes(12).toString("hex");
    attempts.set(id, { port, challenge, expires: Date.now() + attemptSeconds * 1000 });
    const link = (choice) => `/auth/steam/fake/approve?attempt=${id}&${choice}`;
    const users = [...store.users.values()]
      .map((u) => `<li><a href="${escape(link(`user=${encodeURIComponent(u.id)}`))}">${escape(u.displayName)} (${escape(u.username)})</a></li>`)
      .join("\n");
    res.type("html").send(`<!DOCTYPE html>
<html lang="en"><head><meta charset="utf-8"><title>Steam (development stand-in)</title></head>
<body style="font-family:sans-serif;background:#1b2838;color:#c7d5e0;padding:40px">
<h1>Sign in through Steam</h1>
<p>Development stand-in: choose who signs in.</p>
<ul>
${users}
<li><a href="${escape(link("user=new"))}">A Steam account without a Vell account</a></li>
<li><a href="${escape(link("deny=1"))}">Cancel</a></li>
</ul>
</body></html>`);
  });

  app.get("/auth/steam/fake/approve", (req, res) => {
    purge();
    const attempt = attempts.get(String(req.query.attempt || ""));
    if (!attempt) throw new HttpError(404, "پیدا نشد");
    attempts.delete(String(req.query.attempt));
    const back = new URL(`http://127.0.0.1:${attempt.port}/steam`);
    if (req.query.deny) {
      back.searchParams.set("status", "error");
      back.searchParams.set("reason", "denied");
    } else {
      const code = crypto.randomBytes(18).toString("base64url");
      const expires = Date.now() + codeSeconds * 1000;
      const userId = String(req.query.user || "");
      if (store.users.has(userId)) {
        codes.set(code, { userId, challenge: attempt.challenge, expires });
        back.searchParams.set("status", "ok");
      } else {
        codes.set(code, {
          pending: { personaName: "Steam Gamer", avatarUrl: null },
          steamId: `7656${crypto.randomInt(1e9, 1e10 - 1)}`,
          challenge: attempt.challenge,
          expires,
        });
        back.searchParams.set("status", "pending");
      }
      back.searchParams.set("code", code);
    }
    res.redirect(302, back.toString());
  });

  app.post("/auth/steam/exchange", (req, res) => {
    purge();
    const { code, verifier } = req.body && typeof req.body === "object" ? req.body : {};
    const entry = typeof code === "string" ? codes.get(code) : undefined;
    // A code is spent by its first exchange, right or wrong.
    if (entry) codes.delete(code);
    if (!entry || !entry.userId || typeof verifier !== "string" || !sameText(sha256Hex(verifier), entry.challenge)) {
      throw new HttpError(400, "کد ورود با استیم معتبر نیست");
    }
    log(`steam sign-in of ${entry.userId}`);
    res.json(tokens.issue(entry.userId));
  });

  app.get("/auth/steam/pending", (req, res) => {
    purge();
    const entry = codes.get(String(req.query.code || ""));
    if (!entry || !entry.pending) throw new HttpError(404, "پیدا نشد");
    res.json(entry.pending);
  });

  // A pending Steam account is spent by the registration or link that uses it.
  const takePending = (code) => {
    purge();
    const entry = typeof code === "string" ? codes.get(code) : undefined;
    if (!entry || !entry.pending) throw new HttpError(404, "ورود با استیم منقضی شده؛ دوباره با استیم وارد شو");
    return { spend: () => codes.delete(code), entry };
  };

  app.post("/auth/steam/register", (req, res) => {
    const { code, phone, otpCode } = body(req);
    const pending = takePending(code);
    const username = `steam_${pending.entry.steamId.slice(-6)}`;
    const details = app.locals.newPhoneAccount(username, phone, otpCode);
    pending.spend();
    const user = store.register({ ...details, steamId: pending.entry.steamId });
    user.displayName = pending.entry.pending.personaName || username;
    log(`registered ${user.username} through Steam`);
    res.status(201).json(tokens.issue(user.id));
  });

  app.post("/me/steam/link-pending", authed, (req, res) => {
    const pending = takePending(body(req).code);
    if (req.user.steamId && req.user.steamId !== pending.entry.steamId) {
      throw new HttpError(409, "این حساب به استیم دیگری وصل است");
    }
    pending.spend();
    req.user.steamId = pending.entry.steamId;
    log(`linked Steam to ${req.user.username}`);
    res.json({ ok: true });
  });
};
