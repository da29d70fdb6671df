#pragma once

#include <QtGlobal>

#include <memory>
#include <optional>

namespace vell {

// Where the system keeps its "lower other programs during calls" choice. Windows has one
// (a registry value); elsewhere there is nothing to guard and the store is not supported.
class DuckingValueStore {
public:
    enum class Outcome { done, keyMissing, failed };
    struct Reading {
        Outcome outcome = Outcome::failed;
        std::optional<quint64> value;  // none: absent or not an integer
    };

    virtual ~DuckingValueStore() = default;
    virtual bool supported() const = 0;
    virtual Reading read() = 0;
    virtual Outcome write(quint32 value) = 0;
    // Deleting a value that is not there counts as done.
    virtual Outcome remove() = 0;
};

// The value "do nothing when communications activity is detected".
inline constexpr quint32 duckingOff = 3;

std::unique_ptr<DuckingValueStore> createDuckingValueStore();

}  // namespace vell
