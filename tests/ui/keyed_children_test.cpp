#include "ui/keyed_children.h"

#include "ui/flow_layout.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>
#include <map>

namespace vell {
namespace {

struct Row {
    QString key;
    QString text;
};

template <typename Layout>
struct Rows {
    Rows() : layout(new Layout(&container)), children(layout, hooks()) { container.show(); }
    typename KeyedChildren<Row>::Hooks hooks() {
        return {.key = [](const Row& r) { return r.key; },
                .create = [this](const Row& r) {
                    ++created;
                    auto* label = new QLabel(r.text);
                    label->setObjectName(r.key);
                    return label;
                },
                .update = [](QWidget* w, const Row& r) { static_cast<QLabel*>(w)->setText(r.text); }};
    }
    // The layout's widgets, as "key=text", in order.
    QStringList shown() const {
        QStringList out;
        for (int i = 0; i < layout->count(); ++i) {
            auto* label = qobject_cast<QLabel*>(layout->itemAt(i)->widget());
            out << (label ? label->objectName() + u'=' + label->text() : QStringLiteral("?"));
        }
        return out;
    }

    QWidget container;
    Layout* layout;
    int created = 0;
    KeyedChildren<Row> children;
};

template <typename Layout>
void keepsUpdatesAndOrdersByKey() {
    Rows<Layout> rows;
    rows.children.reconcile({{"a", "1"}, {"b", "2"}, {"c", "3"}});
    EXPECT_EQ(rows.shown(), QStringList({"a=1", "b=2", "c=3"}));
    const QPointer<QWidget> a = rows.children.widget("a");
    const QPointer<QWidget> b = rows.children.widget("b");

    // Reordered, one changed, one gone, one new, one listed twice.
    rows.children.reconcile({{"c", "3"}, {"a", "one"}, {"d", "4"}, {"c", "again"}});
    EXPECT_EQ(rows.shown(), QStringList({"c=3", "a=one", "d=4"}));
    EXPECT_EQ(rows.children.keys(), (std::vector<QString>{"c", "a", "d"}));
    EXPECT_EQ(rows.children.widget("a"), a.data());  // the same widget, updated in place
    EXPECT_EQ(rows.children.widget("b"), nullptr);
    EXPECT_EQ(rows.created, 4);
    ASSERT_NE(b, nullptr);  // deleted later: it may be running the handler that changed the list
    EXPECT_TRUE(b->isHidden());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(b, nullptr);

    // The same keys in the same order: updated in place, nothing made.
    rows.children.reconcile({{"c", "three"}, {"a", "one"}, {"d", "4"}});
    EXPECT_EQ(rows.shown(), QStringList({"c=three", "a=one", "d=4"}));
    EXPECT_EQ(rows.created, 4);
    // The same keys again after one widget was deleted elsewhere: that one is made again.
    delete rows.children.widget("d");
    rows.children.reconcile({{"c", "three"}, {"a", "one"}, {"d", "four"}});
    EXPECT_EQ(rows.shown(), QStringList({"c=three", "a=one", "d=four"}));
    EXPECT_EQ(rows.created, 5);
    EXPECT_EQ(rows.children.widget("a"), a.data());

    rows.children.reconcile({});
    EXPECT_EQ(rows.layout->count(), 0);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(a, nullptr);
}

TEST(KeyedChildren, KeepsUpdatesAndOrdersByKeyInABox) { keepsUpdatesAndOrdersByKey<QVBoxLayout>(); }
TEST(KeyedChildren, KeepsUpdatesAndOrdersByKeyInAFlow) { keepsUpdatesAndOrdersByKey<FlowLayout>(); }

// One key more or one fewer than before, anywhere in the list (someone joins or leaves): the
// others keep their widgets and places, one widget is made or dropped, the rest updated.
template <typename Layout>
void oneInOrOut() {
    struct Case {
        const char* name;
        std::vector<Row> to;
        QStringList shown;
        int made;  // widgets made for `to`
    };
    const std::vector<Row> from{{"a", "1"}, {"b", "2"}, {"c", "3"}, {"d", "4"}};
    const std::vector<Case> cases{
        {"joins first", {{"x", "0"}, {"a", "1"}, {"b", "2"}, {"c", "3"}, {"d", "4"}}, {"x=0", "a=1", "b=2", "c=3", "d=4"}, 1},
        {"joins between", {{"a", "1"}, {"b", "two"}, {"x", "0"}, {"c", "3"}, {"d", "4"}}, {"a=1", "b=two", "x=0", "c=3", "d=4"}, 1},
        {"joins last", {{"a", "1"}, {"b", "2"}, {"c", "3"}, {"d", "4"}, {"x", "0"}}, {"a=1", "b=2", "c=3", "d=4", "x=0"}, 1},
        {"leaves first", {{"b", "2"}, {"c", "3"}, {"d", "4"}}, {"b=2", "c=3", "d=4"}, 0},
        {"leaves between", {{"a", "one"}, {"b", "2"}, {"d", "4"}}, {"a=one", "b=2", "d=4"}, 0},
        {"leaves last", {{"a", "1"}, {"b", "2"}, {"c", "3"}}, {"a=1", "b=2", "c=3"}, 0},
        // Not one step: a key listed twice, and one more while two others swap.
        {"joins twice", {{"a", "1"}, {"b", "2"}, {"c", "3"}, {"d", "4"}, {"b", "again"}}, {"a=1", "b=2", "c=3", "d=4"}, 0},
        {"joins and swaps", {{"b", "2"}, {"a", "1"}, {"c", "3"}, {"d", "4"}, {"x", "0"}}, {"b=2", "a=1", "c=3", "d=4", "x=0"}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rows<Layout> rows;
        rows.children.reconcile(from);
        std::map<QString, QPointer<QWidget>> before;
        for (const Row& r : from) before[r.key] = rows.children.widget(r.key);
        rows.created = 0;
        rows.children.reconcile(c.to);
        EXPECT_EQ(rows.shown(), c.shown);
        EXPECT_EQ(rows.created, c.made);
        std::vector<QString> keys;
        for (const QString& shown : c.shown) keys.push_back(shown.section(u'=', 0, 0));
        EXPECT_EQ(rows.children.keys(), keys);
        for (const auto& [key, widget] : before) {
            if (std::find(keys.begin(), keys.end(), key) != keys.end()) {
                EXPECT_EQ(rows.children.widget(key), widget.data()) << qPrintable(key);
            } else {
                EXPECT_EQ(rows.children.widget(key), nullptr) << qPrintable(key);
                ASSERT_NE(widget, nullptr) << qPrintable(key);
                EXPECT_TRUE(widget->isHidden());
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                EXPECT_EQ(widget, nullptr) << qPrintable(key);
            }
        }
        // The next step starts from what this one left.
        rows.children.reconcile(from);
        EXPECT_EQ(rows.shown(), QStringList({"a=1", "b=2", "c=3", "d=4"}));
    }
}

TEST(KeyedChildren, OneInOrOutInABox) { oneInOrOut<QVBoxLayout>(); }
TEST(KeyedChildren, OneInOrOutInAFlow) { oneInOrOut<FlowLayout>(); }

// A join beside a widget deleted elsewhere makes that one again too.
TEST(KeyedChildren, AJoinBesideADeletedWidgetMakesItAgain) {
    Rows<FlowLayout> rows;
    rows.children.reconcile({{"a", "1"}, {"b", "2"}});
    delete rows.children.widget("a");
    rows.children.reconcile({{"a", "1"}, {"b", "2"}, {"c", "3"}});
    EXPECT_EQ(rows.shown(), QStringList({"a=1", "b=2", "c=3"}));
    EXPECT_EQ(rows.created, 4);
}

}  // namespace
}  // namespace vell
