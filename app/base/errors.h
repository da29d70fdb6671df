#pragma once

#include <QString>

#include <stdexcept>

namespace vell {

// A JSON value of the wrong kind (a list where a record is expected, or the reverse).
class JsonTypeError : public std::runtime_error {
public:
    explicit JsonTypeError(const QString& what) : std::runtime_error(what.toStdString()) {}
};

// Bytes that should be text or JSON could not be decoded (invalid UTF-8).
class FormatError : public std::runtime_error {
public:
    explicit FormatError(const QString& what) : std::runtime_error(what.toStdString()) {}
};

// An awaited operation ran past its total time limit.
class DeadlineExceeded : public std::runtime_error {
public:
    DeadlineExceeded() : std::runtime_error("deadline exceeded") {}
};

}  // namespace vell
