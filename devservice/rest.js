// The REST side of the development service.
"use strict";

const crypto = require("crypto");
const express = require("express");
const store = require("./store");
const tokens = require("./tokens");
const { createCodes } = require("./codes");
const passwords = require("./passwords");

const text = {
  badRequest: "درخواست نامعتبر است",
  badPhone: "شماره موبایل درست نیست",
  badCode: "کد درست نیست یا منقضی شده است",
  noUserForPhone: "کاربری با این شماره پیدا نشد",
  badLogin: "ایمیل یا رمز عبور درست نیست",
  sessionOver: "نشست تمام شده؛ دوباره وارد شو",
  refreshRefused: "نشست منقضی شده؛ دوباره وارد شو",
  notFound: "پیدا نشد",
  forbidden: "دسترسی نداری",
  emptyMessage: "پیام خالی است",
  blocked: "پیام فرستاده نشد؛ یکی از شما دیگری را بلاک کرده است",
};

class HttpError extends Error {
  constructor(status, message) {
    super(message);
    this.status = status;
  }
}

// Pages of 50 from the newest backwards, each page in the order the messages were sent.
const page = (messages, query) => {
  const take = Math.min(Math.max(Number.parseInt(query.take, 10) || 50, 1), 100);
  const skip = Math.max(Number.parseInt(query.skip, 10) || 0, 0);
  const end = Math.max(messages.length - skip, 0);
  return messages.slice(Math.max(end - take, 0), end);
};

const createRest = ({ realtime, media, log, fixedOtp, password }) => {
  const app = express();
  app.disable("x-powered-by");
  app.use(express.json({ limit: "256kb" }));

  const codes = createCodes({ log, fixedOtp, HttpError });

  const authed = (req, _res, next) => {
    const header = req.get("authorization") || "";
    const userId = header.startsWith("Bearer ") ? tokens.verify(header.slice(7)) : null;
    const user = userId ? store.users.get(userId) : null;
    if (!user) throw new HttpError(401, text.sessionOver);
    req.user = user;
    next();
  };
  const body = (req) => (req.body && typeof req.body === "object" && !Array.isArray(req.body) ? req.body : {});
  const phoneOf = (value) => {
    if (typeof value !== "string" || !/^09\d{9}$/.test(value)) throw new HttpError(400, text.badPhone);
    return value;
  };

  // Authentication.
  app.post("/auth/otp/request", (req, res) => {
    const phone = phoneOf(body(req).phone);
    codes.issue("otp", phone);
    res.json({ ok: true });
  });

  app.post("/auth/otp/verify", (req, res) => {
    const { phone, code } = body(req);
    phoneOf(phone);
    const user = [...store.users.values()].find((u) => u.phone === phone);
    // The code is spent only by a sign-in, so the same code can still register a new number.
    codes.check("otp", phone, code, { spend: Boolean(user) });
    if (!user) throw new HttpError(404, text.noUserForPhone);
    res.json(tokens.issue(user.id));
  });

  app.post("/auth/login", (req, res) => {
    const { email, password: given } = body(req);
    const user =
      typeof email === "string" ? [...store.users.values()].find((u) => u.email === email.trim().toLowerCase()) : null;
    const supplied = typeof given === "string" ? given : "";
    // Registered accounts have their own password; the seeded demo users share one.
    const matches = user && (user.passwordHash ? passwords.check(supplied, user.passwordHash) : passwords.same(supplied, password));
    if (!matches) throw new HttpError(401, text.badLogin);
    res.json(tokens.issue(user.id));
  });

  app.post("/auth/refresh", (req, res) => {
    const pair = tokens.refresh(body(req).refreshToken);
    if (!pair) throw new HttpError(401, text.refreshRefused);
    res.json(pair);
  });

  app.get("/profile/me", authed, (req, res) => res.json(store.profile(req.user)));

  // Channels.
  require("./routes/channels")({ app, authed, HttpError, realtime, body });

  const roomFor = (req) => {
    const room = store.rooms.get(req.params.roomId);
    if (!store.canUseRoom(room, req.user.id)) throw new HttpError(404, text.notFound);
    return room;
  };
  app.get("/channels/rooms/:roomId/messages", authed, (req, res) => {
    const room = roomFor(req);
    res.json(page(room.messages, req.query).map((m) => store.messageJson(m, { roomId: room.id })));
  });
  app.post("/channels/rooms/:roomId/token", authed, (req, res) => {
    const room = roomFor(req);
    res.json(media.callToken(room.id, req.user));
  });

  // Direct conversations.
  const conversationFor = (req) => {
    const conversation = store.conversations.get(req.params.conversationId);
    if (!conversation || !conversation.userIds.includes(req.user.id)) throw new HttpError(404, text.notFound);
    return conversation;
  };
  const otherOf = (conversation, userId) => conversation.userIds.find((id) => id !== userId);
  const conversationJson = (conversation, userId) => {
    const messages = store.visibleMessages(conversation, userId);
    const last = messages[messages.length - 1];
    const unread = messages.filter((m) => m.senderId !== userId && !(m.readBy || []).includes(userId));
    return {
      id: conversation.id,
      otherUser: store.publicUser(store.users.get(otherOf(conversation, userId))),
      lastMessage: last ? store.messageJson(last, { conversationId: conversation.id }) : null,
      unreadCount: unread.length,
      isPinned: false,
      lastActivityAt: conversation.lastActivityAt,
    };
  };

  app.get("/chat/conversations", authed, (req, res) =>
    res.json(
      [...store.conversations.values()]
        .filter((c) => c.userIds.includes(req.user.id) && !store.isHiddenFor(c, req.user.id))
        .sort((a, b) => b.lastActivityAt.localeCompare(a.lastActivityAt))
        .map((c) => conversationJson(c, req.user.id)),
    ),
  );
  app.post("/chat/conversations", authed, (req, res) => {
    const { userId } = body(req);
    if (typeof userId !== "string" || !store.users.has(userId) || userId === req.user.id) {
      throw new HttpError(400, text.badRequest);
    }
    const conversation = store.conversationBetween(req.user.id, userId);
    // Opening a conversation one had removed lists it again, without its earlier messages.
    conversation.hiddenFor?.delete(req.user.id);
    res.json({ id: conversation.id });
  });
  app.get("/chat/conversations/:conversationId/messages", authed, (req, res) => {
    const conversation = conversationFor(req);
    const messages = store.visibleMessages(conversation, req.user.id);
    res.json(page(messages, req.query).map((m) => store.messageJson(m, { conversationId: conversation.id })));
  });
  app.post("/chat/conversations/:conversationId/messages", authed, (req, res) => {
    const conversation = conversationFor(req);
    if (store.blockedBetween(...conversation.userIds)) throw new HttpError(403, text.blocked);
    const message = store.newMessage(req.user.id, body(req), conversation.messages);
    if (!message) throw new HttpError(400, text.emptyMessage);
    conversation.messages.push(message);
    conversation.hiddenFor = new Set();
    conversation.lastActivityAt = message.createdAt;
    const json = store.messageJson(message, { conversationId: conversation.id });
    for (const id of conversation.userIds) realtime.toUser("/chat", id, "message:new", json);
    res.json(json);
  });
  app.patch("/chat/conversations/:conversationId/messages/:messageId", authed, (req, res) => {
    const conversation = conversationFor(req);
    const message = conversation.messages.find((m) => m.id === req.params.messageId);
    if (!message || message.deletedAt) throw new HttpError(404, text.notFound);
    if (message.senderId !== req.user.id) throw new HttpError(403, text.forbidden);
    const edited = typeof body(req).body === "string" ? body(req).body.trim() : "";
    // An image may lose its caption; a text message may not become empty.
    if (!edited && !(message.mediaType === "IMAGE" && message.mediaUrl)) throw new HttpError(400, text.emptyMessage);
    message.body = edited ? edited.slice(0, 4000) : null;
    message.editedAt = new Date().toISOString();
    const json = store.messageJson(message, { conversationId: conversation.id });
    for (const id of conversation.userIds) realtime.toUser("/chat", id, "message:edited", json);
    res.json(json);
  });
  app.delete("/chat/conversations/:conversationId/messages/:messageId", authed, (req, res) => {
    const conversation = conversationFor(req);
    const message = conversation.messages.find((m) => m.id === req.params.messageId);
    if (!message) throw new HttpError(404, text.notFound);
    const forBoth = req.query.scope === "all";
    if (forBoth && message.senderId !== req.user.id) throw new HttpError(403, text.forbidden);
    const event = { conversationId: conversation.id, messageId: message.id };
    if (forBoth) {
      message.deletedAt = new Date().toISOString();
      message.body = null;
      message.mediaType = message.mediaUrl = null;
      for (const id of conversation.userIds) realtime.toUser("/chat", id, "message:deleted", event);
    } else {
      realtime.toUser("/chat", req.user.id, "message:deleted", event);
    }
    res.status(204).end();
  });
  app.post("/chat/conversations/:conversationId/read", authed, (req, res) => {
    const conversation = conversationFor(req);
    for (const message of conversation.messages) {
      message.readBy = [...new Set([...(message.readBy || []), req.user.id])];
    }
    const other = otherOf(conversation, req.user.id);
    realtime.toUser("/chat", other, "message:read", { conversationId: conversation.id });
    res.status(204).end();
  });
  app.post("/calls/:conversationId/token", authed, (req, res) => {
    const conversation = conversationFor(req);
    res.json(media.callToken(conversation.id, req.user));
  });

  for (const route of ["media", "steam", "ads", "direct", "accounts", "members", "rooms", "updates", "access", "profile"]) {
    require(`./routes/${route}`)({ app, authed, HttpError, log, realtime, media, codes, phoneOf, body });
  }
  require("./routes/vell")({ app, authed, HttpError, log, body });
  app.use((_req, _res, next) => next(new HttpError(404, text.notFound)));
  // eslint-disable-next-line no-unused-vars
  app.use((error, _req, res, _next) => {
    const status = error instanceof HttpError ? error.status : error.type === "entity.parse.failed" ? 400 : 500;
    if (status === 500) log(`error: ${error.stack || error}`);
    res.status(status).json({ message: error instanceof HttpError ? error.message : text.badRequest, statusCode: status });
  });
  return app;
};

module.exports = { createRest };
