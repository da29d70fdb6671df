// Access tokens (HS256 JWTs with "exp") and opaque refresh tokens, signed with a key made at
// start. Nothing issued survives a restart unless persist.js hands the last run's state back.
"use strict";

const crypto = require("crypto");

let secret = crypto.randomBytes(32);
const accessSeconds = Number(process.env.VELL_DEV_ACCESS_TTL || 900);
const refreshTokens = new Map(); // refresh token -> user id

const base64url = (value) => Buffer.from(value).toString("base64url");
const sign = (text) => crypto.createHmac("sha256", secret).update(text).digest("base64url");

const issue = (userId) => {
  const now = Math.floor(Date.now() / 1000);
  const head = base64url(JSON.stringify({ alg: "HS256", typ: "JWT" }));
  const body = base64url(JSON.stringify({ sub: userId, iat: now, exp: now + accessSeconds, jti: crypto.randomUUID() }));
  const accessToken = `${head}.${body}.${sign(`${head}.${body}`)}`;
  const refreshToken = crypto.randomBytes(32).toString("base64url");
  refreshTokens.set(refreshToken, userId);
  return { accessToken, refreshToken };
};

// The user id of a valid, unexpired access token, or null.
const verify = (token) => {
  if (typeof token !== "string") return null;
  const parts = token.split(".");
  if (parts.length !== 3) return null;
  const expected = Buffer.from(sign(`${parts[0]}.${parts[1]}`));
  const given = Buffer.from(parts[2]);
  if (expected.length !== given.length || !crypto.timingSafeEqual(expected, given)) return null;
  try {
    const claims = JSON.parse(Buffer.from(parts[1], "base64url").toString("utf8"));
    if (typeof claims.exp !== "number" || claims.exp * 1000 <= Date.now()) return null;
    return typeof claims.sub === "string" ? claims.sub : null;
  } catch {
    return null;
  }
};

// Rotates a refresh token: the old one is spent either way.
const refresh = (refreshToken) => {
  if (typeof refreshToken !== "string" || !refreshTokens.has(refreshToken)) return null;
  const userId = refreshTokens.get(refreshToken);
  refreshTokens.delete(refreshToken);
  return issue(userId);
};

// The signing key and live refresh tokens, as persist.js keeps them between runs.
const snapshot = () => ({ secret: secret.toString("base64"), refreshTokens: [...refreshTokens] });
const load = (state) => {
  const key = typeof state?.secret === "string" ? Buffer.from(state.secret, "base64") : null;
  if (!key || key.length !== 32 || !Array.isArray(state.refreshTokens)) return false;
  secret = key;
  refreshTokens.clear();
  for (const entry of state.refreshTokens) {
    if (Array.isArray(entry) && typeof entry[0] === "string" && typeof entry[1] === "string") refreshTokens.set(entry[0], entry[1]);
  }
  return true;
};

module.exports = { issue, verify, refresh, snapshot, load };
