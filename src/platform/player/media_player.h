#pragma once

#include "platform/player/player_time.h"
#include "platform/player/video_view.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>
#include <optional>

namespace player {

class FrameSink;
class MediaPlayer;
struct PlayerCore;

// The library's stopped and end-of-stream both arrive as Stopped; Ended stays for callers that name it.
enum class MediaPlayerState { Stopped, Opening, Buffering, Ended, Error, Playing, Paused };
QString stateName(MediaPlayerState state);

class MediaPlayerDelegate
{
public:
    virtual ~MediaPlayerDelegate() = default;
    virtual void mediaPlayerStateChanged(MediaPlayer *) {}
    virtual void mediaPlayerTimeChanged(MediaPlayer *) {}
};

// One libVLC media player. Calls return at once: the library's work runs on the player queue and its
// events come back on the main thread, where this object keeps the last state, time, length, position
// and audio tracks. Pictures go to the drawable view through video callbacks (RV32). While it plays,
// the desktop's screen saver is held off.
class MediaPlayer : public QObject
{
    Q_OBJECT
public:
    explicit MediaPlayer(QObject *parent = nullptr);
    ~MediaPlayer() override;

    VideoView *drawable() const { return m_drawable; }
    void setDrawable(VideoView *view);
    MediaPlayerDelegate *delegate() const { return m_delegate; }
    void setDelegate(MediaPlayerDelegate *delegate) { m_delegate = delegate; }

    // The sound server's media role of the audio stream ("video", "animation", "music", …).
    void setRole(const QString &role);
    // Empty: deinterlacing off.
    void setDeinterlaceFilter(const QString &mode);

    // libVLC's audio track ids (from its track list); -1 means no audio track (silence).
    int currentAudioTrackIndex() const { return m_audioTrack; }
    void setCurrentAudioTrackIndex(int id);
    // The ids of the media's audio tracks, in the library's order ("Disable" left out).
    QList<int> audioTrackIndexes() const { return m_audioTracks; }

    // The stream's own volume, 0 to 100 (the desktop's system volume is not ours to set).
    int volume() const { return m_volume; }
    void setVolume(int volume);

    bool isPlaying() const { return m_state == MediaPlayerState::Playing; }
    MediaPlayerState state() const { return m_state; }
    bool willPlay() const;

    float position() const { return m_position; }
    void setPosition(float position);
    Time time() const { return m_time; }
    Time length() const { return m_length; }
    // The time left, negative; no value while the length is unknown.
    Time remainingTime() const;

    QString videoAspectRatio() const { return m_aspect; }
    void setVideoAspectRatio(const QString &ratio);
    QString videoCropGeometry() const { return m_crop; }
    void setVideoCropGeometry(const QString &ratio);

    void play();
    void pause();
    void stop();

    // Pictures decoded so far.
    quint64 framesDelivered() const;

    std::shared_ptr<PlayerCore> core() const { return m_core; }

    // From the player queue and libVLC's events, on the main thread.
    void libraryEvent(int type, qint64 value, float position);
    void tracksChanged(const QList<int> &tracks, int current);

Q_SIGNALS:
    void stateChanged(player::MediaPlayerState state);
    void timeChanged();

private:
    void setState(MediaPlayerState state);
    void updateKeepAwake();

    std::shared_ptr<PlayerCore> m_core;
    QPointer<VideoView> m_drawable;
    MediaPlayerDelegate *m_delegate = nullptr;
    MediaPlayerState m_state = MediaPlayerState::Stopped;
    Time m_time;
    Time m_length;
    float m_position = 0;
    int m_audioTrack = -1;
    int m_volume = 100;
    QList<int> m_audioTracks;
    QString m_aspect;
    QString m_crop;
    bool m_keepingAwake = false;
};

} // namespace player
