/*
 * Converts between bytes and Qt's JSON values. Parsing checks the encoding first and then the
 * syntax, and reports either through the result instead of throwing; only the two expect functions
 * throw. Writing has one path for values and one for ordered fields, which uses the value path for
 * its keys and members.
 */
#include "base/json.h"

#include "base/errors.h"

#include <QJsonDocument>
#include <QStringDecoder>

namespace vell {

namespace {
bool isValidUtf8(const QByteArray& text) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoder works lazily; building the QString is what makes hasError() meaningful.
    // Stateless also makes a sequence cut off at the end an error.
    [[maybe_unused]] QString decoded = decoder.decode(text);
    return !decoder.hasError();
}
}  // namespace

JsonParseResult parseJson(const QByteArray& text) {
    if (!isValidUtf8(text)) return {std::nullopt, JsonError::invalidUtf8};

    // QJsonDocument takes only objects and arrays: wrap the text in a list and insist on
    // exactly one element, so "1,2" stays invalid.
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson("[" + text + "]", &error);
    // Empty text becomes "[]", which parses but holds 0 elements, so it is refused here.
    if (error.error != QJsonParseError::NoError || !document.isArray() || document.array().size() != 1) {
        return {std::nullopt, JsonError::invalidJson};
    }
    return {document.array().at(0), JsonError::none};
}

QJsonObject expectObject(const QJsonValue& value, const char* what) {
    if (!value.isObject()) throw JsonTypeError(QStringLiteral("%1: expected a JSON object").arg(QLatin1String(what)));
    return value.toObject();
}

QJsonArray expectArray(const QJsonValue& value, const char* what) {
    if (!value.isArray()) throw JsonTypeError(QStringLiteral("%1: expected a JSON array").arg(QLatin1String(what)));
    return value.toArray();
}

QByteArray toJsonText(const QJsonValue& value) {
    if (value.isObject()) return QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    if (value.isArray()) return QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
    // A scalar is written inside a list and the brackets are cut off: 42 gives "[42]", then "42".
    QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return wrapped.mid(1, wrapped.size() - 2);
}

JsonFields::JsonFields(std::initializer_list<std::pair<QString, QJsonValue>> fields) {
    for (const auto& [key, value] : fields) insert(key, value);
}

JsonFields& JsonFields::insert(const QString& key, const QJsonValue& value) {
    for (auto& field : _fields) {
        if (field.first == key) {
            field.second = value;
            return *this;
        }
    }
    _fields.emplace_back(key, value);
    return *this;
}

QJsonObject JsonFields::toObject() const {
    QJsonObject object;
    for (const auto& [key, value] : _fields) object.insert(key, value);
    return object;
}

QByteArray toJsonText(const JsonFields& object) {
    QByteArray text = "{";
    for (const auto& [key, value] : object.fields()) {
        // Size 1 means only the brace is there, so the first field gets no comma.
        if (text.size() > 1) text += ',';
        text += toJsonText(QJsonValue(key));
        text += ':';
        text += toJsonText(value);
    }
    text += '}';
    return text;
}

}  // namespace vell
