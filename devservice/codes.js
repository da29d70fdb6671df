// One-time codes sent "by SMS" (printed on the console), per purpose and phone number, with the
// limits a real service applies: a short gap between two codes, a cap per ten minutes, a
// five-minute lifetime and five wrong tries before a code is spent.
"use strict";

const crypto = require("crypto");

const lifetimeMs = 5 * 60 * 1000;
const windowMs = 10 * 60 * 1000;
const perWindow = 5;
const maxWrongTries = 5;
const gapMs = () => 1000 * Number(process.env.VELL_DEV_OTP_GAP ?? 30);

const text = {
  badCode: "کد درست نیست یا منقضی شده است",
  tooSoon: "برای دریافت کد تازه کمی صبر کن",
  tooMany: "درخواست‌ها زیاد شد؛ چند دقیقه‌ی دیگر دوباره تلاش کن",
};

const createCodes = ({ log, fixedOtp, HttpError }) => {
  const issued = new Map(); // "purpose:phone" -> { code, expires, wrong }
  const history = new Map(); // "purpose:phone" -> times codes were issued

  const issue = (purpose, phone) => {
    const key = `${purpose}:${phone}`;
    const now = Date.now();
    const times = (history.get(key) || []).filter((t) => t > now - windowMs);
    if (times.length && now - times[times.length - 1] < gapMs()) throw new HttpError(429, text.tooSoon);
    if (times.length >= perWindow) throw new HttpError(429, text.tooMany);
    history.set(key, [...times, now]);
    const code = String(crypto.randomInt(0, 100000)).padStart(5, "0");
    issued.set(key, { code, expires: now + lifetimeMs, wrong: 0 });
    log(`${purpose === "otp" ? "one-time" : purpose} code for ${phone}: ${code}`);
  };

  // Throws unless `code` is the live code of that purpose and phone (or the fixed test code).
  const check = (purpose, phone, code, { spend = true } = {}) => {
    const key = `${purpose}:${phone}`;
    if (typeof code !== "string") throw new HttpError(400, text.badCode);
    if (fixedOtp && code === fixedOtp) return;
    const entry = issued.get(key);
    if (!entry || entry.expires <= Date.now()) {
      issued.delete(key);
      throw new HttpError(400, text.badCode);
    }
    const a = Buffer.from(code);
    const b = Buffer.from(entry.code);
    if (a.length !== b.length || !crypto.timingSafeEqual(a, b)) {
      entry.wrong += 1;
      if (entry.wrong >= maxWrongTries) issued.delete(key);
      throw new HttpError(400, text.badCode);
    }
    if (spend) issued.delete(key);
  };

  return { issue, check };
};

module.exports = { createCodes };
