#pragma once

#include "ui/animation.h"
#include "ui/banner_styles.h"
#include "ui/tween.h"

#include <QString>
#include <QWidget>

#include <optional>

namespace vell {

// A failure shown in place: the box grows in, cross-fades to each new message and shrinks away
// when the message is cleared; with no message it takes no space.
class ErrorBanner : public QWidget {
    Q_OBJECT
public:
    explicit ErrorBanner(QWidget* parent = nullptr);
    explicit ErrorBanner(const BannerStyle& style, QWidget* parent = nullptr);
    ~ErrorBanner() override;

    void setMessage(const std::optional<QString>& message);
    const std::optional<QString>& message() const { return _message; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {0, heightForWidth(width())}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int _targetHeight(int width) const;

    BannerStyle _st;
    std::optional<QString> _message;
    std::optional<QString> _previous;
    Animation _fade;
    Tween _heightShown;  // the widget's height, gliding to the message's
};

// A fixed note with an icon at the start (a hint above a form).
class InfoBanner : public QWidget {
    Q_OBJECT
public:
    InfoBanner(QString text, QString icon, QWidget* parent = nullptr);
    InfoBanner(QString text, const BannerStyle& style, QWidget* parent = nullptr);

    QString text() const { return _text; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    BannerStyle _st;
    QString _text;
};

}  // namespace vell
