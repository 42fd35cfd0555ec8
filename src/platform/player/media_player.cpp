/*
 * Drives a libVLC media player from two sides: MediaPlayer on the main thread keeps the state it
 * reports and queues its calls in order on the player queue, where PlayerCore owns the
 * libvlc_media_player_t. Decoded video flows through the video callbacks into the core's
 * FrameSink. libVLC's events arrive on its event thread and are posted back to MediaPlayer as
 * plain values, while restarts and track reads are queued instead. The core's flags, receiver and
 * media are shared across these threads under their mutexes or atomics. create() is queued first
 * and release() last, and a registry releases every remaining core when the application quits.
 */
#include "platform/player/media_player.h"

#include "platform/player/player_core_p.h"
#include "platform/player/video_view.h"
#include "platform/player/vlc_instance.h"
#include "platform/player/vlc_library_p.h"


#include <QCoreApplication>
#include <cstdlib>
#include <mutex>
#include <vector>
#include <QHash>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace player {

// A value outside the enum gives an empty string.
QString stateName(MediaPlayerState state)
{
    switch (state) {
    case MediaPlayerState::Stopped: return QStringLiteral("Stopped");
    case MediaPlayerState::Opening: return QStringLiteral("Opening");
    case MediaPlayerState::Buffering: return QStringLiteral("Buffering");
    case MediaPlayerState::Ended: return QStringLiteral("Ended");
    case MediaPlayerState::Error: return QStringLiteral("Error");
    case MediaPlayerState::Playing: return QStringLiteral("Playing");
    case MediaPlayerState::Paused: return QStringLiteral("Paused");
    }
    return QString();
}

// ---- queue side ----

namespace {

unsigned formatCallback(void **opaque, char *chroma, unsigned *width, unsigned *height, unsigned *pitches,
                        unsigned *lines)
{
    auto *core = static_cast<PlayerCore *>(*opaque);
    // The size offered is the decoder's, padded (240 rows arrive as 256); asking for the stream's own
    // size makes libVLC hand over the visible picture, unstretched.
    double pixelAspect = 1;
    {
        // The media is read under mediaMutex because setMedia() on the queue may swap it and
        // release it while this runs on a decoder thread.
        std::lock_guard lock(core->mediaMutex);
        if (core->media) {
            libvlc_media_track_t **tracks = nullptr;
            const unsigned count = vlc().libvlc_media_tracks_get(core->media, &tracks);
            for (unsigned i = 0; i < count; ++i) {
                const libvlc_media_track_t *t = tracks[i];
                // The first video track with a known size wins; when there is none, the decoder's
                // padded size stays.
                if (t->i_type != libvlc_track_video || !t->video || !t->video->i_width || !t->video->i_height)
                    continue;
                *width = t->video->i_width;
                *height = t->video->i_height;
                // A sample aspect of 16:11 gives a pixel aspect of 1.4545; a zero part leaves
                // square pixels.
                if (t->video->i_sar_num && t->video->i_sar_den)
                    pixelAspect = double(t->video->i_sar_num) / t->video->i_sar_den;
                break;
            }
            if (count)
                vlc().libvlc_media_tracks_release(tracks, count);
        }
    }
    core->sink->setPixelAspect(pixelAspect);
    return core->sink->format(chroma, width, height, pitches, lines);
}
void cleanupCallback(void *opaque) { static_cast<PlayerCore *>(opaque)->sink->cleanup(); }
void *lockCallback(void *opaque, void **planes) { return static_cast<PlayerCore *>(opaque)->sink->lock(planes); }
// There is nothing to hand back here, because the sink's buffer stays lent until display() swaps
// it.
void unlockCallback(void *, void *, void *const *) {}
void displayCallback(void *opaque, void *) { static_cast<PlayerCore *>(opaque)->sink->display(); }

// The same list is attached in create() and detached in release(), so both cover exactly these
// types.
const libvlc_event_type_t kEvents[] = {
    libvlc_MediaPlayerOpening,        libvlc_MediaPlayerBuffering,     libvlc_MediaPlayerPlaying,
    libvlc_MediaPlayerPaused,         libvlc_MediaPlayerStopped,       libvlc_MediaPlayerEndReached,
    libvlc_MediaPlayerEncounteredError, libvlc_MediaPlayerTimeChanged, libvlc_MediaPlayerPositionChanged,
    libvlc_MediaPlayerLengthChanged,  libvlc_MediaPlayerESAdded,       libvlc_MediaPlayerESDeleted,
};

// libVLC's event thread.
void eventCallback(const libvlc_event_t *event, void *opaque)
{
    auto *core = static_cast<PlayerCore *>(opaque);
    qint64 value = 0;
    float position = 0;
    switch (event->type) {
    case libvlc_MediaPlayerTimeChanged: value = event->u.media_player_time_changed.new_time; break;
    case libvlc_MediaPlayerLengthChanged:
        value = event->u.media_player_length_changed.new_length;
        // A positive length marks that this round opened something, which restartAtEnd() checks.
        if (value > 0)
            core->playedSomething = true;
        break;
    case libvlc_MediaPlayerEndReached:
        // No library calls from inside its own events: the restart runs on the queue.
        if (core->loop) {
            // Once the core's last owner is gone the lock fails and no restart is queued; the
            // queued task keeps the core alive until it runs.
            if (std::shared_ptr<PlayerCore> keep = core->weak_from_this().lock())
                enqueue([keep] { keep->restartAtEnd(); });
        }
        break;
    case libvlc_MediaPlayerPositionChanged: position = event->u.media_player_position_changed.new_position; break;
    case libvlc_MediaPlayerBuffering: position = event->u.media_player_buffering.new_cache; break;
    case libvlc_MediaPlayerESAdded:
    case libvlc_MediaPlayerESDeleted:
        // Only audio track changes are acted on, and these events post nothing to the main thread.
        if (event->u.media_player_es_changed.i_type == libvlc_track_audio) {
            // The track list is read on the queue: no library calls from inside its own events.
            if (std::shared_ptr<PlayerCore> keep = core->weak_from_this().lock())
                enqueue([keep] { keep->refreshTracks(); });
        }
        return;
    default: break;
    }
    const int type = int(event->type);
    // Every other event goes to the main thread as plain values, so nothing refers to the event
    // structure after the callback returns.
    core->post([type, value, position](MediaPlayer *p) { p->libraryEvent(type, value, position); });
}

} // namespace

void PlayerCore::post(std::function<void(MediaPlayer *)> fn)
{
    // Holding receiverMutex keeps the destructor from clearing receiver between the check and the
    // invoke; the QPointer then drops the call if the MediaPlayer is gone by the time it runs.
    std::lock_guard lock(receiverMutex);
    if (!receiver)
        return;
    QPointer<MediaPlayer> target(receiver);
    QMetaObject::invokeMethod(
        receiver, [target, fn = std::move(fn)] { if (target) fn(target); }, Qt::QueuedConnection);
}

void PlayerCore::create()
{
    libvlc_instance_t *instance = sharedInstance();
    // Without a libVLC instance the main side still learns of the failure as an Error state, and
    // every later call sees a null mediaPlayer and does nothing.
    if (!instance) {
        post([](MediaPlayer *p) { p->libraryEvent(libvlc_MediaPlayerEncounteredError, 0, 0); });
        return;
    }
    mediaPlayer = vlc().libvlc_media_player_new(instance);
    if (!mediaPlayer)
        return;
    // The core's raw pointer is the opaque for every callback, so the core must outlive the
    // player; release() detaches the events and frees the player first.
    vlc().libvlc_video_set_callbacks(mediaPlayer, lockCallback, unlockCallback, displayCallback, this);
    vlc().libvlc_video_set_format_callbacks(mediaPlayer, formatCallback, cleanupCallback);
    libvlc_event_manager_t *events = vlc().libvlc_media_player_event_manager(mediaPlayer);
    for (libvlc_event_type_t type : kEvents)
        vlc().libvlc_event_attach(events, type, eventCallback, this);
}

void PlayerCore::setMedia(libvlc_media_t *m)
{
    // The new media is retained before the swap and the old one released after it, outside the
    // lock, so formatCallback never reads a released media.
    if (m)
        vlc().libvlc_media_retain(m);
    libvlc_media_t *old = nullptr;
    {
        std::lock_guard lock(mediaMutex);
        old = std::exchange(media, m);
    }
    if (old)
        vlc().libvlc_media_release(old);
}

void PlayerCore::release()
{
    // Cleared first, so a restart queued at the end of the media finds nothing to do.
    wantPlaying = false;
    if (mediaPlayer) {
        // The events are detached before stopping, so no event from the teardown reaches the core.
        libvlc_event_manager_t *events = vlc().libvlc_media_player_event_manager(mediaPlayer);
        for (libvlc_event_type_t type : kEvents)
            vlc().libvlc_event_detach(events, type, eventCallback, this);
        vlc().libvlc_media_player_stop(mediaPlayer);
        vlc().libvlc_media_player_release(mediaPlayer);
        mediaPlayer = nullptr;
    }
    setMedia(nullptr);
}

void PlayerCore::start()
{
    if (!mediaPlayer)
        return;
    wantPlaying = true;
    const libvlc_state_t state = vlc().libvlc_media_player_get_state(mediaPlayer);
    // An ended or failed player is stopped first, so that play starts it afresh.
    if (state == libvlc_Ended || state == libvlc_Error) {
        vlc().libvlc_media_player_stop(mediaPlayer);
    }
    // Resuming from pause keeps the round's counters; any other start begins a new round and notes
    // how many frames were delivered so far.
    if (state != libvlc_Paused) {
        playedSomething = false;
        framesAtStart = sink->framesDelivered();
    }
    vlc().libvlc_media_player_play(mediaPlayer);
}

void PlayerCore::restartAtEnd()
{
    // Stopped, paused or released meanwhile: the end stands.
    if (!mediaPlayer || !loop || !wantPlaying)
        return;
    // A round that saw neither a positive length nor a new frame ends the loop instead of
    // restarting an unplayable file forever; for example, framesAtStart is 120 and 120 frames are
    // still delivered at the end.
    if (!playedSomething && sink->framesDelivered() == framesAtStart) {
        wantPlaying = false;
        return;
    }
    vlc().libvlc_media_player_stop(mediaPlayer);
    start();
}

void PlayerCore::refreshTracks()
{
    if (!mediaPlayer)
        return;
    // The wanted track is applied first, so the current track reported below already reflects it.
    applyWantedAudioTrack();
    QList<int> ids;
    if (libvlc_track_description_t *list = vlc().libvlc_audio_get_track_description(mediaPlayer)) {
        for (libvlc_track_description_t *t = list; t; t = t->p_next) {
            // The entry with id -1 is libVLC's choice for turning audio off, not a track.
            if (t->i_id != -1)
                ids.append(t->i_id);
        }
        vlc().libvlc_track_description_list_release(list);
    }
    const int current = vlc().libvlc_audio_get_track(mediaPlayer);
    post([ids, current](MediaPlayer *p) { p->tracksChanged(ids, current); });
}

void PlayerCore::applyWantedAudioTrack()
{
    const int wanted = wantedAudioTrack.load();
    // INT_MIN means no track was ever chosen, so libVLC's own choice stands.
    if (!mediaPlayer || wanted == INT_MIN)
        return;
    if (vlc().libvlc_audio_get_track(mediaPlayer) != wanted)
        vlc().libvlc_audio_set_track(mediaPlayer, wanted);
}

// ---- quitting ----

namespace {

std::mutex livingMutex;
// The registry holds weak pointers, so it never keeps a player alive and only finds the ones still
// there.
std::vector<std::weak_ptr<PlayerCore>> living;

// libVLC loads plug-ins on its own threads while a player opens or plays. Should that happen while the
// process unloads its libraries, the loader runs the initialisers of libraries already finalised a
// second time (OpenMP's, loaded with the decoders, aborts on that); and a plug-in's own statics (the
// WebM demuxer's) are finalised while its thread still reads them. So when the application quits, and
// again when the process exits, every player still there is stopped and everything queued has run.
void stopEveryPlayer()
{
    // Strong references are taken and the list is emptied under the lock, so a second run, as at
    // exit after aboutToQuit, finds nothing left to release.
    std::vector<std::shared_ptr<PlayerCore>> cores;
    {
        std::lock_guard lock(livingMutex);
        for (const std::weak_ptr<PlayerCore> &w : living)
            if (std::shared_ptr<PlayerCore> core = w.lock())
                cores.push_back(std::move(core));
        living.clear();
    }
    for (std::shared_ptr<PlayerCore> &core : cores)
        enqueue([core = std::move(core)] { core->release(); });
    // libVLC's first start scans its plug-ins, which takes seconds on a busy machine without its cache.
    drainQueue(30000);
}

void keepLiving(const std::shared_ptr<PlayerCore> &core)
{
    // A function-local static registers the handlers once, when the first player is made.
    static const bool registered = [] {
        // At aboutToQuit when there is an event loop: a handler registered with exit() runs only after the
        // finalisers of the plug-ins libVLC loads from now on. Exit's handler is for a process without one.
        if (QCoreApplication *app = QCoreApplication::instance())
            QObject::connect(app, &QCoreApplication::aboutToQuit, [] { stopEveryPlayer(); });
        std::atexit(stopEveryPlayer);
        return true;
    }();
    Q_UNUSED(registered);
    std::lock_guard lock(livingMutex);
    // Expired entries are pruned each time a player is added, so the list grows only with living
    // players.
    std::erase_if(living, [](const std::weak_ptr<PlayerCore> &w) { return w.expired(); });
    living.push_back(core);
}

} // namespace

// ---- main-thread side ----

MediaPlayer::MediaPlayer(QObject *parent)
    : QObject(parent)
    , m_core(std::make_shared<PlayerCore>())
{
    // The receiver is set before create() is queued, so an error posted from create() reaches this
    // player, and create() runs ahead of every later call on the queue.
    m_core->receiver = this;
    keepLiving(m_core);
    enqueue([core = m_core] { core->create(); });
}

MediaPlayer::~MediaPlayer()
{
    {
        std::lock_guard lock(m_core->receiverMutex);
        // Cleared under the lock, so a post() on another thread either sees this player or sees
        // none.
        m_core->receiver = nullptr;
    }
    // The view is cleared only if it still shows this player's sink and not one that another
    // player has given it.
    if (m_drawable && m_drawable->frameSink() == m_core->sink)
        m_drawable->setFrameSink(nullptr);
    m_keepingAwake = false;
    m_state = MediaPlayerState::Stopped;
    updateKeepAwake();
    // Stopping joins the decoder threads: done on the queue, which also frees the core there.
    enqueue([core = std::move(m_core)] { core->release(); });
}

void MediaPlayer::setDrawable(VideoView *view)
{
    // The old view keeps its sink if another player has given it one since.
    if (m_drawable && m_drawable != view && m_drawable->frameSink() == m_core->sink)
        m_drawable->setFrameSink(nullptr);
    m_drawable = view;
    if (view) {
        // A new view takes the sink, along with the aspect and crop this player already holds.
        view->setFrameSink(m_core->sink);
        view->setAspectRatio(m_aspect);
        view->setCropGeometry(m_crop);
    }
}

void MediaPlayer::setRole(const QString &role)
{
    static const QHash<QString, libvlc_media_player_role> roles{
        {QStringLiteral("music"), libvlc_role_Music},   {QStringLiteral("video"), libvlc_role_Video},
        {QStringLiteral("game"), libvlc_role_Game},     {QStringLiteral("notification"), libvlc_role_Notification},
        {QStringLiteral("animation"), libvlc_role_Animation}, {QStringLiteral("production"), libvlc_role_Production},
    };
    // An unknown role becomes libvlc_role_None.
    const libvlc_media_player_role value = roles.value(role, libvlc_role_None);
    enqueue([core = m_core, value] {
        if (core->mediaPlayer)
            vlc().libvlc_media_player_set_role(core->mediaPlayer, unsigned(value));
    });
}

void MediaPlayer::setDeinterlaceFilter(const QString &mode)
{
    // An empty mode passes null, which libVLC takes as deinterlacing off.
    enqueue([core = m_core, mode = mode.toUtf8()] {
        if (core->mediaPlayer)
            vlc().libvlc_video_set_deinterlace(core->mediaPlayer, mode.isEmpty() ? nullptr : mode.constData());
    });
}

void MediaPlayer::setCurrentAudioTrackIndex(int id)
{
    m_audioTrack = id;
    // Kept in the core as well, so that refreshTracks() applies it again once the tracks appear.
    m_core->wantedAudioTrack = id;
    enqueue([core = m_core] { core->applyWantedAudioTrack(); });
}

void MediaPlayer::setVolume(int volume)
{
    // A volume of 150 becomes 100, and -5 becomes 0.
    m_volume = std::clamp(volume, 0, 100);
    enqueue([core = m_core, v = m_volume] {
        if (core->mediaPlayer)
            vlc().libvlc_audio_set_volume(core->mediaPlayer, v);
    });
}

bool MediaPlayer::willPlay() const
{
    return m_state == MediaPlayerState::Opening || m_state == MediaPlayerState::Buffering
        || m_state == MediaPlayerState::Playing;
}

void MediaPlayer::setPosition(float position)
{
    position = std::clamp(position, 0.0f, 1.0f);
    // Held at once for readers; libVLC's position events overwrite it later.
    m_position = position;
    enqueue([core = m_core, position] {
        if (core->mediaPlayer)
            vlc().libvlc_media_player_set_position(core->mediaPlayer, position);
    });
}

Time MediaPlayer::remainingTime() const
{
    if (!m_length.hasValue() || m_length.intValue() <= 0)
        return Time();
    // Never positive: 30 s played of 90 s gives -60 s, and a time past the length gives 0. An
    // unknown or zero length gives an empty Time.
    return Time(std::min<qint64>(0, m_time.intValue() - m_length.intValue()));
}

void MediaPlayer::setVideoAspectRatio(const QString &ratio)
{
    m_aspect = ratio;
    if (m_drawable)
        m_drawable->setAspectRatio(ratio);
}

void MediaPlayer::setVideoCropGeometry(const QString &ratio)
{
    m_crop = ratio;
    if (m_drawable)
        m_drawable->setCropGeometry(ratio);
}

void MediaPlayer::play()
{
    enqueue([core = m_core] { core->start(); });
}

void MediaPlayer::pause()
{
    enqueue([core = m_core] {
        // Cleared on the queue, in order with start(), so a restart queued at the end of the media
        // lets the pause stand.
        core->wantPlaying = false;
        if (core->mediaPlayer)
            vlc().libvlc_media_player_set_pause(core->mediaPlayer, 1);
    });
}

void MediaPlayer::stop()
{
    enqueue([core = m_core] {
        // Same reason as in pause(): a queued restart at the end of the media then does nothing.
        core->wantPlaying = false;
        if (core->mediaPlayer)
            vlc().libvlc_media_player_stop(core->mediaPlayer);
    });
}

quint64 MediaPlayer::framesDelivered() const
{
    return m_core->sink->framesDelivered();
}

void MediaPlayer::setState(MediaPlayerState state)
{
    if (state == m_state)
        return;
    m_state = state;
    updateKeepAwake();
    // The audio tracks are read again each time playback starts.
    if (state == MediaPlayerState::Playing)
        enqueue([core = m_core] { core->refreshTracks(); });
    if (m_delegate)
        m_delegate->mediaPlayerStateChanged(this);
    Q_EMIT stateChanged(state);
}

void MediaPlayer::libraryEvent(int type, qint64 value, float position)
{
    switch (type) {
    case libvlc_MediaPlayerOpening:
        setState(MediaPlayerState::Opening);
        break;
    case libvlc_MediaPlayerBuffering:
        // Progress of the cache arrives many times; only a start from rest is a change of state.
        if (m_state == MediaPlayerState::Opening || m_state == MediaPlayerState::Stopped)
            setState(MediaPlayerState::Buffering);
        break;
    case libvlc_MediaPlayerPlaying:
        setState(MediaPlayerState::Playing);
        break;
    case libvlc_MediaPlayerPaused:
        setState(MediaPlayerState::Paused);
        break;
    case libvlc_MediaPlayerStopped:
    // Reaching the end of the media shows as Stopped, the same as an explicit stop.
    case libvlc_MediaPlayerEndReached:
        setState(MediaPlayerState::Stopped);
        break;
    case libvlc_MediaPlayerEncounteredError:
        setState(MediaPlayerState::Error);
        break;
    case libvlc_MediaPlayerTimeChanged:
        m_time = Time(value);
        if (m_delegate)
            m_delegate->mediaPlayerTimeChanged(this);
        Q_EMIT timeChanged();
        break;
    case libvlc_MediaPlayerPositionChanged:
        // A position change updates the value without a signal; time changes carry the
        // notification.
        m_position = position;
        break;
    case libvlc_MediaPlayerLengthChanged:
        m_length = Time(value);
        break;
    default:
        break;
    }
}

void MediaPlayer::tracksChanged(const QList<int> &tracks, int current)
{
    m_audioTracks = tracks;
    // What the user chose stands while the library catches up with it.
    m_audioTrack = m_core->wantedAudioTrack == INT_MIN ? current : m_core->wantedAudioTrack.load();
}

void MediaPlayer::updateKeepAwake()
{
    const bool want = m_state == MediaPlayerState::Playing;
    if (want == m_keepingAwake)
        return;
    m_keepingAwake = want;
    // The desktop's screen saver is held off through its session-bus service, when there is a session bus.
    static uint cookie = 0;
    // Shared by every player: holders counts the players playing, and only the first to start and
    // the last to stop call the service. With two playing, holders is 2; when one stops it drops
    // to 1 and no call is made.
    static int holders = 0;
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS") || !QCoreApplication::instance())
        return;
    holders += want ? 1 : -1;
    if ((want && holders != 1) || (!want && holders != 0))
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    const QString service = QStringLiteral("org.freedesktop.ScreenSaver");
    const QString path = QStringLiteral("/org/freedesktop/ScreenSaver");
    if (want) {
        QDBusMessage call = QDBusMessage::createMethodCall(service, path, service, QStringLiteral("Inhibit"));
        call << QCoreApplication::applicationName() << QStringLiteral("Playing a video");
        auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), QCoreApplication::instance());
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [watcher] {
            QDBusPendingReply<uint> reply = *watcher;
            if (reply.isValid()) {
                // The answer may arrive after every player has stopped, when the UnInhibit branch
                // found no cookie, so the inhibition is lifted here at once.
                if (holders > 0)
                    cookie = reply.value();
                else
                    QDBusConnection::sessionBus().asyncCall(QDBusMessage::createMethodCall(
                        QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("/org/freedesktop/ScreenSaver"),
                        QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("UnInhibit"))
                                                              << reply.value());
            }
            watcher->deleteLater();
        });
    } else if (cookie) {
        QDBusMessage call = QDBusMessage::createMethodCall(service, path, service, QStringLiteral("UnInhibit"));
        // The cookie is cleared as it is sent, so a later stop sends nothing.
        call << std::exchange(cookie, 0u);
        bus.asyncCall(call);
    }
}

} // namespace player
