#include "features/home/main_panel.h"

#include "features/home/home_placeholders.h"
#include "features/home/home_styles.h"
#include "ui/icons.h"
#include "ui/palette_scope.h"
#include "ui/palette_watch.h"
#include "ui/text_block.h"
#include "ui/text_style.h"

#include <QPainter>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace vell {
namespace {

// The large icon in its accent-tinted circle.
class HeroIcon : public QWidget {
public:
    explicit HeroIcon(QString icon) : _icon(std::move(icon)) {
        const int size = int(st::homePanel.heroSize);
        setFixedSize(size, size);
        followPalette(this);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const LumvanePalette& palette = paletteOf(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor tint = palette.*st::homePanel.hero;
        tint.setAlphaF(float(st::homePanel.heroAlpha));
        p.setPen(Qt::NoPen);
        p.setBrush(tint);
        p.drawEllipse(QRectF(rect()));
        paintIcon(p, QRectF(rect()), _icon, palette.*st::homePanel.hero, st::homePanel.heroIconSize);
    }

private:
    QString _icon;
};

}  // namespace

HomeEmptyState::HomeEmptyState(QString icon, QWidget* parent) : QWidget(parent) {
    const HomePanelStyle& st = st::homePanel;
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(int(st.padding), int(st.padding), int(st.padding), int(st.padding));
    column->setSpacing(int(st.gap));
    column->addStretch(1);
    column->addWidget(new HeroIcon(std::move(icon)), 0, Qt::AlignHCenter);
    _title = new TextBlock({}, [](const LumvanePalette& p) {
        return appTextStyle(st::homePanel.titleSize, {.color = p.text, .weight = st::homePanel.titleWeight});
    }, {.alignment = Qt::AlignHCenter | Qt::AlignTop, .wrap = true});
    _hint = new TextBlock({}, [](const LumvanePalette& p) {
        return appTextStyle(st::homePanel.hintSize, {.color = p.*st::homePanel.hint});
    }, {.alignment = Qt::AlignHCenter | Qt::AlignTop, .wrap = true});
    column->addWidget(_title);
    // Full width: a wrapped block placed by alignment would keep the height of one line.
    column->addWidget(_hint);
    column->addStretch(1);
}

void HomeEmptyState::setTexts(const QString& title, const QStringList& hint) {
    _title->setText(title);
    _hint->setText(hint.join(QChar(QChar::LineSeparator)));
}

QString HomeEmptyState::title() const { return _title->text(); }
QString HomeEmptyState::hint() const { return _hint->text(); }

void HomeEmptyState::addBelow(QWidget* widget) {
    auto* column = static_cast<QVBoxLayout*>(layout());
    column->insertWidget(column->count() - 1, widget, 0, Qt::AlignHCenter);
}

MainPanelView::MainPanelView(HomeModel& model, QWidget* parent) : QWidget(parent), _model(model) {
    _stack = new QStackedLayout(this);
    _idle = new HomeEmptyState(QStringLiteral("headset_mic"));
    auto* ad = new AdBannerPlaceholder;
    ad->setMaximumWidth(int(st::homePanel.hintWidth));
    _idle->addBelow(ad);
    _directEmpty = new HomeEmptyState(QStringLiteral("chat"));
    _directEmpty->setTexts(
        QStringLiteral("یک گفت‌وگو را انتخاب کن"),
        {QStringLiteral("از فهرست کنار، یا با جست‌وجوی نام یک کاربر، پیام خصوصی بده یا با او تماس صوتی بگیر.")});
    _pages = {
        {MainPanel::idle, _idle},
        {MainPanel::roomChat, new RoomChatPlaceholder(model)},
        {MainPanel::voiceStage, new VoiceStagePlaceholder(model)},
        {MainPanel::directChat, new DirectChatPlaceholder(model)},
        {MainPanel::directEmpty, _directEmpty},
    };
    for (const auto& [panel, page] : _pages) _stack->addWidget(page);
    connect(&_model, &HomeModel::panelChanged, this, [this] { _sync(); });
    connect(&_model, &HomeModel::detailChanged, this, [this] { _sync(); });
    connect(&_model, &HomeModel::selectionChanged, this, [this] { _sync(); });
    _sync();
}

QWidget* MainPanelView::page(MainPanel panel) const { return _pages.at(panel); }

void MainPanelView::_sync() {
    const IdleTexts texts = idleTexts(_model.detail().has_value());
    if (_idle->title() != texts.title) _idle->setTexts(texts.title, texts.hint);
    _shown = _model.mainPanel();
    _stack->setCurrentWidget(_pages.at(_shown));
}

}  // namespace vell
