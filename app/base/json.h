#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <initializer_list>
#include <optional>
#include <utility>
#include <vector>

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

// A JSON object that keeps its keys in the order they were added. QJsonObject sorts its
// keys; request bodies and socket payloads go out in the order the service documents.
class JsonFields {
public:
    JsonFields() = default;
    JsonFields(std::initializer_list<std::pair<QString, QJsonValue>> fields);

    // A key added again keeps its place and takes the new value.
    JsonFields& insert(const QString& key, const QJsonValue& value);
    bool isEmpty() const { return _fields.empty(); }
    const std::vector<std::pair<QString, QJsonValue>>& fields() const { return _fields; }
    QJsonObject toObject() const;

private:
    std::vector<std::pair<QString, QJsonValue>> _fields;
};

// Compact JSON text with the keys in their order.
QByteArray toJsonText(const JsonFields& object);

}  // namespace vell
