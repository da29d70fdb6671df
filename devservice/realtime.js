// The Socket.IO side of the development service: /channels, /chat and /calls.
"use strict";

const { Server } = require("socket.io");
const store = require("./store");
const tokens = require("./tokens");

const textOf = (value) => (typeof value === "string" && value ? value : typeof value === "number" ? String(value) : null);
const objectOf = (value) => (value && typeof value === "object" && !Array.isArray(value) ? value : {});

const createRealtime = (httpServer, { log }) => {
  const io = new Server(httpServer, { transports: ["websocket"], serveClient: false });
  const namespaces = ["/channels", "/chat", "/calls"].map((name) => io.of(name));

  // Every namespace takes a valid access token in the handshake.
  for (const nsp of namespaces) {
    nsp.use((socket, next) => {
      const userId = tokens.verify(objectOf(socket.handshake.auth).token);
      const user = userId ? store.users.get(userId) : null;
      if (!user) return next(new Error("unauthorized"));
      socket.data.user = user;
      next();
    });
    nsp.on("connection", (socket) => socket.join(`user:${socket.data.user.id}`));
  }

  const toUser = (nspName, userId, event, payload) => io.of(nspName).to(`user:${userId}`).emit(event, payload);
  const channels = io.of("/channels");

  const online = new Map(); // user id -> number of sockets
  const setOnline = (user, delta) => {
    const count = (online.get(user.id) || 0) + delta;
    online.set(user.id, Math.max(count, 0));
    user.isOnline = count > 0;
  };

  const announcePresence = (room) => {
    channels.to(`presence:${room.channelId}`).emit("channel:room-presence", store.presenceJson(room));
    const { leaderId, participants } = store.presenceJson(room);
    channels.to(`call:${room.id}`).emit("room:call-state", { leaderId, participants });
  };

  // A user stays in a call while any of their sockets is in it, so a reconnection that
  // joins again before the old socket is gone does not drop them.
  const leaveCall = (socket, roomId) => {
    const room = store.rooms.get(roomId);
    if (!room) return;
    socket.leave(`call:${room.id}`);
    const userId = socket.data.user.id;
    const sockets = room.participants.get(userId);
    if (!sockets) return;
    sockets.delete(socket.id);
    if (sockets.size === 0) {
      room.participants.delete(userId);
      if (room.leaderId === userId) room.leaderId = room.participants.keys().next().value ?? null;
    }
    announcePresence(room);
  };

  const removeFromCall = (room, userId) => {
    for (const socketId of room.participants.get(userId) || []) {
      const socket = channels.sockets.get(socketId);
      if (socket) {
        socket.leave(`call:${room.id}`);
        if (socket.data.callRoomId === room.id) socket.data.callRoomId = null;
      }
    }
    room.participants.delete(userId);
    if (room.leaderId === userId) room.leaderId = room.participants.keys().next().value ?? null;
    announcePresence(room);
  };

  channels.on("connection", (socket) => {
    const user = socket.data.user;
    setOnline(user, 1);
    const roomIfAllowed = (payload) => {
      const room = store.rooms.get(textOf(objectOf(payload).roomId));
      return store.canUseRoom(room, user.id) ? room : null;
    };

    socket.on("channel:subscribe-presence", (payload) => {
      const channelId = textOf(objectOf(payload).channelId);
      if (!store.isMember(channelId, user.id)) return;
      socket.join(`presence:${channelId}`);
      const map = {};
      for (const roomId of store.channels.get(channelId).roomIds) {
        const { leaderId, participants } = store.presenceJson(store.rooms.get(roomId));
        map[roomId] = { leaderId, participants };
      }
      socket.emit("channel:rooms-presence", map);
    });
    socket.on("channel:unsubscribe-presence", (payload) => {
      socket.leave(`presence:${textOf(objectOf(payload).channelId)}`);
    });

    socket.on("room:join-call", (payload) => {
      const room = roomIfAllowed(payload);
      if (!room || room.kind === "TEXT") return;
      if (socket.data.callRoomId && socket.data.callRoomId !== room.id) leaveCall(socket, socket.data.callRoomId);
      socket.data.callRoomId = room.id;
      socket.join(`call:${room.id}`);
      if (!room.participants.has(user.id)) room.participants.set(user.id, new Set());
      room.participants.get(user.id).add(socket.id);
      if (!room.leaderId) room.leaderId = user.id;
      announcePresence(room);
    });
    socket.on("room:leave-call", (payload) => {
      const roomId = textOf(objectOf(payload).roomId);
      if (roomId && roomId === socket.data.callRoomId) {
        socket.data.callRoomId = null;
        leaveCall(socket, roomId);
      }
    });

    // Leader actions: only the room's leader, only on users in its call.
    const leaderRoom = (payload, key = "roomId") => {
      const room = store.rooms.get(textOf(objectOf(payload)[key]));
      const target = textOf(objectOf(payload).targetUserId);
      if (!room || room.leaderId !== user.id || !target || !room.participants.has(target)) return null;
      return { room, target };
    };
    socket.on("room:move-participant", (payload) => {
      const found = leaderRoom(payload, "fromRoomId");
      const to = store.rooms.get(textOf(objectOf(payload).toRoomId));
      if (!found || !to || to.channelId !== found.room.channelId || to.kind === "TEXT") return;
      removeFromCall(found.room, found.target);
      toUser("/channels", found.target, "room:moved", { roomId: to.id, roomName: to.name });
    });
    socket.on("room:transfer-leader", (payload) => {
      const found = leaderRoom(payload);
      if (!found) return;
      found.room.leaderId = found.target;
      announcePresence(found.room);
    });
    socket.on("room:kick", (payload) => {
      const found = leaderRoom(payload);
      if (!found || found.target === user.id) return;
      removeFromCall(found.room, found.target);
      toUser("/channels", found.target, "room:kicked", { roomId: found.room.id });
    });

    // Room chat.
    socket.on("room:chat-subscribe", (payload) => {
      const room = roomIfAllowed(payload);
      if (room) socket.join(`chat:${room.id}`);
    });
    socket.on("room:chat-unsubscribe", (payload) => socket.leave(`chat:${textOf(objectOf(payload).roomId)}`));
    socket.on("room:chat-send", (payload) => {
      const room = roomIfAllowed(payload);
      if (!room || room.kind === "VOICE") return;
      const message = store.newMessage(user.id, objectOf(payload), room.messages);
      if (!message) return;
      room.messages.push(message);
      channels.to(`chat:${room.id}`).emit("room:chat-new", store.messageJson(message, { roomId: room.id }));
    });
    socket.on("room:chat-delete", (payload) => {
      const messageId = textOf(objectOf(payload).messageId);
      for (const room of store.rooms.values()) {
        const message = room.messages.find((m) => m.id === messageId);
        if (!message) continue;
        const channel = store.channels.get(room.channelId);
        if (message.senderId !== user.id && channel.members.get(user.id) !== "ADMIN") return;
        message.deletedAt = new Date().toISOString();
        message.body = null;
        message.mediaType = message.mediaUrl = null;
        channels.to(`chat:${room.id}`).emit("room:chat-deleted", { roomId: room.id, messageId });
        return;
      }
    });
    const typing = (event) => (payload) => {
      const room = roomIfAllowed(payload);
      if (room) socket.to(`chat:${room.id}`).emit(event, { roomId: room.id, userId: user.id });
    };
    socket.on("room:typing-start", typing("room:typing-start"));
    socket.on("room:typing-stop", typing("room:typing-stop"));
    socket.on("room:mark-read", () => {});

    socket.on("disconnect", () => {
      setOnline(user, -1);
      if (socket.data.callRoomId) leaveCall(socket, socket.data.callRoomId);
    });
  });

  // Direct chat: typing goes to the other side of the conversation, without a user id.
  io.of("/chat").on("connection", (socket) => {
    const user = socket.data.user;
    const typing = (event) => (payload) => {
      const conversation = store.conversations.get(textOf(objectOf(payload).conversationId));
      if (!conversation || !conversation.userIds.includes(user.id)) return;
      for (const id of conversation.userIds) {
        if (id !== user.id) toUser("/chat", id, event, { conversationId: conversation.id });
      }
    };
    socket.on("typing:start", typing("typing:start"));
    socket.on("typing:stop", typing("typing:stop"));
  });

  // Call signalling between the two users of a conversation.
  const calls = io.of("/calls");
  calls.on("connection", (socket) => {
    const user = socket.data.user;
    const peerOf = (payload) => {
      const conversation = store.conversations.get(textOf(objectOf(payload).conversationId));
      if (!conversation || !conversation.userIds.includes(user.id)) return null;
      return { conversation, peer: conversation.userIds.find((id) => id !== user.id) };
    };
    const reachable = (userId) => (calls.adapter.rooms.get(`user:${userId}`)?.size ?? 0) > 0;

    socket.on("call:invite", (payload) => {
      const found = peerOf(payload);
      if (!found) return;
      const conversationId = found.conversation.id;
      if (!reachable(found.peer)) {
        socket.emit("call:unreachable", { conversationId });
        return;
      }
      toUser("/calls", found.peer, "call:incoming", {
        conversationId,
        fromUser: store.publicUser(user),
        video: objectOf(payload).video === true,
      });
    });
    for (const [incoming, outgoing] of [
      ["call:accept", "call:accepted"],
      ["call:decline", "call:declined"],
      ["call:end", "call:ended"],
    ]) {
      socket.on(incoming, (payload) => {
        const found = peerOf(payload);
        if (found) toUser("/calls", found.peer, outgoing, { conversationId: found.conversation.id });
      });
    }
  });

  // A user who left a channel stops hearing its presence.
  const leavePresence = (channelId, userId) => channels.in(`user:${userId}`).socketsLeave(`presence:${channelId}`);
  const dropFromCall = (room, userId) => {
    if (room && room.participants.has(userId)) removeFromCall(room, userId);
  };

  log("real-time namespaces: /channels, /chat, /calls");
  return { io, toUser, leavePresence, dropFromCall };
};

module.exports = { createRealtime };
