#pragma once

#include "features/home/home_model.h"
#include "features/stage/stage_model.h"

#include <QWidget>

#include <map>

class QStackedLayout;

namespace vell {

class ChatPanel;
class DirectChatHost;
class GhostChipButton;
class TextBlock;
class VoiceStage;

// A centred empty state: a large icon in a tinted circle, a title and a muted hint.
class HomeEmptyState : public QWidget {
    Q_OBJECT
public:
    HomeEmptyState(QString icon, QWidget* parent = nullptr);
    void setTexts(const QString& title, const QStringList& hint);
    QString title() const;
    QString hint() const;
    // Added under the texts (the idle view's ad).
    void addBelow(QWidget* widget);

private:
    TextBlock* _title;
    TextBlock* _hint;
};

// The open room's chat: the chat panel under the room's header row (its mark and name, and the
// chip that returns to the call's stage or joins the room's call). The panel is made when a room
// opens, keeps its chat while the same room stays open, and goes when the chat closes.
class RoomChatView : public QWidget {
    Q_OBJECT
public:
    RoomChatView(HomeModel& model, QWidget* parent = nullptr);
    // The header's chip: "نمای تماس", "ورود به تماس" or none.
    QString chipLabel() const;
    QWidget* chip() const;
    QString roomName() const;
    // None while no room is open.
    ChatPanel* chatPanel() const { return _panel; }

private:
    QWidget* _makeHeader(QWidget* parent);
    void _update();
    void _updateHeader();
    void _onChip();

    HomeModel& _model;
    ChatPanel* _panel = nullptr;
    TextBlock* _name = nullptr;
    GhostChipButton* _chip = nullptr;
    ChatChip _chipKind = ChatChip::none;
};

// The main panel: one page per MainPanel value, switched when the model's choice changes. Pages
// are made once and kept, so an open chat (its draft, a recording) survives every notification
// that does not change what the panel shows.
class MainPanelView : public QWidget {
    Q_OBJECT
public:
    MainPanelView(HomeModel& model, QWidget* parent = nullptr);

    MainPanel shown() const { return _shown; }
    QWidget* page(MainPanel panel) const;
    HomeEmptyState* idleView() const { return _idle; }
    HomeEmptyState* directEmptyView() const { return _directEmpty; }
    VoiceStage* stage() const { return _stage; }
    DirectChatHost* directChat() const { return _directChat; }

private:
    void _sync();
    StageOptions _stageOptions();

    HomeModel& _model;
    QStackedLayout* _stack;
    std::map<MainPanel, QWidget*> _pages;
    HomeEmptyState* _idle;
    HomeEmptyState* _directEmpty;
    VoiceStage* _stage = nullptr;
    DirectChatHost* _directChat = nullptr;
    MainPanel _shown = MainPanel::idle;
    // What the stage's options were last made from.
    std::optional<StageInputsKey> _stageKey;
};

}  // namespace vell
