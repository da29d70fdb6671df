// User search, blocks, conversation removal and the direct-call history, recorded from the
// /calls signalling that realtime.js forwards.
"use strict";

const store = require("../store");

const HISTORY_LIMIT = 200;
const SEARCH_LIMIT = 20;

module.exports = ({ app, authed, HttpError, realtime }) => {
  const blocks = store.blocks; // user id -> Set of blocked user ids
  const history = []; // newest last: { conversationId, callerId, calleeId, status, startedAt, answeredAt, durationSec }
  const ringing = new Map(); // conversation id -> the entry of the call under way

  const userParam = (req) => {
    const user = store.users.get(req.params.userId);
    if (!user) throw new HttpError(404, "کاربر پیدا نشد");
    if (user.id === req.user.id) throw new HttpError(400, "درخواست نامعتبر است");
    return user;
  };

  // People by user name or display name, the searcher left out; a leading "@" names a user name.
  app.get("/friends/search", authed, (req, res) => {
    const raw = typeof req.query.q === "string" ? req.query.q.trim() : "";
    const byHandle = raw.startsWith("@");
    const needle = (byHandle ? raw.slice(1) : raw).toLowerCase();
    if (needle.length < 1) return res.json([]);
    const hits = [...store.users.values()].filter((u) => {
      if (u.id === req.user.id) return false;
      if ((u.username || "").toLowerCase().includes(needle)) return true;
      return !byHandle && (u.displayName || "").toLowerCase().includes(needle);
    });
    res.json(hits.slice(0, SEARCH_LIMIT).map((u) => store.publicUser(u)));
  });

  app.get("/blocks", authed, (req, res) =>
    res.json([...(blocks.get(req.user.id) || [])].map((id) => store.publicUser(store.users.get(id)))),
  );
  app.post("/blocks/:userId", authed, (req, res) => {
    const user = userParam(req);
    if (!blocks.has(req.user.id)) blocks.set(req.user.id, new Set());
    blocks.get(req.user.id).add(user.id);
    res.status(204).end();
  });
  app.delete("/blocks/:userId", authed, (req, res) => {
    const user = userParam(req);
    blocks.get(req.user.id)?.delete(user.id);
    res.status(204).end();
  });

  // Removing a conversation clears it from the remover's list and history only; the other side
  // keeps it, and a new message brings it back with that message alone.
  app.delete("/chat/conversations/:conversationId", authed, (req, res) => {
    const conversation = store.conversations.get(req.params.conversationId);
    if (!conversation || !conversation.userIds.includes(req.user.id)) throw new HttpError(404, "پیدا نشد");
    store.hideConversation(conversation, req.user.id);
    realtime.toUser("/chat", req.user.id, "conversation:removed", { conversationId: conversation.id });
    res.status(204).end();
  });

  app.get("/calls/history", authed, (req, res) => {
    const take = Math.min(Math.max(Number.parseInt(req.query.take, 10) || 50, 1), 100);
    const skip = Math.max(Number.parseInt(req.query.skip, 10) || 0, 0);
    const mine = history.filter((e) => e.callerId === req.user.id || e.calleeId === req.user.id).reverse();
    res.json(
      mine.slice(skip, skip + take).map((e) => {
        const outgoing = e.callerId === req.user.id;
        return {
          conversationId: e.conversationId,
          direction: outgoing ? "OUTGOING" : "INCOMING",
          status: e.status,
          startedAt: e.startedAt,
          durationSec: e.durationSec,
          peer: store.publicUser(store.users.get(outgoing ? e.calleeId : e.callerId)),
        };
      }),
    );
  });

  // The history follows the same events the signalling forwards.
  const conversationOf = (socket, payload) => {
    const id = payload && typeof payload === "object" ? payload.conversationId : null;
    const conversation = store.conversations.get(typeof id === "number" ? String(id) : id);
    return conversation && conversation.userIds.includes(socket.data.user.id) ? conversation : null;
  };
  realtime.io.of("/calls").on("connection", (socket) => {
    const userId = socket.data.user.id;
    socket.on("call:invite", (payload) => {
      const conversation = conversationOf(socket, payload);
      if (!conversation || ringing.has(conversation.id)) return;
      const calleeId = conversation.userIds.find((id) => id !== userId);
      // An unreachable callee never rang: no entry (the signalling answers call:unreachable).
      if ((realtime.io.of("/calls").adapter.rooms.get(`user:${calleeId}`)?.size ?? 0) === 0) return;
      const entry = {
        conversationId: conversation.id,
        callerId: userId,
        calleeId,
        status: "MISSED",
        startedAt: new Date().toISOString(),
        answeredAt: null,
        durationSec: 0,
      };
      history.push(entry);
      if (history.length > HISTORY_LIMIT) history.shift();
      ringing.set(conversation.id, entry);
    });
    socket.on("call:accept", (payload) => {
      const entry = ringing.get(conversationOf(socket, payload)?.id);
      if (entry && entry.calleeId === userId && entry.status === "MISSED") {
        entry.status = "ANSWERED";
        entry.answeredAt = Date.now();
      }
    });
    socket.on("call:decline", (payload) => {
      const conversation = conversationOf(socket, payload);
      const entry = ringing.get(conversation?.id);
      if (entry && entry.calleeId === userId && entry.status === "MISSED") {
        entry.status = "DECLINED";
        ringing.delete(conversation.id);
      }
    });
    socket.on("call:end", (payload) => {
      const conversation = conversationOf(socket, payload);
      const entry = ringing.get(conversation?.id);
      if (!entry) return;
      if (entry.answeredAt) entry.durationSec = Math.round((Date.now() - entry.answeredAt) / 1000);
      ringing.delete(conversation.id);
    });
  });
};
