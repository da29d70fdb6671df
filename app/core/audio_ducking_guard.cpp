#include "core/audio_ducking_guard.h"

#include "platform/ducking_store.h"
#include "platform/preference_store.h"

namespace vell {

AudioDuckingGuard::AudioDuckingGuard(PreferenceStore& preferences, DuckingValueStore& store)
    : _preferences(preferences), _store(store) {}

QCoro::Task<void> AudioDuckingGuard::apply() {
    if (!_store.supported()) co_return;
    const auto reading = _store.read();
    if (reading.outcome != DuckingValueStore::Outcome::done) co_return;
    if (reading.value == quint64(duckingOff)) co_return;
    const QString key = QLatin1String(previousKey);
    if (!_preferences.contains(key)) {
        _preferences.setString(key, reading.value ? QString::number(*reading.value) : QLatin1String(missingText));
    }
    (void)_store.write(duckingOff);
}

void AudioDuckingGuard::restore() {
    const QString key = QLatin1String(previousKey);
    const auto saved = _preferences.value(key);
    if (!saved || !_store.supported()) return;
    const QString text = saved->toString();
    DuckingValueStore::Outcome outcome;
    if (text == QLatin1String(missingText)) {
        outcome = _store.remove();
    } else {
        bool ok = false;
        const quint32 value = text.trimmed().toUInt(&ok);
        outcome = _store.write(ok ? value : 1);
    }
    // Without the key there is nothing to put back; after a failed write the value stays
    // saved, so the next leave or start tries again.
    if (outcome != DuckingValueStore::Outcome::failed) _preferences.remove(key);
}

}  // namespace vell
