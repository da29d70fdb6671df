#pragma once

#include "features/settings/settings_styles.h"

#include "ui/abstract_button.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <array>
#include <vector>

namespace vell {

class AppTextArea;
class Dropdown;
class PrimaryButton;
class VellApp;

struct FeedbackCategory {
    QString value;
    QString label;
};
// In menu order.
const std::array<FeedbackCategory, 4>& feedbackCategories();
// The rating after a tap on star `star` (1 to 5): the same star again clears it.
int ratingAfterTap(int rating, int star);

// The feedback form of one opening of the dialog: it lives as long as the dialog (so it
// survives switching sections) and sends it. `view` is the dialog: a reply that comes after it
// closed or was hidden changes nothing and shows nothing.
class FeedbackForm : public QObject {
    Q_OBJECT
public:
    FeedbackForm(VellApp& app, QWidget* view);

    QString text() const { return _text; }
    void setText(const QString& text);  // the user's typing; not announced
    int rating() const { return _rating; }
    void tapStar(int star);
    QString category() const { return _category; }
    // None reads as "idea".
    void setCategory(const std::optional<QString>& category);
    bool isSending() const { return _sending; }

    QCoro::Task<void> send();

Q_SIGNALS:
    // After a change that the form made itself (not typing).
    void changed();

private:
    bool _shown() const;

    VellApp& _app;
    QPointer<QWidget> _view;
    QString _text;
    int _rating = 0;
    QString _category = QStringLiteral("idea");
    bool _sending = false;
};

// One rating star, filled up to the rating.
class RatingStar : public AbstractButton {
    Q_OBJECT
public:
    explicit RatingStar(QWidget* parent = nullptr, const FeedbackStyle& style = st::feedback);
    void setFilled(bool filled);
    bool isFilled() const { return _filled; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void onStateChanged(State, Source) override { update(); }

private:
    const FeedbackStyle& _st;
    bool _filled = false;
};

// "نظر و پیشنهاد": the stars, the category, the text and "ارسال نظر", over the dialog's form.
class FeedbackSection : public QWidget {
    Q_OBJECT
public:
    explicit FeedbackSection(FeedbackForm& form, QWidget* parent = nullptr, const FeedbackStyle& style = st::feedback);

    const std::vector<RatingStar*>& stars() const { return _stars; }
    Dropdown* categories() const { return _category; }
    AppTextArea* textArea() const { return _text; }
    PrimaryButton* sendButton() const { return _send; }

private:
    void _refresh();

    FeedbackForm& _form;
    std::vector<RatingStar*> _stars;
    Dropdown* _category = nullptr;
    AppTextArea* _text = nullptr;
    PrimaryButton* _send = nullptr;
};

}  // namespace vell
