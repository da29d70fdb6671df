// Uploads (multipart, field "file") kept in memory and served back under /media.
"use strict";

const crypto = require("crypto");
const express = require("express");

const maxBytes = 10 * 1024 * 1024;
const purposes = new Set(["avatar", "channel_avatar", "room_chat_image", "room_chat_voice"]);
const allowed = {
  room_chat_voice: new Set(["audio/wav", "audio/x-wav", "audio/wave"]),
  image: new Set(["image/png", "image/jpeg", "image/webp", "image/gif"]),
};
const extensions = {
  "audio/wav": "wav",
  "audio/x-wav": "wav",
  "audio/wave": "wav",
  "image/png": "png",
  "image/jpeg": "jpg",
  "image/webp": "webp",
  "image/gif": "gif",
};

// The first part named "file" of a multipart body: { contentType, filename, bytes } or null.
const filePart = (body, contentType) => {
  const match = /boundary=(?:"([^"]+)"|([^;]+))/i.exec(contentType || "");
  if (!match || !Buffer.isBuffer(body)) return null;
  const boundary = Buffer.from(`--${(match[1] || match[2]).trim()}`);
  let at = body.indexOf(boundary);
  while (at >= 0) {
    const start = at + boundary.length + 2; // past CRLF
    const next = body.indexOf(boundary, start);
    if (next < 0) break;
    const part = body.subarray(start, next - 2); // without the CRLF before the boundary
    const headEnd = part.indexOf("\r\n\r\n");
    if (headEnd >= 0) {
      const head = part.subarray(0, headEnd).toString("utf8");
      const name = /name="([^"]*)"/i.exec(head);
      if (name && name[1] === "file") {
        const type = /content-type:\s*([^\r\n;]+)/i.exec(head);
        const filename = /filename="([^"]*)"/i.exec(head);
        return {
          contentType: type ? type[1].trim().toLowerCase() : "application/octet-stream",
          filename: filename ? filename[1] : "file",
          bytes: Buffer.from(part.subarray(headEnd + 4)),
        };
      }
    }
    at = next;
  }
  return null;
};

module.exports = ({ app, authed, HttpError, log }) => {
  const files = new Map(); // id -> { contentType, bytes, ownerId }

  app.post(
    "/uploads/:purpose",
    authed,
    express.raw({ type: "multipart/form-data", limit: maxBytes }),
    (req, res) => {
      const purpose = req.params.purpose;
      if (!purposes.has(purpose)) throw new HttpError(404, "پیدا نشد");
      const part = filePart(req.body, req.get("content-type"));
      if (!part || part.bytes.length === 0) throw new HttpError(400, "فایلی فرستاده نشد");
      const kinds = purpose === "room_chat_voice" ? allowed.room_chat_voice : allowed.image;
      if (!kinds.has(part.contentType)) throw new HttpError(415, "نوع فایل پذیرفته نیست");
      const id = crypto.randomBytes(12).toString("hex");
      files.set(id, { contentType: part.contentType, bytes: part.bytes, ownerId: req.user.id });
      log(`upload ${purpose} by ${req.user.id}: ${part.bytes.length} bytes (${part.contentType})`);
      res.json({ url: `/media/${id}.${extensions[part.contentType]}` });
    },
  );

  app.get("/media/:name", (req, res) => {
    const id = String(req.params.name).split(".")[0];
    const file = files.get(id);
    if (!file) throw new HttpError(404, "پیدا نشد");
    res.set("Content-Type", file.contentType);
    res.set("X-Content-Type-Options", "nosniff");
    res.set("Content-Security-Policy", "default-src 'none'");
    res.set("Accept-Ranges", "bytes");
    // Players ask for parts of a voice message to seek in it: one range, "bytes=a-b", "a-" or "-n".
    const range = /^bytes=(\d*)-(\d*)$/.exec(req.get("range") || "");
    if (range && (range[1] || range[2])) {
      const size = file.bytes.length;
      const start = range[1] ? Number(range[1]) : Math.max(size - Number(range[2]), 0);
      const end = range[1] && range[2] ? Math.min(Number(range[2]), size - 1) : size - 1;
      if (start >= size || start > end) {
        res.set("Content-Range", `bytes */${size}`);
        res.status(416).end();
        return;
      }
      res.status(206);
      res.set("Content-Range", `bytes ${start}-${end}/${size}`);
      res.send(file.bytes.subarray(start, end + 1));
      return;
    }
    res.send(file.bytes);
  });
};
