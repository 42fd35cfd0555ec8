#pragma once

#include <QMutex>
#include <QString>
#include <cstdint>
#include <functional>

// The audio session: which category the program's sound plays in. On the desktop the category decides
// the media role the video player gives its audio stream ("animation" for ambient sound that mixes with
// whatever else plays, "video" for playback that stands on its own), which the sound server uses to mix.
//
// The C property calls below are published in the process-wide symbol table under their names and
// always called through it, so start-up can replace the property setter for every caller.
namespace sys {

constexpr uint32_t fourCharCode(const char (&c)[5])
{
    return (uint32_t(uint8_t(c[0])) << 24) | (uint32_t(uint8_t(c[1])) << 16) | (uint32_t(uint8_t(c[2])) << 8)
        | uint32_t(uint8_t(c[3]));
}

constexpr uint32_t kAudioSessionProperty_AudioCategory = fourCharCode("acat");
constexpr uint32_t kAudioSessionProperty_OtherAudioIsPlaying = fourCharCode("othr");
constexpr uint32_t kAudioSessionCategory_AmbientSound = fourCharCode("ambi");
constexpr uint32_t kAudioSessionCategory_SoloAmbientSound = fourCharCode("solo");
constexpr uint32_t kAudioSessionCategory_MediaPlayback = fourCharCode("medi");

constexpr int32_t kAudioSessionNoError = 0;
constexpr int32_t kAudioSessionBadPropertySizeError = fourCharCode("!siz");
constexpr int32_t kAudioSessionUnsupportedPropertyError = fourCharCode("pty?");

using AudioSessionSetPropertyFunction = int32_t (*)(uint32_t property, uint32_t size, const void *value);
using AudioSessionGetPropertyFunction = int32_t (*)(uint32_t property, uint32_t *size, void *value);

// Names under which the property calls are published.
inline constexpr const char *kAudioSessionSetPropertySymbol = "AudioSessionSetProperty";
inline constexpr const char *kAudioSessionGetPropertySymbol = "AudioSessionGetProperty";

// Calls the currently bound property setter/getter (what callers such as the video player use).
int32_t callAudioSessionSetProperty(uint32_t property, uint32_t size, const void *value);
int32_t callAudioSessionGetProperty(uint32_t property, uint32_t *size, void *value);

class AudioSession
{
public:
    static inline const QString CategoryAmbient = QStringLiteral("Ambient");
    static inline const QString CategorySoloAmbient = QStringLiteral("SoloAmbient");
    static inline const QString CategoryPlayback = QStringLiteral("Playback");

    static AudioSession &sharedInstance();

    QString category() const;
    // Sets the category through the current category-setter implementation.
    bool setCategory(const QString &category, QString *error = nullptr);

    // The sound server's media role for the current category.
    QString mediaRole() const;

    // Whether other programs are playing sound. The desktop gives no portable answer, so this reports
    // "unknown" (false with `known` false) rather than guessing.
    bool otherAudioIsPlaying(bool *known = nullptr) const;

    // Replaces the category setter for every caller and hands back the one it replaced, so the new
    // implementation can pass requests on to it.
    using CategorySetter = std::function<bool(AudioSession &, const QString &category, QString *error)>;
    CategorySetter exchangeCategorySetter(CategorySetter replacement);

    // The setter the session starts with: stores a known category, refuses others.
    static bool storeCategory(AudioSession &session, const QString &category, QString *error);

private:
    AudioSession();
    friend int32_t defaultAudioSessionSetProperty(uint32_t, uint32_t, const void *);

    mutable QMutex m_mutex;
    QString m_category;
    CategorySetter m_setter;
};

} // namespace sys
