/*
 * Shows a centred glass card with a title, a description, the signed-in user's line and, if an
 * action was given, a sign-out button. The text widget keeps no copy of the texts: it asks the
 * screen for them whenever it measures or paints, so a session change only has to trigger a new
 * layout and repaint. Signing out runs as a separate task behind a flag that holds off a second
 * start.
 */
#include "features/placeholder_screen.h"

#include "ui/buttons.h"
#include "ui/glass.h"
#include "ui/palette_scope.h"
#include "ui/palette_watch.h"
#include "ui/text_style.h"
#include "core/session.h"
#include "base/tasks.h"

#include <QPainter>
#include <QVBoxLayout>

namespace vell {
namespace {

// The card's texts: the title, then the description and the user's line in the muted colour.
class PlaceholderText : public QWidget {
public:
    PlaceholderText(PlaceholderScreen* screen) : QWidget(screen), _screen(screen) {
        followPalette(this);
        setMinimumWidth(360);
    }

    QSize sizeHint() const override {
        int height = 0;
        for (const auto& [text, style] : lines()) {
            // Each line that has text adds its rounded-up height and one gap, the last one
            // included: heights of 30, 20 and 20 give 100. An empty line adds nothing, and
            // painting skips it the same way.
            if (!text.isEmpty()) height += int(std::ceil(measureText(text, style, 420).height())) + gap;
        }
        return {440, height};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::TextAntialiasing);
        double y = 0;
        for (const auto& [text, style] : lines()) {
            if (text.isEmpty()) continue;
            // Measured again at the real width, since that decides where the text wraps.
            const double h = std::ceil(measureText(text, style, width()).height());
            paintText(p, QRectF(0, y, width(), h), text, style,
                      {.alignment = Qt::AlignHCenter | Qt::AlignTop, .wrap = true});
            y += h + gap;
        }
    }

private:
    static constexpr int gap = 10;

    // Built anew on each call, so the next repaint picks up a changed palette or user name.
    std::vector<std::pair<QString, TextStyle>> lines() const {
        const LumvanePalette& palette = paletteOf(this);
        return {
            {_screen->title(), appTextStyle(22, {.color = palette.text, .weight = 800})},
            {_screen->description(), appTextStyle(14, {.color = palette.textMuted})},
            {_screen->userLine(), appTextStyle(14, {.color = palette.text, .weight = 600})},
        };
    }

    PlaceholderScreen* _screen;
};

}  // namespace

const QString PlaceholderScreen::signOutLabel = QStringLiteral("خروج از حساب");

PlaceholderScreen::PlaceholderScreen(QString title, QString description, Session* session,
                                     std::function<QCoro::Task<void>()> signOut, QWidget* parent)
    : QWidget(parent), _title(std::move(title)), _description(std::move(description)), _session(session),
      _onSignOut(std::move(signOut)) {
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(18);
    // Adding it to the column moves it under `content`, which is why it holds its own pointer to
    // the screen.
    auto* text = new PlaceholderText(this);
    column->addWidget(text);
    if (_onSignOut) {
        _signOut = new GhostButton(signOutLabel);
        _signOut->setClickedCallback([this] { _runSignOut(); });
        column->addWidget(_signOut, 0, Qt::AlignHCenter);
    }
    auto* card = new GlassPanel(content, {.radius = 24});
    card->setMaximumWidth(520);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    // Equal stretches above and below keep the card in the vertical middle.
    layout->addStretch(1);
    layout->addWidget(card, 0, Qt::AlignHCenter);
    layout->addStretch(1);

    if (_session) {
        // With `text` as the context object, the connection ends when that widget is destroyed.
        // The user's line can appear or vanish, so the size hint has to be read again as well.
        connect(_session, &Observable::changed, text, [text] {
            text->updateGeometry();
            text->update();
        });
    }
}

QString PlaceholderScreen::userLine() const {
    if (!_session || !_session->isSignedIn()) return {};
    // A user can be signed in while there is no profile yet; a general word then takes the name's
    // place.
    const QString name = _session->profile() ? _session->profile()->name() : QStringLiteral("گیمر");
    return QStringLiteral("وارد شده با نام «%1»").arg(name);
}

void PlaceholderScreen::_runSignOut() {
    // A second click while the action is still running does nothing.
    if (_signingOut || !_onSignOut) return;
    _signingOut = true;
    QPointer<PlaceholderScreen> self(this);
    // The pointer and the action are passed as parameters because a coroutine copies those into
    // its own frame. Captures would belong to the temporary lambda, which is gone once this
    // statement ends.
    spawn([](QPointer<PlaceholderScreen> self, std::function<QCoro::Task<void>()> action) -> QCoro::Task<void> {
        co_await action();
        // The screen may have been destroyed during the sign-out, so it is reached only through
        // the guarded pointer.
        if (self) self->_signingOut = false;
    }(self, _onSignOut), "sign-out");
}

}  // namespace vell
