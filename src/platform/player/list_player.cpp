#include "platform/player/list_player.h"

#include "platform/player/media_player.h"
#include "platform/player/player_core_p.h"
#include "platform/player/vlc_instance.h"
#include "platform/player/vlc_library_p.h"


namespace player {

ListPlayer::ListPlayer(QObject *parent)
    : QObject(parent)
    , m_mediaPlayer(new MediaPlayer(this))
{
}

ListPlayer::~ListPlayer()
{
    // The media player (a child) is released with its media on the queue.
}

void ListPlayer::setRepeatMode(RepeatMode mode)
{
    m_repeat = mode;
    // One item: repeating it and looping the list are the same.
    m_mediaPlayer->core()->loop = mode != RepeatMode::DoNotRepeat;
}

void ListPlayer::setRootMedia(const Media &media)
{
    m_root = media;
    enqueue([core = m_mediaPlayer->core(), path = media.path().toUtf8()] {
        if (!core->mediaPlayer)
            return;
        libvlc_media_t *m = path.isEmpty() ? nullptr : vlc().libvlc_media_new_path(sharedInstance(), path.constData());
        core->setMedia(m);
        vlc().libvlc_media_player_set_media(core->mediaPlayer, m);
        if (m)
            vlc().libvlc_media_release(m);
    });
}

void ListPlayer::playMedia(const Media &media)
{
    if (!(media == m_root))
        setRootMedia(media);
    enqueue([core = m_mediaPlayer->core()] {
        if (!core->mediaPlayer)
            return;
        // From the start, as a new item.
        vlc().libvlc_media_player_stop(core->mediaPlayer);
        core->start();
    });
}

void ListPlayer::play()
{
    m_mediaPlayer->play();
}

void ListPlayer::pause()
{
    m_mediaPlayer->pause();
}

void ListPlayer::stop()
{
    m_mediaPlayer->stop();
}

} // namespace player
