#pragma once

#include "common/KVRInteractiveModalViewController.h"
#include "media/KVRWebMControls.h"
#include "platform/net/resumable_download.h"
#include "platform/player/list_player.h"
#include "platform/player/media_player.h"
#include "platform/player/video_view.h"
#include "platform/ui/label.h"
#include "platform/ui/slider.h"
#include "platform/views/circular_progress_view.h"

#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <memory>

namespace foundation {
class FileInUse;
}
class QVariantAnimation;

// The WebM player: downloads one video into the app's temporary folder (once: a later opening plays the
// file kept there) or plays a local file, and plays it in a loop, silent until the user turns the sound
// on, under two bars of controls. Slides up when presented and closes by Done or a drag down.
class KVRWebMViewController : public KVRInteractiveModalViewController, public player::MediaPlayerDelegate
{
    Q_OBJECT
public:
    explicit KVRWebMViewController(QObject *parent = nullptr);
    ~KVRWebMViewController() override;

    QUrl webMURL() const { return m_webMURL; }
    void setWebMURL(const QUrl &url) { m_webMURL = url; }

    // Where the video of `url` is kept: "<hash of the whole address>-<size>.<ext>" in the temporary folder.
    static QString cacheFileStem(const QUrl &url);
    static QString cacheFileExtension(const QUrl &url);
    // The kept, complete file for `url`, or empty.
    static QString cachedFileForURL(const QUrl &url);

    void downloadFile(const QUrl &url);
    void playMediaAtPath(const QString &path);
    void dismissView();

    bool isPresented() const { return m_isPresented; }
    void setIsPresented(bool presented) { m_isPresented = presented; }

    player::VideoView *movieView() const { return m_movieView; }
    views::CircularProgressView *progressView() const { return m_progressView; }
    player::ListPlayer *listPlayer() const { return m_listPlayer; }
    player::MediaPlayer *mediaPlayer() const { return m_mediaPlayer; }
    net::ResumableDownload *download() const { return m_download; }
    // The line shown over the video when there is nothing to play (no address, unplayable file).
    ui::Label *messageLabel() const { return m_messageLabel; }

    // Controls.
    void setupHUDView();
    void togglePlayPause();
    void toggleMute();
    void rotateVideoView(KVRMarginalButton *button);
    void setCurrentTime();
    void toggleHUD();
    void switchVideoDimensions();
    void scale(double gestureScale, bool began, bool ended);
    void updatePlayButtonImage();
    void updateMuteButtonToolTip();
    int isMuted() const;
    int inverseMute() const;

    KVRFallbackBlurView *hudTop() const { return m_hudTop; }
    KVRFallbackBlurView *hudBottom() const { return m_hudBottom; }
    bool hudShowing() const { return m_hudShowing; }
    KVRMarginalButton *doneButton() const { return m_doneButton; }
    KVRMarginalButton *playButton() const { return m_playButton; }
    KVRMarginalButton *rotateButton() const { return m_rotateButton; }
    KVRMarginalButton *muteButton() const { return m_muteButton; }
    ui::Label *currentTime() const { return m_currentTime; }
    ui::Label *remainingTime() const { return m_remainingTime; }
    ui::Slider *positionSlider() const { return m_positionSlider; }
    ui::Slider *volumeView() const { return m_volumeView; }
    QStringList aspectRatios() const { return m_aspectRatios; }
    int currentAspectRatioMask() const { return m_currentAspectRatioMask; }
    double zoomScale() const { return m_scale; }
    int savedTrack() const { return m_savedTrack; }
    QString playButtonImageName() const { return m_playImageName; }
    QString muteButtonImageName() const { return m_muteImageName; }

    // The size of the screen "FILL_TO_SCREEN" crops to (the main screen's by default).
    void setScreenSizeForCrop(const QSizeF &size) { m_screenSize = size; }

    void mediaPlayerStateChanged(player::MediaPlayer *player) override;
    void mediaPlayerTimeChanged(player::MediaPlayer *player) override;
    // The player's own view takes the keys (Escape, Space, the arrows), not the video's surface.
    QWidget *viewForKeys() override;

protected:
    void viewDidLoad() override;
    void viewWillLayoutSubviews() override;
    void dismissBeginMethods() override;
    void dismissCancelMethods() override;
    void dismissCompletionMethods() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void showMessage(const QString &text);
    void layoutControls();
    void showDownloadFailure(const QString &message);
    void applyTransform(const QTransform &transform);

    QUrl m_webMURL;
    QPointer<net::ResumableDownload> m_download;
    QPointer<player::ListPlayer> m_listPlayer;
    QPointer<player::MediaPlayer> m_mediaPlayer;
    QPointer<player::VideoView> m_movieView;
    QPointer<views::CircularProgressView> m_progressView;
    QPointer<ui::Label> m_messageLabel;
    std::unique_ptr<foundation::FileInUse> m_playingMark;
    int m_savedTrack = 0;
    bool m_wasPlayingBeforeDismissal = false;
    bool m_isPresented = false;
    bool m_closing = false;

    QPointer<KVRFallbackBlurView> m_hudTop, m_hudBottom;
    bool m_hudShowing = false;
    QPointer<KVRMarginalButton> m_doneButton, m_playButton, m_rotateButton, m_muteButton;
    QPointer<ui::Label> m_currentTime, m_remainingTime;
    QPointer<ui::Slider> m_positionSlider, m_volumeView;
    QStringList m_aspectRatios;
    int m_currentAspectRatioMask = 0;
    double m_scale = 1;
    double m_lastScale = 1;
    double m_playbackControlsY = 13;
    double m_playbackControlsSpacing = 100;
    double m_buttonMargin = 30;
    QString m_playImageName, m_muteImageName;
    QSizeF m_screenSize;
    QPointer<QVariantAnimation> m_rotation;
    bool m_pinching = false;
};
