// Registration by mobile code or e-mail, and password reset by a code sent to the account's mobile.
"use strict";

const store = require("../store");
const tokens = require("../tokens");
const passwords = require("../passwords");

const text = {
  badUsername: "نام کاربری باید ۳ تا ۳۰ حرف انگلیسی، عدد یا _ باشد",
  usernameTaken: "این نام کاربری قبلاً گرفته شده است",
  phoneTaken: "با این شماره قبلاً حساب ساخته شده است؛ وارد شو",
  emailTaken: "با این ایمیل قبلاً حساب ساخته شده است",
  badEmail: "ایمیل درست نیست",
  shortPassword: "رمز عبور باید دست‌کم ۸ نویسه باشد",
  noAccountForPhone: "حسابی با این شماره پیدا نشد",
};

const usernamePattern = /^[A-Za-z0-9_]{3,30}$/;
const emailPattern = /^[^@\s]+@[^@\s]+\.[^@\s]+$/;

module.exports = ({ app, HttpError, log, codes, phoneOf, body }) => {
  const usernameOf = (value) => {
    if (typeof value !== "string" || !usernamePattern.test(value)) throw new HttpError(400, text.badUsername);
    if (store.findUser((u) => u.username.toLowerCase() === value.toLowerCase())) throw new HttpError(409, text.usernameTaken);
    return value;
  };
  const passwordOf = (value) => {
    if (typeof value !== "string" || value.length < 8) throw new HttpError(400, text.shortPassword);
    return value;
  };
  // Exported for the Steam registration, which also confirms a new mobile number.
  app.locals.newPhoneAccount = (username, phone, code) => {
    phoneOf(phone);
    if (store.findUser((u) => u.phone === phone)) throw new HttpError(409, text.phoneTaken);
    codes.check("otp", phone, code);
    return { username, phone };
  };

  app.post("/auth/register", (req, res) => {
    const { username, phone, otpCode } = body(req);
    usernameOf(username);
    const details = app.locals.newPhoneAccount(username, phone, otpCode);
    const user = store.register(details);
    log(`registered ${user.username} by mobile`);
    res.status(201).json(tokens.issue(user.id));
  });

  app.post("/auth/register/email", (req, res) => {
    const { email, username, password } = body(req);
    if (typeof email !== "string" || !emailPattern.test(email.trim())) throw new HttpError(400, text.badEmail);
    const address = email.trim().toLowerCase();
    usernameOf(username);
    passwordOf(password);
    if (store.findUser((u) => u.email === address)) throw new HttpError(409, text.emailTaken);
    const user = store.register({ username, email: address, passwordHash: passwords.hash(password) });
    log(`registered ${user.username} by e-mail`);
    res.status(201).json(tokens.issue(user.id));
  });

  app.post("/auth/password-reset/request", (req, res) => {
    const phone = phoneOf(body(req).phone);
    if (!store.findUser((u) => u.phone === phone)) throw new HttpError(404, text.noAccountForPhone);
    codes.issue("reset", phone);
    res.json({ ok: true });
  });

  app.post("/auth/password-reset/confirm", (req, res) => {
    const { phone, code, newPassword } = body(req);
    phoneOf(phone);
    const user = store.findUser((u) => u.phone === phone);
    if (!user) throw new HttpError(404, text.noAccountForPhone);
    passwordOf(newPassword);
    codes.check("reset", phone, code);
    user.passwordHash = passwords.hash(newPassword);
    if (!user.email) log(`password of ${user.username} changed (the account has no e-mail to sign in with)`);
    res.json({ ok: true });
  });
};
