/*
 * Installs two replacements that make the program's audio-category requests ambient instead of
 * interrupting. The category override replaces the shared session's category setter once, and
 * g_platformCategorySetter keeps the setter it displaced. The setter replacement rebinds the
 * published property setter to KVRReplacementAudioSessionSetProperty, and g_platformSetter holds
 * the platform function it forwards every call to. The replacement answers with an error until
 * installation has stored that function.
 */
#include "app/KVRAudioSessionOverride.h"

#include "platform/foundation/bundle.h"
#include "platform/foundation/log.h"
#include "platform/system/audio_session.h"
#include "platform/system/symbol_rebinding.h"

#include <QByteArray>
#include <atomic>
#include <cstring>
#include <mutex>

namespace {

std::atomic<sys::AudioSessionSetPropertyFunction> g_platformSetter{nullptr};
sys::AudioSession::CategorySetter g_platformCategorySetter;

// Any requested category is mapped: the marker name becomes playback, every other name becomes
// ambient.
bool setNewCategory(sys::AudioSession &session, const QString &category, QString *error)
{
    const QString chosen = category == KVR_OVERRIDE_AVAUDIOSESSION ? sys::AudioSession::CategoryPlayback
                                                                   : sys::AudioSession::CategoryAmbient;
    // The setter displaced by the exchange is called when there was one; otherwise the category is
    // stored on the session directly.
    return g_platformCategorySetter ? g_platformCategorySetter(session, chosen, error)
                                    : sys::AudioSession::storeCategory(session, chosen, error);
}

} // namespace

void KVRInstallAudioSessionCategoryOverride()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // The result is kept so that setNewCategory can forward to whatever setter was in place
        // before it.
        g_platformCategorySetter = sys::AudioSession::sharedInstance().exchangeCategorySetter(&setNewCategory);
    });
}

int32_t KVRReplacementAudioSessionSetProperty(uint32_t property, uint32_t size, const void *value)
{
    const sys::AudioSessionSetPropertyFunction platform = g_platformSetter.load();
    // Without a stored platform setter there is nothing to forward to, so the call fails instead
    // of recursing.
    if (!platform)
        return sys::kAudioSessionUnsupportedPropertyError;
    // A value shorter than four bytes cannot hold a category code, so it passes through untouched.
    if (property != sys::kAudioSessionProperty_AudioCategory || !value || size < sizeof(uint32_t))
        return platform(property, size, value);

    uint32_t otherPlaying = 0;
    uint32_t answerSize = sizeof otherPlaying;
    const bool known = sys::callAudioSessionGetProperty(sys::kAudioSessionProperty_OtherAudioIsPlaying, &answerSize,
                                                        &otherPlaying)
        == sys::kAudioSessionNoError;
    // When the question cannot be answered, mixing in is the choice that never interrupts anyone.
    const uint32_t category = (!known || otherPlaying != 0) ? sys::kAudioSessionCategory_AmbientSound
                                                            : sys::kAudioSessionCategory_SoloAmbientSound;
    // The copy keeps any bytes after the first four; only the category code is overwritten before
    // forwarding.
    QByteArray copy(static_cast<const char *>(value), qsizetype(size));
    std::memcpy(copy.data(), &category, sizeof category);
    return platform(property, size, copy.constData());
}

bool KVRInstallAudioSessionSetterReplacement(const QString &markerResource)
{
    if (foundation::Bundle::main().pathForResource(markerResource).isEmpty()) {
        foundation::log(QStringLiteral("Audio-session setter replacement disabled."));
        return false;
    }
    auto found = sys::lookupSymbolAs<sys::AudioSessionSetPropertyFunction>(sys::kAudioSessionSetPropertySymbol);
    if (!found) {
        foundation::log(QStringLiteral("AudioSessionSetProperty not found; the setter is not replaced."));
        return false;
    }
    // Storing the replacement as the platform setter would make it call itself, so this case stops
    // here.
    if (found == &KVRReplacementAudioSessionSetProperty)
        return true; // already in place
    // Stored before rebinding, so calls arriving right after the rebind already have a target.
    g_platformSetter.store(found);
    sys::AnyFunction replaced = nullptr;
    const sys::Rebinding rebinding{sys::kAudioSessionSetPropertySymbol,
                                   reinterpret_cast<sys::AnyFunction>(&KVRReplacementAudioSessionSetProperty),
                                   &replaced};
    if (sys::rebindSymbols(&rebinding, 1) != 1) {
        g_platformSetter.store(nullptr);
        foundation::log(QStringLiteral("AudioSessionSetProperty could not be rebound."));
        return false;
    }
    // The function the rebinding actually displaced takes precedence over the looked-up address.
    if (replaced)
        g_platformSetter.store(reinterpret_cast<sys::AudioSessionSetPropertyFunction>(replaced));
    foundation::log(QStringLiteral("AudioSessionSetProperty rebound: the program's sound mixes with other audio."));
    return true;
}
