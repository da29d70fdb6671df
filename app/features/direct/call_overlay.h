#pragma once

#include "core/direct_controller.h"

#include <QPointer>
#include <QWidget>

namespace vell {

class ApiClient;
class GlassPanel;
class RoundIconButton;
class TextBlock;
class VellApp;
class VellAvatar;

// The ringing card of a one-to-one call at the top centre of its parent, over everything else:
// accept and decline for an incoming call, cancel for an outgoing one. It shows only while a
// call rings with a known peer and follows the parent's size; the ringing, its sounds and its
// time-outs are the direct controller's.
class CallOverlay : public QWidget {
    Q_OBJECT
public:
    CallOverlay(VellApp& app, QWidget* parent);
    CallOverlay(DirectController& direct, const ApiClient& api, QWidget* parent);
    ~CallOverlay() override;

    // Whether the card shows now, and for which direction.
    bool isRinging() const { return _shownPhase != CallPhase::idle; }
    CallPhase shownPhase() const { return _shownPhase; }
    QString peerName() const;
    QString statusText() const;
    GlassPanel* card() const { return _card; }
    VellAvatar* avatar() const { return _avatar; }
    RoundIconButton* declineButton() const { return _decline; }
    RoundIconButton* acceptButton() const { return _accept; }
    RoundIconButton* cancelButton() const { return _cancel; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void _sync();
    void _build(CallPhase phase, const VellUser& peer);
    void _place();

    DirectController& _direct;
    const ApiClient& _api;
    QMetaObject::Connection _listening;
    CallPhase _shownPhase = CallPhase::idle;
    std::optional<VellUser> _shownPeer;
    GlassPanel* _card = nullptr;
    VellAvatar* _avatar = nullptr;
    TextBlock* _name = nullptr;
    TextBlock* _status = nullptr;
    RoundIconButton* _decline = nullptr;
    RoundIconButton* _accept = nullptr;
    RoundIconButton* _cancel = nullptr;
};

}  // namespace vell
