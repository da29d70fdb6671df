// Channel members: role changes, removal, bans, the ban list and unbanning. The owner changes
// roles; managers (the owner and admins) remove and ban plain members, and the owner also admins.
// A removed or banned user leaves the channel's calls and presence, and every member and the
// user hear `channel:changed` on /channels.
"use strict";

const store = require("../store");

const text = {
  notFound: "پیدا نشد",
  forbidden: "دسترسی نداری",
  badRole: "نقش معتبر نیست",
  notOwner: "فقط مالک کانال می‌تواند نقش اعضا را عوض کند",
  notManager: "فقط مدیران کانال می‌توانند این کار را بکنند",
  protectedMember: "این عضو را نمی‌توانی بیرون کنی",
  notMember: "این کاربر عضو کانال نیست",
};

module.exports = ({ app, authed, HttpError, realtime }) => {
  const channelFor = (req) => {
    const channel = store.channels.get(req.params.channelId);
    if (!channel) throw new HttpError(404, text.notFound);
    if (!channel.members.has(req.user.id)) throw new HttpError(403, text.forbidden);
    return channel;
  };
  const isManager = (channel, userId) => channel.ownerId === userId || channel.members.get(userId) === "ADMIN";
  const announce = (channel, extra = []) => {
    for (const id of new Set([...channel.members.keys(), ...extra])) {
      realtime.toUser("/channels", id, "channel:changed", { channelId: channel.id });
    }
  };
  // Whether the caller may put the target out: never the owner or oneself, an admin only by the owner.
  const canPutOut = (channel, callerId, targetId) => {
    if (!isManager(channel, callerId)) throw new HttpError(403, text.notManager);
    if (targetId === callerId || targetId === channel.ownerId) throw new HttpError(403, text.protectedMember);
    if (channel.members.get(targetId) === "ADMIN" && channel.ownerId !== callerId) {
      throw new HttpError(403, text.protectedMember);
    }
  };
  const putOut = (channel, userId) => {
    channel.members.delete(userId);
    for (const roomId of channel.roomIds) {
      const room = store.rooms.get(roomId);
      if (!room) continue;
      realtime.dropFromCall(room, userId);
      if (room.access) room.access = room.access.filter((id) => id !== userId);
    }
    realtime.leavePresence(channel.id, userId);
    announce(channel, [userId]);
  };
  const bansOf = (channel) => {
    if (!channel.bans) channel.bans = new Set();
    return channel.bans;
  };

  app.patch("/channels/:channelId/members/:userId/role", authed, (req, res) => {
    const channel = channelFor(req);
    const role = req.body && typeof req.body === "object" ? req.body.role : undefined;
    if (role !== "ADMIN" && role !== "MEMBER") throw new HttpError(400, text.badRole);
    if (channel.ownerId !== req.user.id) throw new HttpError(403, text.notOwner);
    const target = req.params.userId;
    if (!channel.members.has(target)) throw new HttpError(404, text.notMember);
    if (target === channel.ownerId) throw new HttpError(403, text.protectedMember);
    channel.members.set(target, role);
    announce(channel);
    res.status(204).end();
  });

  app.delete("/channels/:channelId/members/:userId", authed, (req, res) => {
    const channel = channelFor(req);
    const target = req.params.userId;
    canPutOut(channel, req.user.id, target);
    if (!channel.members.has(target)) throw new HttpError(404, text.notMember);
    putOut(channel, target);
    res.status(204).end();
  });

  app.post("/channels/:channelId/bans/:userId", authed, (req, res) => {
    const channel = channelFor(req);
    const target = req.params.userId;
    if (!store.users.has(target)) throw new HttpError(404, text.notFound);
    canPutOut(channel, req.user.id, target);
    bansOf(channel).add(target);
    if (channel.members.has(target)) putOut(channel, target);
    res.status(204).end();
  });

  app.get("/channels/:channelId/bans", authed, (req, res) => {
    const channel = channelFor(req);
    if (!isManager(channel, req.user.id)) throw new HttpError(403, text.notManager);
    res.json([...bansOf(channel)].filter((id) => store.users.has(id)).map((id) => store.publicUser(store.users.get(id))));
  });

  app.delete("/channels/:channelId/bans/:userId", authed, (req, res) => {
    const channel = channelFor(req);
    if (!isManager(channel, req.user.id)) throw new HttpError(403, text.notManager);
    bansOf(channel).delete(req.params.userId);
    res.status(204).end();
  });
};
