#include "ui/keyed_children.h"

#include "ui/flow_layout.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>
#include <QVBoxLayout>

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

}  // namespace
}  // namespace vell
