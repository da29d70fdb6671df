// Channels: the user's list, a channel's detail, create, join by id or invite code, public
// discovery, leave and delete, and the grant into a private room; each change is announced on
// /channels (`channel:changed`, `channel:removed`, `room:invited`).
"use strict";

const crypto = require("crypto");
const store = require("../store");

const text = {
  notFound: "پیدا نشد",
  forbidden: "دسترسی نداری",
  badName: "نام کانال را بنویس",
  badCode: "کد دعوت معتبر نیست",
  banned: "از این کانال بن شده‌ای",
  notPublic: "این کانال عمومی نیست",
  ownerCannotLeave: "مالک کانال نمی‌تواند آن را ترک کند؛ می‌تواند حذفش کند",
  notManager: "فقط مدیران کانال می‌توانند این کار را بکنند",
  notOwner: "فقط مالک کانال می‌تواند آن را حذف کند",
};

const codeAlphabet = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
const newInviteCode = () => {
  for (;;) {
    const code = Array.from({ length: 8 }, () => codeAlphabet[crypto.randomInt(codeAlphabet.length)]).join("");
    if (![...store.channels.values()].some((c) => c.inviteCode === code)) return code;
  }
};

module.exports = ({ app, authed, HttpError, realtime, body }) => {
  const channelFor = (req) => {
    const channel = store.channels.get(req.params.channelId);
    if (!channel) throw new HttpError(404, text.notFound);
    if (!channel.members.has(req.user.id)) throw new HttpError(403, text.forbidden);
    return channel;
  };
  const isManager = (channel, userId) => channel.ownerId === userId || channel.members.get(userId) === "ADMIN";
  const announce = (channel, event, userIds = [...channel.members.keys()]) => {
    for (const id of userIds) realtime.toUser("/channels", id, event, { channelId: channel.id });
  };
  const join = (channel, user) => {
    // A ban keeps the user out by invite code and from discovery alike.
    if (channel.bans && channel.bans.has(user.id)) throw new HttpError(403, text.banned);
    if (!channel.members.has(user.id)) {
      channel.members.set(user.id, "MEMBER");
      announce(channel, "channel:changed");
    }
    return store.channelJson(channel);
  };

  app.get("/channels", authed, (req, res) =>
    res.json([...store.channels.values()].filter((c) => c.members.has(req.user.id)).map(store.channelJson)),
  );

  app.post("/channels", authed, (req, res) => {
    const name = typeof body(req).name === "string" ? body(req).name.trim().slice(0, 64) : "";
    if (!name) throw new HttpError(400, text.badName);
    const channel = {
      id: store.newId("channel"),
      name,
      imageUrl: null,
      ownerId: req.user.id,
      inviteCode: newInviteCode(),
      description: null,
      isPublic: false,
      teamId: null,
      members: new Map([[req.user.id, "ADMIN"]]),
      roomIds: [],
    };
    store.channels.set(channel.id, channel);
    // A new channel starts with one room for talking and writing.
    const room = store.addRoom({ id: store.newId("room"), name: "عمومی", emoji: "💬", kind: "BOTH", channelId: channel.id });
    channel.roomIds.push(room.id);
    announce(channel, "channel:changed");
    res.json(store.channelJson(channel));
  });

  // Before /channels/:channelId, which would take "discover" for an id.
  app.get("/channels/discover", authed, (req, res) => {
    const query = typeof req.query.q === "string" ? req.query.q.trim().toLowerCase() : "";
    res.json(
      [...store.channels.values()]
        .filter(
          (c) =>
            c.isPublic &&
            (!query || c.name.toLowerCase().includes(query) || (c.description || "").toLowerCase().includes(query)),
        )
        .map((c) => ({
          id: c.id,
          name: c.name,
          description: c.description,
          imageUrl: c.imageUrl,
          memberCount: c.members.size,
          joined: c.members.has(req.user.id),
        })),
    );
  });

  app.post("/channels/join/:inviteCode", authed, (req, res) => {
    const code = req.params.inviteCode.trim().toUpperCase();
    const channel = [...store.channels.values()].find((c) => c.inviteCode && c.inviteCode.toUpperCase() === code);
    if (!channel) throw new HttpError(404, text.badCode);
    res.json(join(channel, req.user));
  });

  app.get("/channels/:channelId", authed, (req, res) => res.json(store.channelDetail(channelFor(req), req.user.id)));

  app.post("/channels/:channelId/join", authed, (req, res) => {
    const channel = store.channels.get(req.params.channelId);
    if (!channel) throw new HttpError(404, text.notFound);
    if (!channel.isPublic && !channel.members.has(req.user.id)) throw new HttpError(403, text.notPublic);
    res.json(join(channel, req.user));
  });

  app.delete("/channels/:channelId/leave", authed, (req, res) => {
    const channel = channelFor(req);
    if (channel.ownerId === req.user.id) throw new HttpError(403, text.ownerCannotLeave);
    channel.members.delete(req.user.id);
    for (const roomId of channel.roomIds) realtime.dropFromCall(store.rooms.get(roomId), req.user.id);
    realtime.leavePresence(channel.id, req.user.id);
    announce(channel, "channel:changed", [...channel.members.keys(), req.user.id]);
    res.status(204).end();
  });

  app.delete("/channels/:channelId", authed, (req, res) => {
    const channel = channelFor(req);
    if (channel.ownerId !== req.user.id) throw new HttpError(403, text.notOwner);
    const members = [...channel.members.keys()];
    for (const roomId of channel.roomIds) {
      const room = store.rooms.get(roomId);
      for (const userId of [...room.participants.keys()]) realtime.dropFromCall(room, userId);
      store.rooms.delete(roomId);
    }
    store.channels.delete(channel.id);
    announce(channel, "channel:removed", members);
    res.status(204).end();
  });

  // A manager lets a member into a private room; the member hears of it.
  app.post("/channels/rooms/:roomId/access/:userId", authed, (req, res) => {
    const room = store.rooms.get(req.params.roomId);
    const channel = room && store.channels.get(room.channelId);
    if (!channel || !channel.members.has(req.user.id)) throw new HttpError(404, text.notFound);
    if (!isManager(channel, req.user.id)) throw new HttpError(403, text.notManager);
    if (!channel.members.has(req.params.userId)) throw new HttpError(404, text.notFound);
    room.access = [...new Set([...(room.access || []), req.params.userId])];
    if (room.isPrivate) {
      realtime.toUser("/channels", req.params.userId, "room:invited", {
        channelId: channel.id,
        roomId: room.id,
        roomName: room.name,
      });
      // The room now shows in the user's list.
      realtime.toUser("/channels", req.params.userId, "channel:changed", { channelId: channel.id });
    }
    res.status(204).end();
  });
};
