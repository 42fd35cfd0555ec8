#pragma once

#include "platform/player/frame_sink.h"

#include <QObject>
#include <atomic>
#include <climits>
#include <functional>
#include <memory>
#include <mutex>

struct libvlc_media_player_t;
struct libvlc_media_list_player_t;
struct libvlc_media_list_t;
struct libvlc_media_t;

namespace player {

class MediaPlayer;

// The library side of a media player. Shared by the main-thread object and the tasks on the player
// queue; its libVLC objects are made and released only on the queue.
struct PlayerCore : std::enable_shared_from_this<PlayerCore> {
    libvlc_media_player_t *mediaPlayer = nullptr;
    libvlc_media_list_player_t *listPlayer = nullptr;
    libvlc_media_list_t *list = nullptr;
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

    // Queue side.
    void create();
    void release();
    void refreshTracks();
    void applyWantedAudioTrack();
};

} // namespace player
