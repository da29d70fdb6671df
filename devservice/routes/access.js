// Private rooms: who a manager has let in, and taking that away. A user whose access goes is
// moved out of the room's call (to the channel's first open voice room, else its media
// connection is ended: losing access is not a leader's kick) and hears `channel:changed`, so the
// room leaves the user's list.
"use strict";

const store = require("../store");

const text = {
  notFound: "پیدا نشد",
  notManager: "فقط مدیران کانال می‌توانند این کار را بکنند",
  notPrivate: "این روم خصوصی نیست",
};

module.exports = ({ app, authed, HttpError, realtime, media }) => {
  const isManager = (channel, userId) => channel.ownerId === userId || channel.members.get(userId) === "ADMIN";
  // The private room and its channel, for a manager of that channel.
  const managedRoom = (req) => {
    const room = store.rooms.get(req.params.roomId);
    const channel = room && store.channels.get(room.channelId);
    if (!channel || !channel.members.has(req.user.id)) throw new HttpError(404, text.notFound);
    if (!isManager(channel, req.user.id)) throw new HttpError(403, text.notManager);
    if (!room.isPrivate) throw new HttpError(400, text.notPrivate);
    return { room, channel };
  };

  app.get("/channels/rooms/:roomId/access", authed, (req, res) => {
    const { room, channel } = managedRoom(req);
    const ids = (room.access || []).filter((id) => channel.members.has(id) && store.users.has(id));
    res.json(ids.map((id) => store.publicUser(store.users.get(id), channel.members.get(id))));
  });

  app.delete("/channels/rooms/:roomId/access/:userId", authed, (req, res) => {
    const { room, channel } = managedRoom(req);
    const userId = req.params.userId;
    room.access = (room.access || []).filter((id) => id !== userId);
    if (!store.mayEnterRoom(room, userId) && room.participants.has(userId)) {
      realtime.dropFromCall(room, userId);
      const open = channel.roomIds
        .map((id) => store.rooms.get(id))
        .find((r) => r && r.id !== room.id && !r.isPrivate && r.kind !== "TEXT");
      if (open) {
        realtime.toUser("/channels", userId, "room:moved", { roomId: open.id, roomName: open.name });
      } else {
        media.removeFromRoom(room.id, userId);
      }
    }
    realtime.toUser("/channels", userId, "channel:changed", { channelId: channel.id });
    res.status(204).end();
  });
};
