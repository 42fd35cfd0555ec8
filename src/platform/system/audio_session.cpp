/*
 * Keeps the program's audio category in one shared session object and exposes it through a pair of
 * C-style property calls. Those calls are published by name in the symbol table and reached only
 * by looking them up. The session holds the category, its mutex and a replaceable setter:
 * setCategory runs whichever setter is installed, while the C setter writes the category directly.
 * Registration runs once, at static initialisation or on the first call, whichever comes first, so
 * the names are registered before any lookup made here.
 */
#include "audio_session.h"

#include "symbol_rebinding.h"

#include <cstring>

namespace sys {

// Accepts only the category property with a four-byte code, which is copied with memcpy so the
// value need not be aligned. An unknown code answers like an unknown property and leaves the
// category unchanged.
int32_t defaultAudioSessionSetProperty(uint32_t property, uint32_t size, const void *value)
{
    if (property != kAudioSessionProperty_AudioCategory)
        return kAudioSessionUnsupportedPropertyError;
    if (size != sizeof(uint32_t) || !value)
        return kAudioSessionBadPropertySizeError;
    uint32_t code = 0;
    std::memcpy(&code, value, sizeof code);
    QString category;
    if (code == kAudioSessionCategory_AmbientSound)
        category = AudioSession::CategoryAmbient;
    else if (code == kAudioSessionCategory_SoloAmbientSound)
        category = AudioSession::CategorySoloAmbient;
    else if (code == kAudioSessionCategory_MediaPlayback)
        category = AudioSession::CategoryPlayback;
    else
        return kAudioSessionUnsupportedPropertyError;
    // Writes m_category directly under the session's mutex, so the setter installed through
    // exchangeCategorySetter is not consulted on this path.
    AudioSession &session = AudioSession::sharedInstance();
    QMutexLocker lock(&session.m_mutex);
    session.m_category = category;
    return kAudioSessionNoError;
}

namespace {

// Both pointers must be non-null and *size at least four bytes; on success *size becomes the four
// bytes written. Any category other than Ambient or Playback reports the solo code.
int32_t defaultAudioSessionGetProperty(uint32_t property, uint32_t *size, void *value)
{
    if (!size || !value)
        return kAudioSessionBadPropertySizeError;
    if (property == kAudioSessionProperty_AudioCategory) {
        if (*size < sizeof(uint32_t))
            return kAudioSessionBadPropertySizeError;
        const QString category = AudioSession::sharedInstance().category();
        const uint32_t code = category == AudioSession::CategoryAmbient ? kAudioSessionCategory_AmbientSound
            : category == AudioSession::CategoryPlayback              ? kAudioSessionCategory_MediaPlayback
                                                                      : kAudioSessionCategory_SoloAmbientSound;
        std::memcpy(value, &code, sizeof code);
        *size = sizeof code;
        return kAudioSessionNoError;
    }
    // Whether other audio plays is not something the desktop can tell us.
    return kAudioSessionUnsupportedPropertyError;
}

struct Registration
{
    Registration()
    {
        registerSymbol(kAudioSessionSetPropertySymbol, reinterpret_cast<AnyFunction>(&defaultAudioSessionSetProperty));
        registerSymbol(kAudioSessionGetPropertySymbol, reinterpret_cast<AnyFunction>(&defaultAudioSessionGetProperty));
    }
};

// The function-local static makes registration run once, even when it is reached from several
// threads or during another file's static initialisation.
void ensureRegistered()
{
    static Registration registration;
}

// Published before main() runs, so start-up can look the setter up by name.
const bool registeredAtLoad = (ensureRegistered(), true);

} // namespace

int32_t callAudioSessionSetProperty(uint32_t property, uint32_t size, const void *value)
{
    // Registering here as well covers calls made during static initialisation before
    // registeredAtLoad is set up; a missing entry answers as an unsupported property.
    ensureRegistered();
    auto f = lookupSymbolAs<AudioSessionSetPropertyFunction>(kAudioSessionSetPropertySymbol);
    return f ? f(property, size, value) : kAudioSessionUnsupportedPropertyError;
}

int32_t callAudioSessionGetProperty(uint32_t property, uint32_t *size, void *value)
{
    ensureRegistered();
    auto f = lookupSymbolAs<AudioSessionGetPropertyFunction>(kAudioSessionGetPropertySymbol);
    return f ? f(property, size, value) : kAudioSessionUnsupportedPropertyError;
}

AudioSession::AudioSession()
    : m_category(CategorySoloAmbient)
    , m_setter(&AudioSession::storeCategory)
{
    (void)registeredAtLoad;
}

AudioSession &AudioSession::sharedInstance()
{
    static AudioSession session;
    return session;
}

QString AudioSession::category() const
{
    QMutexLocker lock(&m_mutex);
    return m_category;
}

bool AudioSession::setCategory(const QString &category, QString *error)
{
    // The setter is copied under the lock and called after the lock is released. storeCategory
    // takes the same non-recursive mutex, and a replacement may call exchangeCategorySetter or
    // forward to the setter it replaced.
    CategorySetter setter;
    {
        QMutexLocker lock(&m_mutex);
        setter = m_setter;
    }
    return setter(*this, category, error);
}

bool AudioSession::storeCategory(AudioSession &session, const QString &category, QString *error)
{
    // Only the three exact category names are stored; the error text is written only when a
    // pointer is given.
    if (category != CategoryAmbient && category != CategorySoloAmbient && category != CategoryPlayback) {
        if (error)
            *error = QStringLiteral("Unknown audio session category: %1").arg(category);
        return false;
    }
    QMutexLocker lock(&session.m_mutex);
    session.m_category = category;
    return true;
}

QString AudioSession::mediaRole() const
{
    return category() == CategoryAmbient ? QStringLiteral("animation") : QStringLiteral("video");
}

bool AudioSession::otherAudioIsPlaying(bool *known) const
{
    uint32_t playing = 0;
    uint32_t size = sizeof playing;
    // With the default getter this property is refused, so known becomes false and the answer is
    // false.
    const bool ok = callAudioSessionGetProperty(kAudioSessionProperty_OtherAudioIsPlaying, &size, &playing)
        == kAudioSessionNoError;
    if (known)
        *known = ok;
    return ok && playing != 0;
}

AudioSession::CategorySetter AudioSession::exchangeCategorySetter(CategorySetter replacement)
{
    QMutexLocker lock(&m_mutex);
    CategorySetter previous = std::move(m_setter);
    m_setter = std::move(replacement);
    return previous;
}

} // namespace sys
