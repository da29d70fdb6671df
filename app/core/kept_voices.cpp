/*
 * Holds at most one recording per chat and settles who deletes its file: the store when it
 * replaces or clears an entry, the caller after take.
 */
#include "core/kept_voices.h"

#include <QFile>

namespace vell {

KeptVoices::~KeptVoices() { clear(); }

KeptVoices& KeptVoices::shared() {
    static KeptVoices store;
    return store;
}

std::optional<KeptVoice> KeptVoices::find(const QString& chat) const {
    const auto it = _voices.find(chat);
    if (it == _voices.end()) return std::nullopt;
    return it->second;
}

void KeptVoices::keep(const QString& chat, KeptVoice voice) {
    auto it = _voices.find(chat);
    // Keeping the same path again, for example with a new error text, must not delete the file
    // still in use.
    if (it != _voices.end() && it->second.path != voice.path) QFile::remove(it->second.path);
    _voices[chat] = std::move(voice);
}

std::optional<KeptVoice> KeptVoices::take(const QString& chat) {
    auto it = _voices.find(chat);
    if (it == _voices.end()) return std::nullopt;
    KeptVoice voice = std::move(it->second);
    _voices.erase(it);
    return voice;
}

void KeptVoices::clear() {
    for (const auto& [chat, voice] : _voices) QFile::remove(voice.path);
    _voices.clear();
}

}  // namespace vell
