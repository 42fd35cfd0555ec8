#pragma once

#include <vlc/vlc.h>

// libVLC's functions as the player uses them, resolved when the library is first loaded.
//
// The app does not link libVLC: the loader would map, relocate and initialise it with libvlccore and
// their own libraries before the first window, for videos the user may never open. Each entry is typed
// from the library's own declaration, so every call is checked by the compiler as a direct one would be.
namespace player {

#define LUMARET_VLC_FUNCTIONS(X)                            \
    X(libvlc_new)                                           \
    X(libvlc_errmsg)                                        \
    X(libvlc_event_attach)                                  \
    X(libvlc_event_detach)                                  \
    X(libvlc_media_new_path)                                \
    X(libvlc_media_retain)                                  \
    X(libvlc_media_release)                                 \
    X(libvlc_media_tracks_get)                              \
    X(libvlc_media_tracks_release)                          \
    X(libvlc_media_player_new)                              \
    X(libvlc_media_player_release)                          \
    X(libvlc_media_player_event_manager)                    \
    X(libvlc_media_player_set_media)                        \
    X(libvlc_media_player_get_state)                        \
    X(libvlc_media_player_play)                             \
    X(libvlc_media_player_set_pause)                        \
    X(libvlc_media_player_stop)                             \
    X(libvlc_media_player_set_position)                     \
    X(libvlc_media_player_set_role)                         \
    X(libvlc_video_set_callbacks)                           \
    X(libvlc_video_set_format_callbacks)                    \
    X(libvlc_video_set_deinterlace)                         \
    X(libvlc_audio_get_track_description)                   \
    X(libvlc_track_description_list_release)                \
    X(libvlc_audio_get_track)                               \
    X(libvlc_audio_set_track)                               \
    X(libvlc_audio_set_volume)

// vlc().libvlc_media_player_play(p) calls libvlc_media_player_play(p).
struct VlcLibrary {
#define LUMARET_VLC_ENTRY(name) decltype(&::name) name = nullptr;
    LUMARET_VLC_FUNCTIONS(LUMARET_VLC_ENTRY)
#undef LUMARET_VLC_ENTRY
};

// Loads the library and resolves every function the first time it is asked; later calls answer the
// same. Null when the library or one of its functions is missing (the reason is logged). Called on the
// player queue only: loading maps a dozen libraries, far longer than a frame. Never unloaded.
const VlcLibrary *loadVlcLibrary();

// The loaded library's functions. Only for code that runs once loadVlcLibrary() has answered non-null
// (everything holding a libVLC object, and libVLC's own callbacks).
const VlcLibrary &vlc();

} // namespace player
