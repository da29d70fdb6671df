#pragma once

#include "features/home/home_model.h"

#include <QWidget>

#include <map>

class QStackedLayout;

namespace vell {

class TextBlock;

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

private:
    void _sync();

    HomeModel& _model;
    QStackedLayout* _stack;
    std::map<MainPanel, QWidget*> _pages;
    HomeEmptyState* _idle;
    HomeEmptyState* _directEmpty;
    MainPanel _shown = MainPanel::idle;
};

}  // namespace vell
