#pragma once

#include "platform/player/frame_sink.h"

#include <QObject>
#include <atomic>
#include <climits>
#include <functional>
#include <memory>
#include <mutex>

struct libvlc_media_player_t;
struct libvlc_media_t;

namespace player {

class MediaPlayer;

// The library side of a media player. Shared by the main-thread object and the tasks on the player
// queue; its libVLC objects are made and released only on the queue.
struct PlayerCore : std::enable_shared_from_this<PlayerCore> {
    libvlc_media_player_t *mediaPlayer = nullptr;
    std::shared_ptr<FrameSink> sink = std::make_shared<FrameSink>();
    // The audio track the user chose; kept through every restart of the media (INT_MIN: none chosen).
    std::atomic<int> wantedAudioTrack{INT_MIN};

    // The media being played, retained; read by the format callback for the picture's visible size.
    std::mutex mediaMutex;
    struct libvlc_media_t *media = nullptr;
    void setMedia(struct libvlc_media_t *m);

    // Where events go; cleared (under the lock) when the main-thread object goes.
    std::mutex receiverMutex;
    MediaPlayer *receiver = nullptr;

    // Runs `fn` on the main thread with the receiver, if it still exists then.
    void post(std::function<void(MediaPlayer *)> fn);

    // Looping is ours, not libVLC's list player: its own thread restarts the item at the end while a
    // stop from any other thread detaches the same end-of-stream listener, and libVLC aborts the process
    // when a listener it is asked to detach is already gone. Restarting on the queue keeps every call to
    // the player in one order.
    std::atomic<bool> loop{false};
    // Queue side: the user asked for playback (play, not stop or pause) since the last start.
    bool wantPlaying = false;
    // Something of the current run was played (a picture, or a stream with a length): only then is a
    // restart at the end worth it; an unplayable file would otherwise be reopened forever.
    std::atomic<bool> playedSomething{false};
    quint64 framesAtStart = 0;

    // Queue side.
    void create();
    void release();
    // Plays the current media from its start (a player at its end must be stopped before it plays).
    void start();
    void restartAtEnd();
    void refreshTracks();
    void applyWantedAudioTrack();
};

} // namespace player
