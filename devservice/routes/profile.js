// The signed-in user's profile changes (display name, photo) and the feedback the client sends.
// A profile change is announced as `channel:changed` to the members of the user's channels,
// so their members lists show the new name and photo.
"use strict";

const store = require("../store");
const tokens = require("../tokens");

const text = {
  badRequest: "درخواست نامعتبر است",
  badName: "نام نمایشی باید بین ۱ تا ۴۰ نویسه باشد",
  badAvatar: "نشانی عکس معتبر نیست",
  sessionOver: "نشست تمام شده؛ دوباره وارد شو",
  badFeedback: "متن بازخورد باید بین ۳ تا ۲۰۰۰ نویسه باشد",
};

const categories = new Set(["idea", "bug", "audio", "other"]);
const maxFeedback = 200; // kept in memory, newest last

module.exports = ({ app, authed, HttpError, log, realtime, body }) => {
  const feedback = [];

  app.patch("/profile/me", authed, (req, res) => {
    const { displayName, avatarUrl } = body(req);
    if (displayName === undefined && avatarUrl === undefined) throw new HttpError(400, text.badRequest);
    if (displayName !== undefined) {
      const name = typeof displayName === "string" ? displayName.trim() : "";
      if (name.length < 1 || name.length > 40) throw new HttpError(400, text.badName);
    }
    // Only pictures this service stored, or an absolute https address.
    if (avatarUrl !== undefined && !(typeof avatarUrl === "string" && /^(\/media\/[0-9a-f]+\.[a-z]+|https:\/\/\S+)$/.test(avatarUrl))) {
      throw new HttpError(400, text.badAvatar);
    }
    if (displayName !== undefined) req.user.displayName = displayName.trim();
    if (avatarUrl !== undefined) req.user.avatarUrl = avatarUrl;
    log(`profile of ${req.user.id} changed`);
    for (const channel of store.channels.values()) {
      if (!channel.members.has(req.user.id)) continue;
      for (const id of channel.members.keys()) realtime.toUser("/channels", id, "channel:changed", { channelId: channel.id });
    }
    res.json(store.profile(req.user));
  });

  // The token is optional; a token that is sent must be valid.
  app.post("/vell/feedback", (req, res) => {
    const header = req.get("authorization");
    let user = null;
    if (header !== undefined) {
      const userId = header.startsWith("Bearer ") ? tokens.verify(header.slice(7)) : null;
      user = userId ? store.users.get(userId) : null;
      if (!user) throw new HttpError(401, text.sessionOver);
    }
    const { message, rating, category, deviceId, version } = body(req);
    if (typeof message !== "string" || message.trim().length < 3 || message.length > 2000) {
      throw new HttpError(400, text.badFeedback);
    }
    if (rating !== undefined && !(Number.isInteger(rating) && rating >= 1 && rating <= 5)) throw new HttpError(400, text.badRequest);
    if (!categories.has(category) || typeof deviceId !== "string" || deviceId.length > 100 || typeof version !== "string" || version.length > 64) {
      throw new HttpError(400, text.badRequest);
    }
    const entry = { userId: user ? user.id : null, message, category, deviceId, version };
    if (rating !== undefined) entry.rating = rating;
    feedback.push(entry);
    if (feedback.length > maxFeedback) feedback.shift();
    log(`feedback: ${category}${rating !== undefined ? `, ${rating} stars` : ""}${user ? `, ${user.id}` : ""}`);
    res.status(201).json({ ok: true });
  });

  // What the signed-in user sent, as the service received it (the end-to-end tests read it).
  app.get("/vell/feedback/mine", authed, (req, res) => {
    res.json(feedback.filter((f) => f.userId === req.user.id).map(({ userId, ...rest }) => rest));
  });
};
