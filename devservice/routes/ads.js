// Ads of the banners and their click and impression reports (counted, nothing more).
"use strict";

const ads = [
  {
    id: "ad-1",
    title: "تورنمنت آخر هفته",
    body: "تیمت را بیاور و جایزه ببر",
    imageUrl: null,
    linkUrl: "https://example.com/tournament",
    placement: "SIDEBAR",
  },
  {
    id: "ad-2",
    title: "هدست گیمینگ با تخفیف",
    body: null,
    imageUrl: null,
    linkUrl: "https://example.com/headset",
    placement: "HOME",
  },
  { id: "ad-3", title: "کانال‌های عمومی را ببین", linkUrl: "https://example.com/discover" },
];

module.exports = ({ app, HttpError, log }) => {
  const counts = new Map(); // "id event" -> count

  app.get("/vell/ads", (_req, res) => res.json(ads));
  app.post("/vell/ads/:adId/:event", (req, res) => {
    const { adId, event } = req.params;
    if (!ads.some((ad) => ad.id === adId) || (event !== "click" && event !== "impression")) {
      throw new HttpError(404, "پیدا نشد");
    }
    const key = `${adId} ${event}`;
    counts.set(key, (counts.get(key) || 0) + 1);
    log(`ad ${event}: ${adId} (${counts.get(key)})`);
    res.status(204).end();
  });
};
