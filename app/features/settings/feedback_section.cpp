/*
 * Keeps the feedback draft in FeedbackForm and shows it through FeedbackSection, which holds only
 * a reference and must not outlive the form. Star taps and category choices go to the form, whose
 * changed signal makes the section refresh all its widgets. Typed text goes into the form without
 * a signal. Sending trims the text, calls the API and reports the outcome as a toast, while the
 * sending flag blocks a second send.
 */
#include "features/settings/feedback_section.h"

#include "ui/buttons.h"
#include "ui/column.h"
#include "ui/dropdown.h"
#include "ui/icons.h"
#include "ui/kit.h"
#include "ui/palette_watch.h"
#include "ui/text_area.h"

#include "core/api.h"
#include "core/vell_app.h"

#include "base/tasks.h"

#include <QPainter>

#include <cmath>

namespace vell {

const std::array<FeedbackCategory, 4>& feedbackCategories() {
    static const std::array<FeedbackCategory, 4> categories{{
        {QStringLiteral("idea"), QStringLiteral("پیشنهاد")},
        {QStringLiteral("bug"), QStringLiteral("باگ")},
        {QStringLiteral("audio"), QStringLiteral("مشکل صدا")},
        {QStringLiteral("other"), QStringLiteral("سایر")},
    }};
    return categories;
}

// With a rating of 3, a tap on star 3 gives 0 and a tap on star 5 gives 5.
int ratingAfterTap(int rating, int star) { return rating == star ? 0 : star; }

// ---------------------------------------------------------------------------------------------
// FeedbackForm

FeedbackForm::FeedbackForm(VellApp& app, QWidget* view) : QObject(view), _app(app), _view(view) {}

void FeedbackForm::setText(const QString& text) { _text = text; }

void FeedbackForm::tapStar(int star) {
    _rating = ratingAfterTap(_rating, star);
    Q_EMIT changed();
}

void FeedbackForm::setCategory(const std::optional<QString>& category) {
    _category = category.value_or(QStringLiteral("idea"));
    Q_EMIT changed();
}

bool FeedbackForm::_shown() const { return _view && _view->isVisible(); }

// Returns silently when the trimmed text is too short or a send is already running. The form can
// be destroyed during either await, so the app reference, rating and category are taken beforehand
// and members are touched later only through the guarded pointer.
QCoro::Task<void> FeedbackForm::send() {
    const QString message = _text.trimmed();
    if (message.size() < st::feedback.minLength || _sending) co_return;
    const QPointer<FeedbackForm> self(this);
    VellApp& app = _app;
    // Zero means that no star is chosen and is sent as an absent rating.
    const std::optional<int> rating = _rating > 0 ? std::optional<int>(_rating) : std::nullopt;
    const QString category = _category;
    // Set before the first await, so a second call made while this one waits returns at the top;
    // the signal lets the button show it.
    _sending = true;
    Q_EMIT changed();
    // Failures other than ApiException are held here, so the sending state can be reset first, and
    // are then rethrown to whoever awaits the task.
    std::exception_ptr failure;
    try {
        const std::optional<QString> token = co_await app.session().validAccessToken();
        const QString deviceId = app.settings().deviceId();
        co_await app.api().sendFeedback(token.value_or(QString()), message, rating, category, deviceId);
        // Only a form whose dialog is still shown is cleared; a closed dialog's form is gone.
        if (self && self->_shown()) {
            // The text area still shows the old text at this point; the changed signal below
            // carries the cleared text and rating to the widgets. The category is kept.
            self->_text.clear();
            self->_rating = 0;
            Toast::show(self->_view, QStringLiteral("ممنون! بازخوردت ثبت شد"), {.kind = ToastKind::success});
        }
    } catch (const ApiException& e) {
        if (self && self->_shown()) Toast::show(self->_view, e.message, {.kind = ToastKind::error});
    } catch (...) {
        failure = std::current_exception();
    }
    if (self && self->_shown()) {
        self->_sending = false;
        Q_EMIT self->changed();
    }
    if (failure) std::rethrow_exception(failure);
}

// ---------------------------------------------------------------------------------------------
// RatingStar

RatingStar::RatingStar(QWidget* parent, const FeedbackStyle& style) : AbstractButton(parent), _st(style) {
    followPalette(this);
}

void RatingStar::setFilled(bool filled) {
    // Each refresh calls this for all the stars, so an unchanged one skips the repaint.
    if (_filled == filled) return;
    _filled = filled;
    update();
}

QSize RatingStar::sizeHint() const {
    const int side = int(std::ceil(_st.starSize));
    return QSize(side, side);
}

void RatingStar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (isFocusVisible()) paintFocusRing(p, QRectF(rect()), width() / 2.0, _st.star);
    paintIcon(p, QRectF(rect()), _filled ? QStringLiteral("star") : QStringLiteral("star_border"), _st.star, _st.starSize);
}

// ---------------------------------------------------------------------------------------------
// FeedbackSection

FeedbackSection::FeedbackSection(FeedbackForm& form, QWidget* parent, const FeedbackStyle& style)
    : QWidget(parent), _form(form) {
    auto* starRow = new QWidget;
    auto* starBox = row(starRow, {.gap = style.starGap}, {});
    // Stars count from 1, so 0 stays free for no rating.
    for (int star = 1; star <= 5; ++star) {
        auto* button = new RatingStar(nullptr, style);
        button->setClickedCallback([&form, star] { form.tapStar(star); });
        starBox->addWidget(button);
        _stars.push_back(button);
    }
    _category = new Dropdown;
    _category->setFixedWidth(style.categoryWidth);
    std::vector<DropdownItem> items;
    for (const FeedbackCategory& c : feedbackCategories()) items.push_back({c.label, c.value});
    _category->setItems(std::move(items));
    // An invalid value means no choice, which the form turns into its default category.
    _category->setChosenCallback([&form](const QVariant& value) {
        form.setCategory(value.isValid() ? std::optional<QString>(value.toString()) : std::nullopt);
    });
    _text = new AppTextArea({.hint = QStringLiteral("هر چه به ذهنت می‌رسد بنویس…"),
                             .minLines = style.textMinLines,
                             .maxLines = style.textLines,
                             .maxLength = style.maxLength,
                             .showCounter = true});
    // A section built later over the same form starts with the draft typed so far.
    _text->setText(form.text());
    connect(_text, &AppTextArea::textEdited, this, [this] { _form.setText(_text->text()); });
    _send = new PrimaryButton(QStringLiteral("ارسال نظر"));
    column(this, {.gap = space::l},
           {row({Item{starRow, 0, Qt::AlignVCenter}, Stretch{}, Item{_category, 0, Qt::AlignVCenter}}), _text, _send});
    connect(&form, &FeedbackForm::changed, this, &FeedbackSection::_refresh);
    _refresh();
}

void FeedbackSection::_refresh() {
    // Index 0 is star 1: a rating of 3 fills indexes 0 to 2.
    for (int i = 0; i < int(_stars.size()); ++i) _stars[std::size_t(i)]->setFilled(i + 1 <= _form.rating());
    _category->setValue(_form.category());
    // The form clears its text after a send; typing never comes back here.
    if (_text->text() != _form.text()) _text->setText(_form.text());
    _send->setBusy(_form.isSending());
    // While sending the button has no callback, so clicks do nothing. Afterwards it is set again
    // only if missing, which also covers the first refresh from the constructor.
    if (_form.isSending()) {
        _send->setClickedCallback({});
    } else if (!_send->hasClickedCallback()) {
        _send->setClickedCallback([this] { spawn(_form.send(), "settings: feedback"); });
    }
}

}  // namespace vell
