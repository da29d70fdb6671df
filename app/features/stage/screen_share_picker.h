#pragma once

#include "platform/capture_source_lister.h"

#include "core/voice_controller.h"

#include <QCoroTask>
#include <QString>

class QWidget;

namespace vell {

// The capture ladder the picker offers, where the server allows it.
inline constexpr int shareLadder[] = {480, 720, 1080};

// A capture quality as the user reads it: the height in Persian digits and "p", with the
// 60-frames suffix for 1080 and above when `fps60`.
QString qualityLabel(int height, bool fps60 = false);

// The heights of the ladder the limits allow, in ladder order, and the one chosen first.
std::vector<int> qualityChoices(const ScreenShareLimits& limits);
int firstShareHeight(const ScreenShareLimits& limits);

// Opens the picker over `context` for the call of `voice`; completes when it has closed.
QCoro::Task<void> showScreenSharePicker(QWidget* context, VoiceController& voice,
                                        CaptureSourceLister& lister = CaptureSourceLister::system());

}  // namespace vell
