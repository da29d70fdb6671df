// Access tokens of the media rooms: HS256 JWTs in the media protocol's form (identity in "sub",
// the room grant under "video"), signed with the media service's own secret.
"use strict";

const crypto = require("crypto");

const base64url = (value) => Buffer.from(value).toString("base64url");

const createMediaTokens = (secret, { ttlSeconds = 6 * 3600 } = {}) => {
  const key = Buffer.from(secret);
  const hmac = (text) => crypto.createHmac("sha256", key).update(text).digest("base64url");

  const sign = ({ room, identity, name = "", metadata = "", ttl = ttlSeconds }) => {
    const now = Math.floor(Date.now() / 1000);
    const head = base64url(JSON.stringify({ alg: "HS256", typ: "JWT" }));
    const claims = {
      iss: "vell-dev",
      sub: identity,
      name,
      metadata,
      nbf: now - 5,
      exp: now + ttl,
      jti: crypto.randomUUID(),
      video: { room, roomJoin: true, canPublish: true, canSubscribe: true, canPublishData: true },
    };
    const body = base64url(JSON.stringify(claims));
    return `${head}.${body}.${hmac(`${head}.${body}`)}`;
  };

  // { claims } of a valid token that grants joining a room, or { error } saying why not.
  const verify = (token) => {
    if (typeof token !== "string" || token === "") return { error: "no token" };
    const parts = token.split(".");
    if (parts.length !== 3) return { error: "malformed token" };
    const expected = Buffer.from(hmac(`${parts[0]}.${parts[1]}`));
    const given = Buffer.from(parts[2]);
    if (expected.length !== given.length || !crypto.timingSafeEqual(expected, given)) return { error: "invalid signature" };
    let head;
    let claims;
    try {
      head = JSON.parse(Buffer.from(parts[0], "base64url").toString("utf8"));
      claims = JSON.parse(Buffer.from(parts[1], "base64url").toString("utf8"));
    } catch {
      return { error: "malformed token" };
    }
    if (!head || head.alg !== "HS256" || !claims || typeof claims !== "object") return { error: "malformed token" };
    const now = Date.now() / 1000;
    if (typeof claims.exp !== "number" || claims.exp <= now) return { error: "token expired" };
    if (typeof claims.nbf === "number" && claims.nbf > now) return { error: "token not valid yet" };
    const grant = claims.video;
    if (typeof claims.sub !== "string" || claims.sub === "") return { error: "no identity" };
    if (!grant || grant.roomJoin !== true || typeof grant.room !== "string" || grant.room === "") {
      return { error: "no permission to join a room" };
    }
    return { claims };
  };

  return { sign, verify };
};

module.exports = { createMediaTokens };
