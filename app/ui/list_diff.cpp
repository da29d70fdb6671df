#include "ui/list_diff.h"

#include <QHash>

#include <algorithm>

namespace vell {

ListDiff diffByKey(const std::vector<QString>& before, const std::vector<QString>& after,
                   const std::function<bool(int oldIndex, int newIndex)>& same) {
    ListDiff diff;
    // The usual update (a row edited, a presence changed) keeps every key in place: no hashing.
    if (before == after) {
        for (int i = 0; i < int(after.size()); ++i) {
            if (!same(i, i)) diff.updated.push_back(i);
        }
        return diff;
    }
    // A row or a few added or taken away in one place keep the keys before and after them in
    // place: only the part between is hashed.
    const int oldCount = int(before.size());
    const int newCount = int(after.size());
    const auto [head, tail] = keptEnds(before, after);
    for (int i = 0; i < head; ++i) {
        if (!same(i, i)) diff.updated.push_back(i);
    }

    QHash<QString, int> oldIndex;
    oldIndex.reserve(qsizetype(oldCount - head - tail));
    for (int i = head; i < oldCount - tail; ++i) oldIndex.insert(before[std::size_t(i)], i);

    std::vector<bool> kept(before.size(), false);
    // Kept rows between in new order: (new index, old index).
    std::vector<std::pair<int, int>> keptRows;
    keptRows.reserve(std::size_t(newCount - head - tail));
    for (int i = head; i < newCount - tail; ++i) {
        const auto found = oldIndex.constFind(after[std::size_t(i)]);
        if (found == oldIndex.cend()) {
            diff.inserted.push_back(i);
            continue;
        }
        kept[std::size_t(*found)] = true;
        keptRows.emplace_back(i, *found);
        if (!same(*found, i)) diff.updated.push_back(i);
    }
    for (int i = head; i < oldCount - tail; ++i) {
        if (!kept[std::size_t(i)]) diff.removed.push_back(i);
    }
    for (int t = tail - 1; t >= 0; --t) {
        if (!same(oldCount - 1 - t, newCount - 1 - t)) diff.updated.push_back(newCount - 1 - t);
    }

    // Longest increasing run of old indexes among the rows between (patience sorting); the rows
    // before and after it are in order with everything; the rest moved.
    const int n = int(keptRows.size());
    std::vector<int> tails;       // tails[k]: position in keptRows ending a run of length k + 1
    std::vector<int> previous(std::size_t(n), -1);
    for (int p = 0; p < n; ++p) {
        const int value = keptRows[std::size_t(p)].second;
        const auto at = std::lower_bound(tails.begin(), tails.end(), value,
                                         [&](int pos, int v) { return keptRows[std::size_t(pos)].second < v; });
        if (at != tails.begin()) previous[std::size_t(p)] = *(at - 1);
        if (at == tails.end()) tails.push_back(p);
        else *at = p;
    }
    std::vector<bool> inRun(std::size_t(n), false);
    for (int p = tails.empty() ? -1 : tails.back(); p >= 0; p = previous[std::size_t(p)]) inRun[std::size_t(p)] = true;
    for (int p = 0; p < n; ++p) {
        if (!inRun[std::size_t(p)]) diff.moved.push_back(keptRows[std::size_t(p)].first);
    }
    return diff;
}

}  // namespace vell
