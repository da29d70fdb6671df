// In-memory state of the development service, seeded with a demo channel and a few users.
"use strict";

const crypto = require("crypto");

const newId = (prefix) => `${prefix}-${crypto.randomBytes(6).toString("hex")}`;

const users = new Map();
const channels = new Map();
const rooms = new Map();
const conversations = new Map();
const blocks = new Map(); // user id -> Set of the user ids they blocked

const addUser = (user) => users.set(user.id, { isOnline: false, activity: null, avatarUrl: null, ...user });

addUser({ id: "user-1", username: "arash", displayName: "آرش", phone: "09120000001", email: "arash@vell.local" });
addUser({ id: "user-2", username: "niloofar", displayName: "نیلوفر", phone: "09120000002", email: "niloofar@vell.local" });
addUser({ id: "user-3", username: "kaveh", displayName: "کاوه", phone: "09120000003", email: "kaveh@vell.local" });
addUser({ id: "user-4", username: "sara", displayName: "سارا", phone: "09120000004", email: "sara@vell.local" });

channels.set("channel-1", {
  id: "channel-1",
  name: "کانال نمایشی",
  imageUrl: null,
  ownerId: "user-1",
  inviteCode: "VELLDEMO",
  description: "کانال آزمایشی سرویس محلی",
  isPublic: true,
  teamId: null,
  members: new Map([
    ["user-1", "ADMIN"],
    ["user-2", "MEMBER"],
    ["user-3", "MEMBER"],
    ["user-4", "MEMBER"],
  ]),
  roomIds: ["room-1", "room-2", "room-3", "room-4"],
});

const addRoom = (room) => {
  rooms.set(room.id, {
    emoji: null,
    isPrivate: false,
    channelId: "channel-1",
    // Voice presence: user id -> socket ids of that user in the call, in join order.
    participants: new Map(),
    leaderId: null,
    messages: [],
    ...room,
  });
  return rooms.get(room.id);
};
addRoom({ id: "room-1", name: "لابی", emoji: "🎮", kind: "BOTH" });
addRoom({ id: "room-2", name: "اسکواد", emoji: "🎧", kind: "VOICE" });
addRoom({ id: "room-3", name: "گپ و گفت", emoji: "💬", kind: "TEXT" });
addRoom({ id: "room-4", name: "اتاق خصوصی", emoji: "🔒", kind: "VOICE", isPrivate: true });

// What a user looks like to others (`role` given for channel members).
const publicUser = (user, role) => ({
  id: user.id,
  username: user.username,
  displayName: user.displayName,
  avatarUrl: user.avatarUrl,
  isOnline: user.isOnline,
  activity: user.activity,
  ...(role ? { role } : {}),
});

const profile = (user) => ({
  id: user.id,
  username: user.username,
  displayName: user.displayName,
  avatarUrl: user.avatarUrl,
  isOnline: user.isOnline,
  email: user.email,
  emailVerified: true,
  phone: user.phone,
  phoneVerified: true,
  hasPassword: true,
});

const channelJson = (channel) => ({
  id: channel.id,
  name: channel.name,
  imageUrl: channel.imageUrl,
  ownerId: channel.ownerId,
  inviteCode: channel.inviteCode,
  description: channel.description,
  isPublic: channel.isPublic,
  teamId: channel.teamId,
});

const roomJson = (room, position) => ({
  id: room.id,
  channelId: room.channelId,
  name: room.name,
  emoji: room.emoji,
  kind: room.kind,
  isPrivate: room.isPrivate,
  position,
});

// A private room is for the channel's owner and admins and the users let into it.
const mayEnterRoom = (room, userId) => {
  const channel = channels.get(room.channelId);
  if (!channel || !channel.members.has(userId)) return false;
  if (!room.isPrivate) return true;
  return channel.ownerId === userId || channel.members.get(userId) === "ADMIN" || (room.access || []).includes(userId);
};

// The rooms as `viewerId` may see them (all of them without a viewer).
const channelDetail = (channel, viewerId) => ({
  ...channelJson(channel),
  members: [...channel.members].map(([id, role]) => publicUser(users.get(id), role)),
  rooms: channel.roomIds
    .map((id, index) => [rooms.get(id), index])
    .filter(([room]) => viewerId === undefined || mayEnterRoom(room, viewerId))
    .map(([room, index]) => roomJson(room, index)),
});

const presenceJson = (room) => ({
  roomId: room.id,
  leaderId: room.leaderId,
  participants: [...room.participants.keys()].map((id) => publicUser(users.get(id))),
});

const isMember = (channelId, userId) => channels.get(channelId)?.members.has(userId) ?? false;
const canUseRoom = (room, userId) => room !== undefined && mayEnterRoom(room, userId);

const conversationBetween = (a, b) => {
  for (const conversation of conversations.values()) {
    if (conversation.userIds.includes(a) && conversation.userIds.includes(b)) return conversation;
  }
  const conversation = { id: newId("conv"), userIds: [a, b], messages: [], lastActivityAt: new Date().toISOString() };
  conversations.set(conversation.id, conversation);
  return conversation;
};

// Whether either user of a pair has blocked the other.
const blockedBetween = (a, b) => Boolean(blocks.get(a)?.has(b) || blocks.get(b)?.has(a));

// A conversation one side removed: gone from that side's list, its messages until now hidden
// from them; the next message shows it again.
const hideConversation = (conversation, userId) => {
  conversation.hiddenFor = new Set([...(conversation.hiddenFor || []), userId]);
  conversation.clearedAt = { ...(conversation.clearedAt || {}), [userId]: conversation.messages.length };
};
const isHiddenFor = (conversation, userId) => Boolean(conversation.hiddenFor?.has(userId));
const visibleMessages = (conversation, userId) => conversation.messages.slice(conversation.clearedAt?.[userId] ?? 0);

const messageJson = (message, thread) => {
  const json = {
    id: message.id,
    senderId: message.senderId,
    sender: publicUser(users.get(message.senderId)),
    createdAt: message.createdAt,
    body: message.body ?? null,
    mediaType: message.mediaType ?? null,
    mediaUrl: message.mediaUrl ?? null,
    mediaDurationSec: message.mediaDurationSec ?? null,
    replyToId: message.replyToId ?? null,
    editedAt: message.editedAt ?? null,
    deletedAt: message.deletedAt ?? null,
    ...thread,
  };
  const replied = message.replyToId ? message.replyTo : null;
  if (replied) {
    json.replyTo = {
      id: replied.id,
      body: replied.deletedAt ? null : replied.body ?? null,
      mediaType: replied.mediaType ?? null,
      sender: publicUser(users.get(replied.senderId)),
    };
  }
  return json;
};

// A chat message from what a client sent; none when it carries neither text nor media.
const newMessage = (senderId, input, history) => {
  const body = typeof input.body === "string" ? input.body.trim() : "";
  const mediaType = input.mediaType === "IMAGE" || input.mediaType === "VOICE" ? input.mediaType : null;
  const mediaUrl = typeof input.mediaUrl === "string" && input.mediaUrl ? input.mediaUrl : null;
  if (!body && !(mediaType && mediaUrl)) return null;
  const message = {
    id: newId("msg"),
    senderId,
    createdAt: new Date().toISOString(),
    body: body ? body.slice(0, 4000) : null,
    mediaType: mediaUrl ? mediaType : null,
    mediaUrl: mediaType ? mediaUrl : null,
    mediaDurationSec: Number.isFinite(input.mediaDurationSec) ? Math.trunc(input.mediaDurationSec) : null,
    replyToId: null,
  };
  if (typeof input.replyToId === "string") {
    const replyTo = history.find((m) => m.id === input.replyToId);
    if (replyTo) {
      message.replyToId = replyTo.id;
      message.replyTo = replyTo;
    }
  }
  return message;
};

// A new account made by a registration; new users join the demo channel so that home has content.
const register = ({ username, phone = null, email = null, passwordHash = null, steamId = null }) => {
  const user = { id: newId("user"), username, displayName: username, phone, email, passwordHash, steamId };
  addUser(user);
  channels.get("channel-1")?.members.set(user.id, "MEMBER");
  return users.get(user.id);
};
const findUser = (test) => [...users.values()].find(test) || null;

// Accounts registered at run time, as persist.js keeps them between runs, and their return.
const seededIds = new Set(users.keys());
const accountFields = ["id", "username", "displayName", "phone", "email", "passwordHash", "steamId"];
const registeredUsers = () =>
  [...users.values()]
    .filter((u) => !seededIds.has(u.id))
    .map((u) => Object.fromEntries(accountFields.map((field) => [field, u[field] ?? null])));
const restoreUser = (saved) => {
  if (typeof saved?.id !== "string" || typeof saved.username !== "string" || users.has(saved.id)) return;
  addUser(Object.fromEntries(accountFields.map((field) => [field, typeof saved[field] === "string" ? saved[field] : null])));
  channels.get("channel-1")?.members.set(saved.id, "MEMBER");
};

module.exports = {
  newId,
  users,
  register,
  findUser,
  registeredUsers,
  restoreUser,
  channels,
  rooms,
  addRoom,
  conversations,
  blocks,
  blockedBetween,
  hideConversation,
  isHiddenFor,
  visibleMessages,
  publicUser,
  profile,
  channelJson,
  channelDetail,
  roomJson,
  mayEnterRoom,
  presenceJson,
  isMember,
  canUseRoom,
  conversationBetween,
  messageJson,
  newMessage,
};
