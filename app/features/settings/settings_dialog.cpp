/*
 * Builds the body of the settings dialog: a painted list of sections beside a scroll area with the
 * chosen one. Activating an entry sends its key to setSection, which refills the list, makes a new
 * section widget through _makeSection and swaps it into the scroll area. The raw position drives
 * the selection, while shownSectionOf clamps it for the content, so the two values must be kept
 * apart. One feedback form is made with the dialog and handed to each feedback section. Signing
 * out dismisses the dialog first and then starts the action given by the opener.
 */
#include "features/settings/settings_dialog.h"

#include "features/settings/account_section.h"
#include "features/settings/app_section.h"
#include "features/settings/appearance_section.h"
#include "features/settings/feedback_section.h"
#include "features/settings/hotkey_overlay_section.h"
#include "features/settings/voice_section.h"
#include "ui/column.h"
#include "ui/dialog_frame.h"
#include "ui/icons.h"
#include "ui/palette_scope.h"
#include "ui/palette_watch.h"
#include "ui/text_block.h"
#include "ui/text_style.h"
#include "ui/thin_scroll.h"

#include "core/vell_app.h"

#include "base/tasks.h"

#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>

namespace vell {

// The index in this array is the position used elsewhere: as the list key, as the selection and as
// the case number in _makeSection. A new order here needs the same new order there.
const std::array<SettingsSection, settingsSectionCount>& settingsSections() {
    static const std::array<SettingsSection, settingsSectionCount> sections{{
        {QStringLiteral("حساب"), QStringLiteral("person")},
        {QStringLiteral("صدا و میکروفون"), QStringLiteral("mic")},
        {QStringLiteral("کلیدهای میانبر"), QStringLiteral("keyboard")},
        {QStringLiteral("پوشش بازی"), QStringLiteral("layers")},
        {QStringLiteral("ظاهر"), QStringLiteral("palette")},
        {QStringLiteral("برنامه"), QStringLiteral("tune")},
        {QStringLiteral("نظر و پیشنهاد"), QStringLiteral("rate_review")},
    }};
    return sections;
}

// -1 gives 0 and 9 gives 6, the last of the seven sections.
int shownSectionOf(int position) { return std::clamp(position, 0, settingsSectionCount - 1); }

namespace detail {

// 44 + 4 = 48. paintRow fills just the upper 44, so the other 4 stay empty as the gap below the
// entry.
int SectionRows::rowHeight(int, int) const { return st::settingsDialog.entryHeight + st::settingsDialog.entryGap; }

void SectionRows::paintRow(QPainter& p, int row, const RowPaint& paint) const {
    const SettingsDialogStyle& s = st::settingsDialog;
    const SectionEntry& entry = at(row);
    const LumvanePalette& palette = paletteOf(paletteSource);
    const QRectF box(0, 0, paint.width(), s.entryHeight);
    p.setRenderHint(QPainter::Antialiasing);
    // Selection wins over the pointer: a selected entry keeps its accent tint while hovered.
    if (entry.selected || paint.state.over) {
        p.setPen(Qt::NoPen);
        p.setBrush(entry.selected ? withAlpha(palette.*s.selected, s.selectedAlpha) : withAlpha(palette.text, s.overAlpha));
        p.drawRoundedRect(paint.place(box), s.entryRadius, s.entryRadius);
    }
    const QColor iconColor = entry.selected ? palette.*s.selected : palette.*s.label;
    const QRectF icon(s.entryInset, (s.entryHeight - s.entryIconSize) / 2, s.entryIconSize, s.entryIconSize);
    paintIcon(p, paint.place(icon), entry.icon, iconColor, s.entryIconSize);
    // The icon ends at 12 + 20 = 32, so the label starts at 42 and gets 210 - 42 - 12 = 156 in a
    // row 210 wide. The max keeps the width from going negative in a very narrow row.
    const double textLeft = icon.right() + s.entryIconGap;
    const QRectF text(textLeft, 0, std::max(0.0, box.width() - textLeft - s.entryInset), s.entryHeight);
    const NamedTextStyle label = entry.selected ? st::label.withColor(s.selectedLabel).withWeight(800)
                                                : st::label.withColor(s.label);
    paintText(p, paint.place(text), entry.label, label(palette),
              {.alignment = Qt::AlignLeading | Qt::AlignVCenter, .elide = true, .direction = paint.direction});
}

}  // namespace detail

// The style is kept by reference, so one passed in must outlive the dialog.
SettingsDialog::SettingsDialog(VellApp& app, SignOutAction signOut, int section, SettingsDialogOptions options,
                               QWidget* parent, const SettingsDialogStyle& style)
    : QWidget(parent), _app(app), _signOut(std::move(signOut)), _options(options), _st(style), _section(section) {
    // Has to exist before setSection runs below, because showing position 6 dereferences it.
    _feedback = new FeedbackForm(app, this);
    _rows.paletteSource = this;
    _list = new PaintedList(_rows, this);
    _list->setFixedWidth(_st.navWidth);
    // The key is the position that keyOf wrote as text, so toInt gives it back.
    connect(_list, &PaintedList::activated, this, [this](const QString& key, int) { setSection(key.toInt()); });

    _scroll = new QScrollArea(this);
    _scroll->setWidgetResizable(true);
    _scroll->setFocusPolicy(Qt::NoFocus);
    usePaintedThinScrollBar(_scroll);

    auto* divider = new QWidget;
    divider->setFixedWidth(_st.dividerWidth);
    divider->setObjectName(QStringLiteral("settingsDivider"));
    // The divider is painted by the dialog (paintEvent) at its place.
    divider->setAttribute(Qt::WA_TransparentForMouseEvents);
    row(this, {.gap = _st.contentGap}, {_list, divider, Item{_scroll, 1}});
    followPalette(this);

    // This emits sectionChanged too, but nobody can be connected before the constructor returns;
    // an owner reads the first position from section().
    setSection(section);
    // The device lists of the voice section fill in when the controller notifies.
    spawn(app.voice().refreshDevices(), "settings: device refresh");
}

SettingsDialog::~SettingsDialog() = default;

// Choosing the current position again is not skipped: it builds the section anew and drops the old
// widget with its state.
void SettingsDialog::setSection(int position) {
    _section = position;
    std::vector<detail::SectionEntry> entries;
    const auto& sections = settingsSections();
    for (int i = 0; i < settingsSectionCount; ++i) {
        entries.push_back({i, sections[std::size_t(i)].label, sections[std::size_t(i)].icon, i == position});
    }
    _rows.set(std::move(entries));

    const int shown = shownSectionOf(position);
    // A fresh content for every choice, shown from its top.
    auto* content = new QWidget;
    content->setAutoFillBackground(false);
    _headingBlock = new TextBlock(sections[std::size_t(shown)].label, st::titleLarge);
    _sectionWidget = _makeSection(shown);
    column(content, {.margins = {0, 0, space::s, space::xl}},
           {_headingBlock.data(), Gap{_st.headingGap}, _sectionWidget.data(), Stretch{}});
    _scroll->setWidget(content);  // deletes the previous content
    // QScrollArea::setWidget turns autoFillBackground on, so it must be cleared again after that
    // call, or the content would paint its own background over the dialog's.
    content->setAutoFillBackground(false);
    _scroll->verticalScrollBar()->setValue(0);
    Q_EMIT sectionChanged(position);
}

QString SettingsDialog::heading() const {
    auto* block = qobject_cast<TextBlock*>(_headingBlock.data());
    return block ? block->text() : QString();
}

// Expects a position already clamped by shownSectionOf, so the default case stands for 6. The
// widget is made without a parent; setSection places it in the content.
QWidget* SettingsDialog::_makeSection(int shown) {
    switch (shown) {
    case 0:
        // Goes through the dialog's signOut and not straight to _signOut, so the dialog is
        // dismissed before the action starts.
        return new AccountSection(_app, [this] { signOut(); }, {.files = _options.files});
    case 1:
        return new VoiceSection(_app);
    case 2:
    case 3:
        return new HotkeyOverlaySection(_app, nullptr,
                                        shown == 2 ? HotkeyOverlaySection::Page::hotkeys : HotkeyOverlaySection::Page::overlay);
    case 4:
        return new AppearanceSection();
    case 5:
        return new AppSection(_app);
    default:
        return new FeedbackSection(*_feedback);
    }
}

// Hides QWidget::close, which is not virtual: a call through a QWidget pointer runs Qt's version.
// Without a ModalHost around the dialog this does nothing.
void SettingsDialog::close() {
    if (ModalHost* modal = ModalHost::containing(this)) modal->dismiss();
}

void SettingsDialog::signOut() {
    // Copied to a local because dismissing may end the dialog's life; nothing after close()
    // touches a member.
    SignOutAction action = _signOut;
    close();
    if (action) spawn(action(), "settings: sign-out");
}

QSize SettingsDialog::sizeHint() const { return QSize(int(st::largeDialog.width), _st.bodyHeight); }

// 210 + 2 * 18 + 120 = 366 wide and 220 high with the default style.
QSize SettingsDialog::minimumSizeHint() const { return QSize(_st.navWidth + 2 * _st.contentGap + 120, _st.minBodyHeight); }

void SettingsDialog::paintEvent(QPaintEvent*) {
    const LumvanePalette& palette = paletteOf(this);
    QPainter p(this);
    // The divider widget only reserves the place in the row. It is a direct child, so its geometry
    // is already in the dialog's coordinates. The name must match the one set in the constructor.
    if (QWidget* divider = findChild<QWidget*>(QStringLiteral("settingsDivider"))) {
        p.fillRect(divider->geometry(), palette.*_st.divider);
    }
}

// The task stays suspended in ask until the dialog closes. A sign-out runs in its own spawned task
// and is not waited for here.
QCoro::Task<void> openSettingsDialog(QWidget* context, VellApp& app, SignOutAction signOut, int section,
                                     SettingsDialogOptions options) {
    auto* frame = new DialogFrame(QStringLiteral("تنظیمات"), st::largeDialog);
    frame->setBody(new SettingsDialog(app, std::move(signOut), section, options));
    co_await DialogFrame::ask(context, frame);
}

}  // namespace vell
