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
    double mediaWidth = 220;        // the media stand-in until the bubbles are built
    double imageHeight = 140;
    double voiceHeight = 44;
    double mediaRadius = 12;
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
};

namespace st {
inline const ChatStyle chat{};
inline const ComposerStyle composer{};
}  // namespace st

}  // namespace vell
