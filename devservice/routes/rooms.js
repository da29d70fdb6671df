// A channel's settings: its name, description, public flag and image, and its rooms (create,
// update, delete, order). Managers (the owner and admins) change them; only the owner makes a
// channel public or private, and a team channel never becomes public. Every change is announced
// to the members as `channel:changed` on /channels.
"use strict";

const store = require("../store");

const text = {
  notFound: "پیدا نشد",
  forbidden: "دسترسی نداری",
  notManager: "فقط مدیران کانال می‌توانند این کار را بکنند",
  notOwner: "فقط مالک کانال می‌تواند آن را عمومی یا خصوصی کند",
  teamChannel: "کانال تیمی نمی‌تواند عمومی شود",
  badChannelName: "نام کانال را بنویس",
  badRoomName: "نام روم را بنویس",
  badKind: "نوع روم معتبر نیست",
  badImage: "آدرس تصویر معتبر نیست",
  badOrder: "ترتیب روم‌ها با روم‌های کانال نمی‌خواند",
};

const kinds = new Set(["VOICE", "TEXT", "BOTH"]);

module.exports = ({ app, authed, HttpError, realtime, body }) => {
  const isManager = (channel, userId) => channel.ownerId === userId || channel.members.get(userId) === "ADMIN";
  const managedChannel = (req, channelId) => {
    const channel = store.channels.get(channelId);
    if (!channel || !channel.members.has(req.user.id)) throw new HttpError(404, text.notFound);
    if (!isManager(channel, req.user.id)) throw new HttpError(403, text.notManager);
    return channel;
  };
  const managedRoom = (req) => {
    const room = store.rooms.get(req.params.roomId);
    if (!room) throw new HttpError(404, text.notFound);
    return { room, channel: managedChannel(req, room.channelId) };
  };
  const announce = (channel) => {
    for (const id of channel.members.keys()) realtime.toUser("/channels", id, "channel:changed", { channelId: channel.id });
  };
  const trimmed = (value, limit) => (typeof value === "string" ? value.trim().slice(0, limit) : null);
  const emojiOf = (value) => {
    const emoji = trimmed(value, 16);
    return emoji ? emoji : null;
  };

  app.patch("/channels/:channelId", authed, (req, res) => {
    const channel = managedChannel(req, req.params.channelId);
    const given = body(req);
    if ("name" in given) {
      const name = trimmed(given.name, 64);
      if (!name) throw new HttpError(400, text.badChannelName);
      channel.name = name;
    }
    if ("description" in given) {
      const description = trimmed(given.description, 300);
      channel.description = description ? description : null;
    }
    if ("isPublic" in given) {
      if (channel.ownerId !== req.user.id) throw new HttpError(403, text.notOwner);
      if (given.isPublic === true && channel.teamId) throw new HttpError(400, text.teamChannel);
      channel.isPublic = given.isPublic === true;
    }
    announce(channel);
    res.json(store.channelJson(channel));
  });

  app.patch("/channels/:channelId/image", authed, (req, res) => {
    const channel = managedChannel(req, req.params.channelId);
    const imageUrl = body(req).imageUrl;
    // Only pictures this service stores: its own media paths.
    if (typeof imageUrl !== "string" || !/^\/media\/[0-9a-f]+\.(png|jpg|webp|gif)$/.test(imageUrl)) {
      throw new HttpError(400, text.badImage);
    }
    channel.imageUrl = imageUrl;
    announce(channel);
    res.json(store.channelJson(channel));
  });

  app.post("/channels/:channelId/rooms", authed, (req, res) => {
    const channel = managedChannel(req, req.params.channelId);
    const given = body(req);
    const name = trimmed(given.name, 60);
    if (!name) throw new HttpError(400, text.badRoomName);
    if (!kinds.has(given.kind)) throw new HttpError(400, text.badKind);
    const room = store.addRoom({
      id: store.newId("room"),
      channelId: channel.id,
      name,
      emoji: emojiOf(given.emoji),
      kind: given.kind,
      isPrivate: given.isPrivate === true,
    });
    channel.roomIds.push(room.id);
    announce(channel);
    res.status(201).json(store.roomJson(room, channel.roomIds.length - 1));
  });

  app.patch("/channels/rooms/:roomId", authed, (req, res) => {
    const { room, channel } = managedRoom(req);
    const given = body(req);
    if ("name" in given) {
      const name = trimmed(given.name, 60);
      if (!name) throw new HttpError(400, text.badRoomName);
      room.name = name;
    }
    if ("emoji" in given) room.emoji = emojiOf(given.emoji);
    if ("kind" in given) {
      if (!kinds.has(given.kind)) throw new HttpError(400, text.badKind);
      room.kind = given.kind;
    }
    if ("isPrivate" in given) room.isPrivate = given.isPrivate === true;
    announce(channel);
    res.json(store.roomJson(room, channel.roomIds.indexOf(room.id)));
  });

  app.delete("/channels/rooms/:roomId", authed, (req, res) => {
    const { room, channel } = managedRoom(req);
    for (const userId of [...room.participants.keys()]) realtime.dropFromCall(room, userId);
    store.rooms.delete(room.id);
    channel.roomIds = channel.roomIds.filter((id) => id !== room.id);
    announce(channel);
    res.status(204).end();
  });

  app.put("/channels/:channelId/rooms/order", authed, (req, res) => {
    const channel = managedChannel(req, req.params.channelId);
    const ids = body(req).roomIds;
    // The full list of the channel's rooms, each once, in the new order.
    const valid =
      Array.isArray(ids) &&
      ids.length === channel.roomIds.length &&
      new Set(ids).size === ids.length &&
      ids.every((id) => typeof id === "string" && channel.roomIds.includes(id));
    if (!valid) throw new HttpError(400, text.badOrder);
    channel.roomIds = [...ids];
    announce(channel);
    res.status(204).end();
  });
};
