#pragma once

#include <QString>

#include <map>
#include <optional>

namespace vell {

// A voice message whose upload or send failed, on disk until the user sends or discards it.
struct KeptVoice {
    QString path;
    int seconds = 0;
    QString error;  // why the last try failed
};

// The kept voice messages by chat, so that one outlives the chat view it was recorded in: the
// next view opened on the same chat shows it again. Files still held when the store goes (the
// program ends) or is cleared (sign-out) are deleted, since nobody can send them any more.
class KeptVoices {
public:
    KeptVoices() = default;
    KeptVoices(const KeptVoices&) = delete;
    KeptVoices& operator=(const KeptVoices&) = delete;
    ~KeptVoices();

    // The one store of the program.
    static KeptVoices& shared();

    std::optional<KeptVoice> find(const QString& chat) const;
    // Holds `voice` for `chat`; a different file held before for it is deleted.
    void keep(const QString& chat, KeptVoice voice);
    // Hands the chat's voice message back to the caller, who then owns its file.
    std::optional<KeptVoice> take(const QString& chat);
    // Deletes every held file.
    void clear();

private:
    std::map<QString, KeptVoice> _voices;
};

}  // namespace vell
