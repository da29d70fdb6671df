// The local media service of the devservice: call tokens for a room and the service they open.
"use strict";

const { createMediaService } = require("./service");

const createMedia = ({ log, secret }) => {
  const service = createMediaService({ log, secret });
  let address = null;
  return {
    listen: async (port) => {
      const bound = await service.listen(port);
      address = `ws://127.0.0.1:${bound}`;
      return bound;
    },
    // The call-token reply for a user joining a media room.
    callToken: (roomName, user) => ({
      token: service.tokens.sign({
        room: roomName,
        identity: user.id,
        name: user.displayName || user.username || "",
        metadata: JSON.stringify({ u: user.username || "", n: user.displayName || "", a: user.avatarUrl || "" }),
      }),
      url: address,
      roomName,
    }),
    // Ends a user's connection to a media room; their client leaves the call without a kick.
    removeFromRoom: (roomName, userId) => service.removeParticipant(roomName, userId),
    close: () => service.close(),
  };
};

module.exports = { createMedia };
