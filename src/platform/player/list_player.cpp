#include "platform/player/list_player.h"

#include "platform/player/media_player.h"
#include "platform/player/player_core_p.h"
#include "platform/player/vlc_instance.h"

#include <vlc/vlc.h>

namespace player {

ListPlayer::ListPlayer(QObject *parent)
    : QObject(parent)
    , m_mediaPlayer(new MediaPlayer(this))
{
    // After the media player's own creation, which is queued first.
    enqueue([core = m_mediaPlayer->core()] {
        libvlc_instance_t *instance = sharedInstance();
        if (!instance || !core->mediaPlayer)
            return;
        core->list = libvlc_media_list_new(instance);
        core->listPlayer = libvlc_media_list_player_new(instance);
        if (!core->list || !core->listPlayer)
            return;
        libvlc_media_list_player_set_media_player(core->listPlayer, core->mediaPlayer);
        libvlc_media_list_player_set_media_list(core->listPlayer, core->list);
    });
}

ListPlayer::~ListPlayer()
{
    // The media player (a child) releases the list player with itself, on the queue.
}

void ListPlayer::setRepeatMode(RepeatMode mode)
{
    m_repeat = mode;
    const libvlc_playback_mode_t value = mode == RepeatMode::RepeatCurrentItem ? libvlc_playback_mode_repeat
        : mode == RepeatMode::RepeatAllItems                                    ? libvlc_playback_mode_loop
                                                                                : libvlc_playback_mode_default;
    enqueue([core = m_mediaPlayer->core(), value] {
        if (core->listPlayer)
            libvlc_media_list_player_set_playback_mode(core->listPlayer, value);
    });
}

void ListPlayer::setRootMedia(const Media &media)
{
    m_root = media;
    enqueue([core = m_mediaPlayer->core(), path = media.path().toUtf8()] {
        if (!core->list)
            return;
        libvlc_media_list_lock(core->list);
        while (libvlc_media_list_count(core->list) > 0)
            libvlc_media_list_remove_index(core->list, 0);
        if (!path.isEmpty()) {
            if (libvlc_media_t *m = libvlc_media_new_path(sharedInstance(), path.constData())) {
                libvlc_media_list_add_media(core->list, m);
                core->setMedia(m);
                libvlc_media_release(m);
            }
        }
        libvlc_media_list_unlock(core->list);
    });
}

void ListPlayer::playMedia(const Media &media)
{
    if (!(media == m_root))
        setRootMedia(media);
    enqueue([core = m_mediaPlayer->core()] {
        if (core->listPlayer && core->list)
            libvlc_media_list_player_play_item_at_index(core->listPlayer, 0);
    });
}

void ListPlayer::play()
{
    enqueue([core = m_mediaPlayer->core()] {
        if (core->listPlayer)
            libvlc_media_list_player_play(core->listPlayer);
    });
}

void ListPlayer::pause()
{
    enqueue([core = m_mediaPlayer->core()] {
        if (core->listPlayer)
            libvlc_media_list_player_set_pause(core->listPlayer, 1);
    });
}

void ListPlayer::stop()
{
    enqueue([core = m_mediaPlayer->core()] {
        if (core->listPlayer)
            libvlc_media_list_player_stop(core->listPlayer);
    });
}

} // namespace player
