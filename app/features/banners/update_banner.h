#pragma once

#include "ui/animation.h"
#include "ui/tween.h"
#include "core/updater.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <optional>

namespace vell {

class GhostButton;
class GlassPanel;
class PrimaryButton;
class TextBlock;

// Whether the card is shown: the updater holds an offer that was not dismissed, in a status
// that has something to say.
bool updateCardShown(UpdateStatus status, bool hasManifest, bool dismissed);
// The card's headline in `status` for `version` (its digits shown in Persian).
QString updateHeadline(UpdateStatus status, const QString& version);
// The line under the headline in the error status, chosen by the error code.
QString updateErrorLine(const std::optional<QString>& code);
// The download fraction as a whole percentage in Persian digits with "٪".
QString updatePercent(double progress);

// The floating card at the window's bottom-left corner that offers an update the updater found,
// shows its download and installation, and reports a failed update with a retry. It is the layer
// over every stage of the app flow: it covers the stage but only the card takes the pointer.
// It follows the updater alone; its two buttons call updateNow and dismiss.
class UpdateBanner : public QWidget {
    Q_OBJECT
public:
    static const QString updateLabel;  // "به‌روزرسانی"
    static const QString retryLabel;   // "تلاش دوباره"
    static const QString laterLabel;   // "بعداً"

    explicit UpdateBanner(Updater& updater, QWidget* parent = nullptr);
    ~UpdateBanner() override;

    // The card is on screen or coming in (false while it leaves).
    bool isCardShown() const { return _wanted; }
    // 0 to 1: how far the card has come in.
    double shownFraction() const { return _switch.value(); }
    // The card's coming and going, so a test can hold it at one point of its path.
    Animation& switchAnimation() { return _switch; }
    QWidget* card() const;
    QString headline() const;
    QStringList notes() const;
    // The error line; empty when not shown.
    QString errorLine() const;
    bool showsProgress() const;
    QString percentText() const;
    // The progress bar's fraction on screen now.
    double barValue() const;
    bool showsButtons() const;
    PrimaryButton* updateButton() const { return _update; }
    GhostButton* laterButton() const { return _later; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    class Bar;
    void _sync();
    void _fill();
    void _place();
    void _applyMotion();

    Updater& _updater;
    QWidget* _slot = nullptr;  // the card's place, at the bottom-left corner
    GlassPanel* _glass = nullptr;
    QWidget* _tile = nullptr;
    TextBlock* _headline = nullptr;
    QWidget* _notesBox = nullptr;
    std::vector<TextBlock*> _notes;
    TextBlock* _error = nullptr;
    QWidget* _progressBox = nullptr;
    Bar* _bar = nullptr;
    TextBlock* _percent = nullptr;
    QWidget* _buttons = nullptr;
    PrimaryButton* _update = nullptr;
    GhostButton* _later = nullptr;
    bool _wanted = false;
    bool _errorIcon = false;
    Animation _switch;
};

}  // namespace vell
