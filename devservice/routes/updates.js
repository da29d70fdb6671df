// The desktop client's update manifest. The service has no signing key of its own: only with a
// key given for tests, VELL_DEV_UPDATE_KEY (base64 of a 32-byte Ed25519 seed), and a loopback
// certificate, VELL_DEV_UPDATE_TLS_CERT and VELL_DEV_UPDATE_TLS_KEY (PEM files), does it offer
// VELL_DEV_UPDATE_VERSION (99.0.0) at /desktop/vell-latest.json, signed over
// "<tag>|<version>|<sha256>" (VELL_DEV_UPDATE_TAG, corvantine-vell), with a stand-in installer
// served over HTTPS on 127.0.0.1. Without them there is no update (404).
"use strict";

const crypto = require("crypto");
const fs = require("fs");
const https = require("https");

// PKCS #8 wrapping of a raw Ed25519 seed.
const ed25519Prefix = Buffer.from("302e020100300506032b657004220420", "hex");
const installerPath = "/desktop/CorvantineVell-Setup.exe";

module.exports = ({ app, HttpError, log }) => {
  const env = process.env;
  let offer = null;
  if (env.VELL_DEV_UPDATE_KEY && env.VELL_DEV_UPDATE_TLS_CERT && env.VELL_DEV_UPDATE_TLS_KEY) {
    const seed = Buffer.from(env.VELL_DEV_UPDATE_KEY, "base64");
    if (seed.length !== 32) throw new Error("VELL_DEV_UPDATE_KEY is not 32 bytes of base64");
    const privateKey = crypto.createPrivateKey({ key: Buffer.concat([ed25519Prefix, seed]), format: "der", type: "pkcs8" });
    const installer = Buffer.alloc(512 * 1024);
    for (let i = 0; i < installer.length; i++) installer[i] = (i * 131) & 0xff;
    const sha256 = crypto.createHash("sha256").update(installer).digest("hex");
    const tag = env.VELL_DEV_UPDATE_TAG || "corvantine-vell";
    const version = env.VELL_DEV_UPDATE_VERSION || "99.0.0";
    const signature = crypto.sign(null, Buffer.from(`${tag}|${version}|${sha256}`), privateKey).toString("base64");
    const files = https.createServer(
      { cert: fs.readFileSync(env.VELL_DEV_UPDATE_TLS_CERT), key: fs.readFileSync(env.VELL_DEV_UPDATE_TLS_KEY) },
      (req, res) => {
        if (req.method !== "GET" || req.url !== installerPath) {
          res.writeHead(404).end();
          return;
        }
        log("update installer downloaded");
        res.writeHead(200, { "Content-Type": "application/octet-stream", "Content-Length": installer.length });
        res.end(installer);
      },
    );
    files.listen(0, "127.0.0.1", () => log(`update ${version} offered; installer on https port ${files.address().port}`));
    offer = () => ({
      version,
      url: `https://127.0.0.1:${files.address().port}${installerPath}`,
      sha256,
      signature,
      size: installer.length,
      notes: ["اتاق‌های خصوصی سریع‌تر باز می‌شوند", "صدای تماس پایدارتر شد"],
    });
  }

  app.get("/desktop/vell-latest.json", (_req, res) => {
    if (!offer) throw new HttpError(404, "پیدا نشد");
    res.json(offer());
  });
};
