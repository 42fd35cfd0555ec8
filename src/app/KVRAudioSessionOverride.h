#pragma once

#include <QString>
#include <cstdint>

// How the program keeps its sound from interrupting other audio.
//
// The category override sends every category request to a setter that asks for ambient sound, except
// the marker name below, which gets playback. The property-setter replacement rebinds the published
// "AudioSessionSetProperty" so that an audio-category request becomes ambient while other audio plays
// and solo ambient otherwise.
inline const QString KVR_OVERRIDE_AVAUDIOSESSION = QStringLiteral("KVR_OVERRIDE_AVAUDIOSESSION");

// Installs the category override once; later calls do nothing.
void KVRInstallAudioSessionCategoryOverride();

// Entry step: with the bundle resource `markerResource` present and the setter published, rebinds it to
// KVRReplacementAudioSessionSetProperty. Answers whether it did; logs one line either way.
bool KVRInstallAudioSessionSetterReplacement(const QString &markerResource = QStringLiteral("usefishhook"));

// The replacement setter. An audio-category value (4 bytes or more) is passed on with the category
// code chosen as above in its first four bytes; the caller's own buffer is not written. Other
// properties pass through unchanged.
int32_t KVRReplacementAudioSessionSetProperty(uint32_t property, uint32_t size, const void *value);
