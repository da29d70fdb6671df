#include "features/stage/screen_share_picker.h"

#include "core/text.h"

#include <algorithm>

namespace vell {

QString qualityLabel(int height, bool fps60) {
    QString label = toPersianDigits(height) + u'p';
    if (height >= 1080 && fps60) label += QStringLiteral(" · ۶۰ فریم");
    return label;
}

std::vector<int> qualityChoices(const ScreenShareLimits& limits) {
    std::vector<int> out;
    for (int height : shareLadder) {
        if (std::find(limits.heights.begin(), limits.heights.end(), height) != limits.heights.end()) out.push_back(height);
    }
    return out;
}

int firstShareHeight(const ScreenShareLimits& limits) {
    if (limits.heights.empty()) return 480;
    return *std::max_element(limits.heights.begin(), limits.heights.end());
}

}  // namespace vell
