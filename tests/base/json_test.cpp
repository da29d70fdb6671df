/*
 * Checks the way from reply bytes to JSON values and back. Parsing yields either a value or an
 * error kind, the expect functions throw when a value has the wrong shape, and toJsonText writes
 * values and ordered fields out again. The table covers the parser's outcomes; the tests after it
 * look at the values themselves.
 */
#include "base/json.h"

#include "base/errors.h"

#include <gtest/gtest.h>

namespace vell {
namespace {

struct Case {
    const char* name;
    QByteArray text;
    JsonError error;
};

// GoogleTest finds this by argument-dependent lookup and prints the name in messages, in place of
// the raw bytes of the struct.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class ParseJson : public testing::TestWithParam<Case> {};

TEST_P(ParseJson, TellsKindsOfFailureApart) {
    const auto result = parseJson(GetParam().text);
    EXPECT_EQ(result.error, GetParam().error);
    // A value is there exactly when there is no error. The text null therefore gives a held JSON
    // null, not an empty optional.
    EXPECT_EQ(result.value.has_value(), GetParam().error == JsonError::none);
}

// The row 1,2 would become the valid array [1,2] if it were merely put in brackets, yet it must
// fail. In the UTF-8 rows, c3 needs a continuation byte after it and 28 is none, while 80
// continues nothing. Row names become test names, so they keep to letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, ParseJson,
    testing::Values(Case{"object", R"({"a":1})", JsonError::none}, Case{"array", "[1,2]", JsonError::none},
                    Case{"number", " 42 ", JsonError::none}, Case{"string", "\"\xd8\xb3\xd9\x84\xd8\xa7\xd9\x85\"", JsonError::none},
                    Case{"null", "null", JsonError::none}, Case{"bool", "true", JsonError::none},
                    Case{"empty", "", JsonError::invalidJson}, Case{"two_scalars", "1,2", JsonError::invalidJson},
                    Case{"escapes_wrapper", "1],[2", JsonError::invalidJson}, Case{"html", "<html>500</html>", JsonError::invalidJson},
                    Case{"truncated", R"({"a":)", JsonError::invalidJson},
                    Case{"bad_utf8", QByteArray("\"\xc3\x28\"", 4), JsonError::invalidUtf8},
                    Case{"lone_continuation", QByteArray("{\"a\":\"\x80\"}", 9), JsonError::invalidUtf8}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ParseJson, KeepsScalarValuesAndPersianText) {
    EXPECT_EQ(parseJson("42").value->toInt(), 42);
    EXPECT_TRUE(parseJson("null").value->isNull());
    EXPECT_EQ(parseJson("\"\xd8\xb3\xd9\x84\xd8\xa7\xd9\x85\"").value->toString(), QStringLiteral(u"سلام"));
}

TEST(ExpectKind, WrongKindIsATypeError) {
    EXPECT_THROW(expectObject(QJsonArray{}, "reply"), JsonTypeError);
    EXPECT_THROW(expectArray(QJsonObject{}, "reply"), JsonTypeError);
    EXPECT_NO_THROW(expectObject(QJsonObject{}, "reply"));
}

TEST(ToJsonText, RoundTripsScalarsAndRecords) {
    for (const QJsonValue& v : {QJsonValue(3), QJsonValue(QStringLiteral("x")), QJsonValue(QJsonObject{{"a", 1}}), QJsonValue()}) {
        EXPECT_EQ(*parseJson(toJsonText(v)).value, v);
    }
}

TEST(JsonFields, KeepTheirOrderAndEscapeKeys) {
    JsonFields fields{{"zeta", 1}, {"alpha", QStringLiteral("ب")}};
    // Inserting a key that exists replaces its value but not its place: zeta goes from 1 to 2 and
    // stays first.
    fields.insert("quote\"d", true).insert("zeta", 2);
    EXPECT_EQ(toJsonText(fields), QByteArray(R"({"zeta":2,"alpha":"ب","quote\"d":true})"));
    // QJsonObject comparison ignores insertion order, so this checks the contents only; the text
    // comparison above checks the order.
    EXPECT_EQ(*parseJson(toJsonText(fields)).value, QJsonValue(fields.toObject()));
    EXPECT_EQ(toJsonText(JsonFields{}), "{}");
}

}  // namespace
}  // namespace vell
