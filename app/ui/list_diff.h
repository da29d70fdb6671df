#pragma once

#include <QString>

#include <functional>
#include <vector>

namespace vell {

// What changed between two lists of keyed rows. Indexes are ascending.
struct ListDiff {
    std::vector<int> removed;   // old indexes of keys no longer listed
    std::vector<int> inserted;  // new indexes of keys not listed before
    std::vector<int> moved;     // new indexes of kept keys that changed place among the kept ones
    std::vector<int> updated;   // new indexes of kept keys whose row changed (moved or not)

    bool empty() const { return removed.empty() && inserted.empty() && moved.empty() && updated.empty(); }
    // Only rows changed in place: every index still names the same key.
    bool inPlace() const { return removed.empty() && inserted.empty() && moved.empty(); }
};

// A ranged update: `before` rows from `first` were replaced by `after` rows; every row outside
// that span kept its key, its content and (shifted by the difference) its place.
struct ListSpan {
    int first = 0;
    int before = 0;
    int after = 0;
};

// How many items `before` and `after` share at their start, and then at their end.
struct KeptEnds {
    int head = 0;
    int tail = 0;
};

template <class T>
KeptEnds keptEnds(const std::vector<T>& before, const std::vector<T>& after) {
    const int oldCount = int(before.size());
    const int newCount = int(after.size());
    KeptEnds ends;
    while (ends.head < oldCount && ends.head < newCount && before[std::size_t(ends.head)] == after[std::size_t(ends.head)]) {
        ++ends.head;
    }
    while (ends.tail < oldCount - ends.head && ends.tail < newCount - ends.head &&
           before[std::size_t(oldCount - 1 - ends.tail)] == after[std::size_t(newCount - 1 - ends.tail)]) {
        ++ends.tail;
    }
    return ends;
}

// Compares `before` and `after` by key (each key once per list); `same(oldIndex, newIndex)` tells
// whether a kept row's content is unchanged. The moved rows are the fewest that explain the new
// order: the kept rows outside one longest run that kept its relative order.
ListDiff diffByKey(const std::vector<QString>& before, const std::vector<QString>& after,
                   const std::function<bool(int oldIndex, int newIndex)>& same);

}  // namespace vell
