#pragma once

#include "features/home/home_model.h"
#include "core/vell_models.h"

#include <QCoroTask>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

namespace vell {

class GhostButton;
class TextBlock;
class VellApp;

// Stand-ins for the panels and dialogs that later work builds into the home screen. Each says
// what it stands for and shows the few facts it is given, so the frame can be used and tested
// around it; each is replaced by its real panel without touching the frame.

// A plain card: a title and a muted line, centred.
class PanelPlaceholder : public QWidget {
    Q_OBJECT
public:
    PanelPlaceholder(QString title, QString line, QWidget* parent = nullptr);
    QString title() const;
    QString line() const;
    void setLine(const QString& line);

private:
    TextBlock* _title;
    TextBlock* _line;
};

// The channel sidebar: the selected channel's name and the channel menu's button (the menu
// itself is the home screen's); rooms, presence and the voice dock come later.
class ChannelSidebarPlaceholder : public PanelPlaceholder {
    Q_OBJECT
public:
    ChannelSidebarPlaceholder(HomeModel& model, std::function<void(QWidget* anchor)> openMenu, QWidget* parent = nullptr);
    // Shown only while a detail is loaded.
    QWidget* menuButton() const;

private:
    void _update();
    HomeModel& _model;
    QWidget* _menu;
};

// The members panel: how many members the selected channel has.
class MembersPanelPlaceholder : public PanelPlaceholder {
    Q_OBJECT
public:
    MembersPanelPlaceholder(HomeModel& model, QWidget* parent = nullptr);

private:
    void _update();
    HomeModel& _model;
};

}  // namespace vell
