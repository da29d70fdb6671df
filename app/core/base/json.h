#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace vell {

enum class JsonError { none, invalidUtf8, invalidJson };

struct JsonParseResult {
    std::optional<QJsonValue> value;  // set only when error is none
    JsonError error = JsonError::none;
    bool ok() const { return error == JsonError::none; }
};

// Parses any JSON text, a bare scalar at the top level included ("42", "\"x\"", "null").
// Invalid UTF-8 is reported apart from invalid JSON.
JsonParseResult parseJson(const QByteArray& text);

// Strict readers for replies whose kind is fixed: throw JsonTypeError otherwise.
QJsonObject expectObject(const QJsonValue& value, const char* what);
QJsonArray expectArray(const QJsonValue& value, const char* what);

// JSON text of a value (objects and arrays compact; scalars as their literal).
QByteArray toJsonText(const QJsonValue& value);

}  // namespace vell
