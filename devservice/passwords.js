// Password hashing for accounts registered at run time (scrypt with a salt per account).
"use strict";

const crypto = require("crypto");

const same = (a, b) => {
  const x = Buffer.from(a);
  const y = Buffer.from(b);
  return x.length === y.length && crypto.timingSafeEqual(x, y);
};

const hash = (password) => {
  const salt = crypto.randomBytes(16);
  return `${salt.toString("hex")}:${crypto.scryptSync(password, salt, 32).toString("hex")}`;
};

const check = (password, stored) => {
  const [salt, digest] = String(stored).split(":");
  if (!salt || !digest) return false;
  return same(crypto.scryptSync(password, Buffer.from(salt, "hex"), 32).toString("hex"), digest);
};

module.exports = { hash, check, same };
