#include "platform/preference_store.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace vell {
namespace {

TEST(SettingsPreferenceStore, TypedGettersSurviveAReloadAndFallBackOnWrongTypes) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("prefs.ini"));
    {
        SettingsPreferenceStore store(path);
        store.setString(QStringLiteral("vell.name"), QStringLiteral(u"علی"));
        store.setBool(QStringLiteral("vell.flag"), true);
        store.setInt(QStringLiteral("vell.count"), 5);
        store.setDouble(QStringLiteral("vell.scale"), 1.25);
        store.setString(QStringLiteral("vell.notNumber"), QStringLiteral("abc"));
    }
    SettingsPreferenceStore store(path);
    EXPECT_EQ(store.getString(QStringLiteral("vell.name")), QStringLiteral(u"علی"));
    EXPECT_TRUE(store.getBool(QStringLiteral("vell.flag"), false));
    EXPECT_EQ(store.getInt(QStringLiteral("vell.count"), 0), 5);
    EXPECT_DOUBLE_EQ(store.getDouble(QStringLiteral("vell.scale"), 0), 1.25);
    EXPECT_EQ(store.getInt(QStringLiteral("vell.notNumber"), 9), 9);
    EXPECT_FALSE(store.getBool(QStringLiteral("vell.notNumber"), false));
    EXPECT_EQ(store.getInt(QStringLiteral("vell.absent"), -1), -1);
    store.remove(QStringLiteral("vell.count"));
    EXPECT_FALSE(store.contains(QStringLiteral("vell.count")));
}

}  // namespace
}  // namespace vell
