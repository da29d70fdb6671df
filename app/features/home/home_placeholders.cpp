/*
 * Builds cards of a title over a muted line, and two subclasses that keep the line in step with
 * the home model. Neither subclass stores channel data: the model's signals lead to _update(),
 * which reads the detail afresh and rewrites the line. Each subclass constructor also calls
 * _update() once, because the signals only report later changes.
 */
#include "features/home/home_placeholders.h"

#include "features/home/home_model.h"
#include "features/home/home_styles.h"
#include "ui/buttons.h"
#include "ui/glass.h"
#include "ui/text_block.h"
#include "ui/text_style.h"
#include "base/tasks.h"
#include "core/text.h"
#include "core/vell_app.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace vell {
namespace {

TextBlock* titleBlock(const QString& text) {
    return new TextBlock(text, [](const LumvanePalette& p) {
        return appTextStyle(st::homePanel.titleSize, {.color = p.text, .weight = st::homePanel.titleWeight});
    }, {.alignment = Qt::AlignHCenter | Qt::AlignTop, .wrap = true});
}

TextBlock* hintBlock(const QString& text) {
    return new TextBlock(text, [](const LumvanePalette& p) {
        return appTextStyle(st::homePanel.hintSize, {.color = p.*st::homePanel.hint});
    }, {.alignment = Qt::AlignHCenter | Qt::AlignTop, .wrap = true});
}

}  // namespace

PanelPlaceholder::PanelPlaceholder(QString title, QString line, QWidget* parent)
    : QWidget(parent), _title(titleBlock(title)), _line(hintBlock(line)) {
    auto* column = new QVBoxLayout(this);
    const int padding = int(st::homePanel.padding);
    column->setContentsMargins(padding, padding, padding, padding);
    column->setSpacing(int(st::homePanel.gap));
    // Equal stretches above and below hold the two texts at mid-height.
    column->addStretch(1);
    column->addWidget(_title);
    column->addWidget(_line);
    column->addStretch(1);
}

QString PanelPlaceholder::title() const { return _title->text(); }
QString PanelPlaceholder::line() const { return _line->text(); }
void PanelPlaceholder::setLine(const QString& line) { _line->setText(line); }

ChannelSidebarPlaceholder::ChannelSidebarPlaceholder(HomeModel& model, std::function<void(QWidget*)> openMenu,
                                                     QWidget* parent)
    : PanelPlaceholder(QStringLiteral("روم‌های کانال"), {}, parent), _model(model) {
    auto* menu = new GhostButton(QStringLiteral("منوی کانال"));
    menu->setIcon(QStringLiteral("more_vert"));
    menu->setClickedCallback([menu, openMenu = std::move(openMenu)] { openMenu(menu); });
    _menu = menu;
    // Index 0 lies before the base class's leading stretch, so the button sits at the top edge and
    // the texts stay centred in what is left. The cast relies on the base constructor having
    // installed a QVBoxLayout.
    static_cast<QVBoxLayout*>(layout())->insertWidget(0, menu, 0, Qt::AlignHCenter);
    connect(&_model, &HomeModel::detailChanged, this, [this] { _update(); });
    // The line also depends on the selected id, which detailChanged does not report.
    connect(&_model, &HomeModel::selectionChanged, this, [this] { _update(); });
    _update();
}

QWidget* ChannelSidebarPlaceholder::menuButton() const { return _menu; }

void ChannelSidebarPlaceholder::_update() {
    const auto& detail = _model.detail();
    _menu->setVisible(detail.has_value());
    // The id is tested first, so a missing detail below can only mean that a selected channel is
    // still loading.
    if (!_model.selectedId()) {
        setLine(QStringLiteral("کانالی انتخاب نشده"));
    } else if (detail) {
        // Both values go in through one arg() call, so a channel name that itself contains "%2" is
        // left as it is. The count covers rooms of every kind.
        setLine(QStringLiteral("«%1»: %2 روم").arg(detail->channel.name, toPersianDigits(int(detail->rooms.size()))));
    } else {
        setLine(QStringLiteral("در حال بارگذاری…"));
    }
}

MembersPanelPlaceholder::MembersPanelPlaceholder(HomeModel& model, QWidget* parent)
    : PanelPlaceholder(QStringLiteral("اعضا"), {}, parent), _model(model) {
    connect(&_model, &HomeModel::detailChanged, this, [this] { _update(); });
    _update();
}

// Unlike the sidebar, this does not tell loading from no selection: both show the fixed text.
void MembersPanelPlaceholder::_update() {
    const auto& detail = _model.detail();
    setLine(detail ? QStringLiteral("%1 عضو").arg(toPersianDigits(int(detail->members.size())))
                   : QStringLiteral("اعضای کانال اینجا خواهند بود."));
}

}  // namespace vell
