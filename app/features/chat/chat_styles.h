#pragma once

#include "ui/kit_styles.h"

#include <QColor>
#include <QMargins>

namespace vell {

// The chat panel's message rows and the lines around the list.
struct ChatStyle {
    double sidePadding = 12;        // between the row's edges and its columns
    double avatarColumn = 44;
    double avatarSize = 32;
    double actionsColumn = 68;      // the hover buttons
    double actionSize = 28;         // one hover button's square
    double replyIcon = 18;
    double moreIcon = 19;
    double groupGap = 12;           // above a row that starts a group
    double continuedGap = 2;        // above a row that continues one
    double innerPadding = 4;        // inside the hover highlight, above and below the content
    double highlightRadius = 12;
    double highlightAlpha = 0.035;  // of `text`
    Millis stripFade{100};          // the hover buttons fading in and out
    double selectionAlpha = 0.35;   // of `accent`, behind selected text
    double nameSize = 13;
    double nameWeight = 800;
    double nameTimeGap = 8;
    double timeSize = 11;
    double headerGap = 2;           // between the name line and the content
    double bodySize = 14;
    double bodyHeight = 1.7;
    double editedSize = 10.5;
    double noteSize = 12;           // the removed-media line
    double quoteBar = 3;
    double quoteBarAlpha = 0.7;     // of `accent`
    double quotePadding = 8;
    double quoteRadius = 8;
    double quoteTintAlpha = 0.08;   // of `accent`
    double quoteNameSize = 11;
    double quotePreviewSize = 12;
    int quotePreviewLines = 4;
    double quoteGap = 4;            // between the quote and what follows
    double tombstoneSize = 12.5;
    double tombstonePadding = 8;
    double tombstoneIcon = 14;
    double tombstoneRadius = 10;
    double imageMaxWidth = 340;     // a picture is scaled down to fit, keeping its shape
    double imageMaxHeight = 280;
    double imageLoadingWidth = 220;
    double imageLoadingHeight = 140;
    double imageFailedHeight = 76;  // "عکس دیگر در دسترس نیست", as wide as the loading box
    double imageFailedSize = 12;
    double imageRadius = 12;
    double imageTintAlpha = 0.06;   // of `text`, the loading and failed boxes
    double imageShadowAlpha = 0.18;
    double imageShadowOffset = 3;
    double spinnerSize = 22;
    double voiceMaxWidth = 320;
    double voiceKeepDistance = 250;   // a row this far beyond the view is discarded, and its player with it
    double voicePadding = 8;
    double voiceButton = 38;
    double voiceGap = 12;
    double waveHeight = 32;
    double waveBarWidth = 3;
    double waveInactiveAlpha = 0.25;  // of `text`
    double voiceTimeSize = 12;
    double voiceTimeWeight = 800;
    double voiceTintAlpha = 0.1;      // of `accent`
    double voiceOutlineAlpha = 0.35;  // of `accent`
    double voiceFailedIcon = 18;
    double voiceFailedSize = 12.5;
    double voiceLinkSize = 12.5;
    double voiceLinkWeight = 700;
    double mediaRadius = 12;
    double uploadGap = 12;            // above the upload row
    double uploadWidth = 280;
    double uploadPadding = 12;
    double uploadIcon = 18;
    double uploadTextSize = 12.5;
    double uploadTextWeight = 700;
    double uploadPercentSize = 12;
    double uploadPercentWeight = 800;
    double uploadBarGap = 8;
    double uploadBar = 6;
    double uploadTintAlpha = 0.1;     // of `accent`
    double uploadOutlineAlpha = 0.35;
    double uploadWaitingPart = 0.3;   // the waiting bar's share of the track
    double mediaGap = 6;            // between media and a caption
    double spinnerRow = 40;         // the row above the oldest message while a page loads
    double typingLine = 20;         // fixed, so typing never moves the list
    double typingSize = 11.5;
    double typingSidePadding = 20;
    double emptySize = 14;
    double errorSize = 13.5;
    double errorGap = 10;
};

// The composer under the list: the reply or edit banner above the field and its send button.
struct ComposerStyle {
    QColor editAmber{0xFB, 0xBF, 0x24};  // fixed, outside the palette: an edit in progress
    double bottomPadding = 10;
    double bannerGap = 6;                // between the banner and the field's row
    QMargins bannerPadding{28, 10, 20, 10};
    double bannerInset = 14;             // the card inside the banner's width
    double bannerInsetY = 4;
    double bannerRadius = 12;
    double bannerBar = 3;                // the bar on the start side
    double bannerTintAlpha = 0.08;
    double bannerLineGap = 2;            // between the title and the preview
    double bannerTitleSize = 11.5;
    double bannerTitleWeight = 700;
    double bannerPreviewSize = 12;
    int bannerPreviewLines = 2;
    double closeSize = 28;
    double rowInset = 14;                // the field's row, at both sides
    double rowGap = 8;
    double sendSize = 42;
    double recordButton = 38;            // cancel and send on the recording bar
    QMargins recordPadding{8, 6, 8, 6};
    double recordRadius = 24;
    double recordTintAlpha = 0.1;        // of `danger`
    double recordOutlineAlpha = 0.4;
    double recordGap = 12;
    double recordTimeSize = 13.5;
    double recordTimeWeight = 800;
    double levelsHeight = 34;
    double pulseDot = 11;
    double pulseGlow = 8;                // blur of the dot's glow
    double pulseGlowAlpha = 0.6;
    double pulseMinOpacity = 0.35;
    Millis pulseDuration{900};
    double keptIcon = 18;
    double keptTitleSize = 12.5;
    double keptTitleWeight = 700;
    double keptErrorSize = 11.5;
    double keptButton = 34;
};

// The picked image's preview and the full-window viewer.
struct ChatImageStyle {
    double previewMaxWidth = 560;          // the card, at most
    double previewInset = 24;              // from the window's edges
    double previewBarrierAlpha = 0.87;
    double previewGap = 14;
    double previewHeight = 380;            // the picture, at most
    double previewRadius = 12;
    QColor previewBacking{0, 0, 0, 0x66};  // dark under the picture on every palette
    double previewIcon = 20;
    double previewTitleSize = 15.5;
    double previewTitleWeight = 800;
    double previewSizeSize = 11.5;
    int captionLength = 500;
    int captionLines = 3;
    double viewerBarrierAlpha = 0.87;
    double viewerClose = 42;
    double viewerCloseMargin = 18;
    double viewerHintSize = 12;
    double viewerHintAlpha = 0.54;         // of white
    double viewerHintMargin = 18;
};

namespace st {
inline const ChatStyle chat{};
inline const ChatImageStyle chatImage{};
inline const ComposerStyle composer{};
}  // namespace st

}  // namespace vell
