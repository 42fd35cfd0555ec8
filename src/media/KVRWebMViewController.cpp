/*
 * Shows one video full screen: it finds the video in the temporary folder's cache or downloads it
 * there, plays it on a loop, and offers play, seek, volume, sound, rotation, aspect-ratio and zoom
 * controls. viewDidLoad builds the video view, the two control bars and the player, then calls
 * downloadFile, which ends in playMediaAtPath. The player reports back through
 * mediaPlayerTimeChanged and mediaPlayerStateChanged. Closing runs dismissBeginMethods, the
 * dismissal, then dismissCompletionMethods, which stops the download and the player and drops the
 * file's in-use mark. A cached file is named by a hash of its address plus the size the download
 * ended with.
 */
#include "media/KVRWebMViewController.h"

#include "media/KVRWebMControls.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/file_in_use.h"
#include "platform/foundation/log.h"
#include "platform/foundation/paths.h"
#include "platform/net/resumable_download.h"
#include "platform/player/list_player.h"
#include "platform/player/video_view.h"
#include "platform/system/audio_session.h"
#include "platform/ui/alert_controller.h"
#include "platform/ui/animation.h"
#include "platform/ui/bar_button_item.h"
#include "platform/ui/gesture_recognizer.h"
#include "platform/ui/image.h"
#include "platform/ui/label.h"
#include "platform/ui/slider.h"
#include "platform/views/circular_progress_view.h"
#include "theme/KVRColours.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QNativeGestureEvent>
#include <QRegularExpression>
#include <QScreen>
#include <QVariantAnimation>
#include <QWheelEvent>
#include <cmath>

namespace {
constexpr double kTimeLabelWidth = 56;
}

using player::MediaPlayerState;

KVRWebMViewController::KVRWebMViewController(QObject *parent)
    : KVRInteractiveModalViewController(parent)
{
}

// The download is cancelled and the delegate cleared before the player is deleted, so neither
// reports to an object being destroyed.
KVRWebMViewController::~KVRWebMViewController()
{
    if (m_download)
        m_download->cancel();
    if (m_mediaPlayer)
        m_mediaPlayer->setDelegate(nullptr);
    delete m_listPlayer.data();
}

// ---- where videos are kept ----

QString KVRWebMViewController::cacheFileStem(const QUrl &url)
{
    // Never a name taken from the address: a hash of all of it.
    const QByteArray whole = url.toString(QUrl::FullyEncoded).toUtf8();
    // This is the first 32 hex digits of the SHA-256 of the fully encoded address. The same
    // address always gives the same stem, and the pattern in cachedFileForURL expects exactly
    // these 32 digits.
    return QString::fromLatin1(QCryptographicHash::hash(whole, QCryptographicHash::Sha256).toHex().left(32));
}

QString KVRWebMViewController::cacheFileExtension(const QUrl &url)
{
    // Only the path's last suffix is used, lowercased, and only when it has 1 to 8 letters or
    // digits. Anything else, such as no suffix at all, becomes webm, so the name stays a plain
    // file name.
    const QString suffix = QFileInfo(url.path()).suffix().toLower();
    static const QRegularExpression safe(QStringLiteral("^[a-z0-9]{1,8}\\z"));
    return safe.match(suffix).hasMatch() ? suffix : QStringLiteral("webm");
}

QString KVRWebMViewController::cachedFileForURL(const QUrl &url)
{
    const QDir dir(foundation::Paths::temporaryDirectory());
    const QString stem = cacheFileStem(url);
    const QString ext = cacheFileExtension(url);
    // Only stem-*.ext files of this address are looked at. A download still in progress is named
    // stem.ext without the dash and does not match.
    const QStringList names = dir.entryList({stem + QStringLiteral("-*.") + ext}, QDir::Files);
    // The size is at most 15 digits, so it always fits a qint64 when parsed.
    static const QRegularExpression sized(QStringLiteral("^[0-9a-f]{32}-(\\d{1,15})\\.[a-z0-9]+\\z"));
    for (const QString &name : names) {
        const auto m = sized.match(name);
        const QFileInfo info(dir.filePath(name));
        // The size the download ended with is in the name: a file that differs was damaged since.
        if (m.hasMatch() && info.size() > 0 && info.size() == m.captured(1).toLongLong())
            return info.filePath();
        // A file that fails the check is removed unless it is marked in use, such as by another
        // player screen still playing it. The loop then goes on to the next candidate.
        if (!foundation::FileInUse::isInUse(info.filePath()))
            QFile::remove(info.filePath());
    }
    // Empty means there is no intact copy, so downloadFile fetches the video again.
    return QString();
}

// ---- set-up ----

void KVRWebMViewController::viewDidLoad()
{
    // Set first, so the download's failure callback and Escape treat the screen as shown.
    m_isPresented = true;
    m_scale = 1;
    m_playbackControlsY = 13;
    m_playbackControlsSpacing = 100;
    m_buttonMargin = 30;
    // A double tap cycles through these in switchVideoDimensions. Index 0 is reached by clearing
    // ratio and crop, so the video keeps its own shape.
    m_aspectRatios = {QStringLiteral("DEFAULT"), QStringLiteral("FILL_TO_SCREEN"), QStringLiteral("4:3"),
                      QStringLiteral("16:9"),    QStringLiteral("16:10"),          QStringLiteral("2.21:1")};

    KVRColours::colouriseStatusBarWithColour(Qt::white);
    navigationItem()->setRightBarButtonItem(
        new ui::BarButtonItem(ui::BarButtonSystemItem::Done, [this](ui::BarButtonItem *) { dismissView(); }, this));

    ui::View *root = view();
    // Created before setupHUDView, which gives it to both bars as their blur source.
    m_movieView = new player::VideoView(root->bounds());
    m_movieView->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);

    setupHUDView();

    root->setBackgroundColor(Qt::black);
    // In this order both bars lie above the video.
    root->addSubview(m_movieView);
    root->addSubview(m_hudBottom);
    root->addSubview(m_hudTop);

    auto *doubleTap = new ui::TapGestureRecognizer([this](ui::GestureRecognizer *) { switchVideoDimensions(); });
    doubleTap->setNumberOfTapsRequired(2);
    m_movieView->addGestureRecognizer(doubleTap);
    auto *singleTap = new ui::TapGestureRecognizer([this](ui::GestureRecognizer *) { toggleHUD(); });
    // A single tap waits for the double tap to fail, so a double tap changes the aspect ratio
    // without also hiding the bars.
    singleTap->requireGestureRecognizerToFail(doubleTap);
    m_movieView->addGestureRecognizer(singleTap);
    // Pinch: a touchpad's zoom gesture, or Ctrl and the wheel. Escape is Done: the player takes the
    // keyboard while it is in front (viewForKeys), so the keys do not reach the screen under it.
    root->setFocusPolicy(Qt::StrongFocus);
    // Both filters lead to eventFilter: Escape is handled only for the root view, the Ctrl-wheel
    // and the pinch for either view.
    root->installEventFilter(this);
    m_movieView->installEventFilter(this);

    m_listPlayer = new player::ListPlayer(this);
    // The list player handles play, pause and looping; its media player handles position, tracks,
    // volume and picture.
    m_mediaPlayer = m_listPlayer->mediaPlayer();
    m_mediaPlayer->setDrawable(m_movieView);
    m_mediaPlayer->setDelegate(this);

    setImvc_PanningView(m_movieView);
    installDismissDrag();

    m_progressView = new views::CircularProgressView(QRectF(50, 50, 80, 80));
    m_progressView->setAutoresizingMask(ui::FlexibleLeftMargin | ui::FlexibleRightMargin | ui::FlexibleTopMargin
                                        | ui::FlexibleBottomMargin);
    m_movieView->addSubview(m_progressView);
    // The progress ring is centred on the video and stays centred through flexible margins on all
    // four sides.
    m_progressView->setCenter(m_movieView->bounds().center());
    m_progressView->setProgressTintColor(Qt::white);

    m_messageLabel = new ui::Label;
    m_messageLabel->setFrame(QRectF(20, root->bounds().height() / 2 - 40, root->bounds().width() - 40, 80));
    m_messageLabel->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleTopMargin | ui::FlexibleBottomMargin);
    m_messageLabel->setTextAlignment(ui::TextAlignment::Center);
    m_messageLabel->setNumberOfLines(0);
    m_messageLabel->setTextColor(Qt::white);
    m_messageLabel->setSystemFontSize(17);
    m_messageLabel->setHidden(true);
    m_movieView->addSubview(m_messageLabel);

    // The check comes after the progress view and label exist, because showMessage hides the one
    // and shows the other.
    if (m_webMURL.isEmpty() || !m_webMURL.isValid()) {
        // Opened without a video: say so; Done and the drag still close the screen.
        showMessage(foundation::tr(QStringLiteral("WEBM_NO_ADDRESS")));
        return;
    }
    downloadFile(m_webMURL);
}

void KVRWebMViewController::showMessage(const QString &text)
{
    if (m_progressView)
        m_progressView->setHidden(true);
    if (!m_messageLabel)
        return;
    m_messageLabel->setText(text);
    m_messageLabel->setHidden(false);
    // Raised so nothing else over the video covers the message.
    m_messageLabel->raise();
}

// ---- download and playback ----

void KVRWebMViewController::downloadFile(const QUrl &url)
{
    // A local file plays in place, with no cache lookup.
    if (url.isLocalFile()) {
        playMediaAtPath(url.toLocalFile());
        return;
    }
    const QString cached = cachedFileForURL(url);
    if (!cached.isEmpty()) {
        // The ring is set full, then playMediaAtPath hides it.
        m_progressView->setProgress(1, true);
        playMediaAtPath(cached);
        return;
    }
    const QString folder = foundation::Paths::temporaryDirectory();
    const QString stem = cacheFileStem(url);
    const QString ext = cacheFileExtension(url);
    // The download writes stem.ext; on success the file gets its final name with the size, so a
    // 1048576-byte file becomes stem-1048576.webm, the name cachedFileForURL checks.
    const QString target = QDir(folder).filePath(stem + QLatin1Char('.') + ext);

    auto *download = new net::ResumableDownload(url, target, this);
    m_download = download;
    download->setFinalPath([folder, stem, ext](qint64 size) {
        return QDir(folder).filePath(QStringLiteral("%1-%2.%3").arg(stem).arg(size).arg(ext));
    });
    // The callbacks hold weak pointers and do nothing once this screen or the download is gone.
    QPointer<KVRWebMViewController> self(this);
    QPointer<net::ResumableDownload> weakDownload(download);
    download->setSuccess([self, weakDownload](const QString &path) {
        foundation::log(QStringLiteral("File downloaded to: %1").arg(path));
        if (!self || !weakDownload || weakDownload->isCancelled()) {
            foundation::log(QStringLiteral("cancelled"));
            return;
        }
        self->playMediaAtPath(path);
    });
    download->setFailure([self, weakDownload](const QString &message) {
        // There is no alert after closing, because dismissCompletionMethods sets m_isPresented to
        // false.
        if (!self || !weakDownload || weakDownload->isCancelled() || !self->m_isPresented)
            return;
        self->showDownloadFailure(message);
    });
    download->setProgress([self, weakDownload](qint64, qint64 totalRead, qint64 totalExpected) {
        if (!self || !weakDownload || weakDownload->isCancelled() || !self->m_progressView)
            return;
        // Without a known total, the ring stays where it is; 300 of 1200 bytes shows 0.25.
        if (totalExpected > 0)
            self->m_progressView->setProgress(float(totalRead) / float(totalExpected), true);
    });
    download->start();
}

void KVRWebMViewController::showDownloadFailure(const QString &message)
{
    auto *alert = ui::AlertController::alertControllerWithTitle(foundation::tr(QStringLiteral("ERROR")), message,
                                                                ui::AlertControllerStyle::Alert);
    alert->addAction(foundation::tr(QStringLiteral("Okay")), ui::AlertActionStyle::Cancel);
    workingController()->presentViewController(alert, true);
}

void KVRWebMViewController::playMediaAtPath(const QString &path)
{
    if (!m_listPlayer)
        return;
    m_progressView->setHidden(true);
    // The file stays while it plays, whatever cache cleaning decides meanwhile.
    if (QFileInfo(path).absolutePath() == QFileInfo(foundation::Paths::temporaryDirectory()).absoluteFilePath())
        m_playingMark = std::make_unique<foundation::FileInUse>(path);
    // Repeating the current item loops the video until it is stopped.
    m_listPlayer->setRepeatMode(player::RepeatMode::RepeatCurrentItem);
    const player::Media media = player::Media::mediaWithPath(path);
    m_mediaPlayer->setDeinterlaceFilter(QString());
    m_listPlayer->setRootMedia(media);
    sys::AudioSession &session = sys::AudioSession::sharedInstance();
    session.setCategory(sys::AudioSession::CategoryAmbient);
    m_mediaPlayer->setRole(session.mediaRole());
    m_listPlayer->playMedia(m_listPlayer->rootMedia());
    // Track -1 selects no audio, so every video starts silent, matching the Mute.png picture set
    // in setupHUDView.
    m_mediaPlayer->setCurrentAudioTrackIndex(-1);
}

void KVRWebMViewController::mediaPlayerTimeChanged(player::MediaPlayer *p)
{
    // While the user drags the slider, the player's position does not pull it back.
    if (m_positionSlider && !m_positionSlider->isTracking())
        m_positionSlider->setValue(p->position(), false);
    if (m_currentTime)
        m_currentTime->setText(p->time().stringValue());
    if (m_remainingTime)
        m_remainingTime->setText(p->remainingTime().stringValue());
}

void KVRWebMViewController::mediaPlayerStateChanged(player::MediaPlayer *p)
{
    updatePlayButtonImage();
    // A saved track of 0 is read as none, that is -1.
    if (m_savedTrack == 0)
        m_savedTrack = -1;
    foundation::log(player::stateName(p->state()));
    // Whenever the player buffers, the saved track is set again, so the chosen sound or silence
    // holds.
    if (p->state() == MediaPlayerState::Buffering)
        p->setCurrentAudioTrackIndex(m_savedTrack);
    // An error, or an end before a single picture: the file is not a video libVLC can play (it may
    // still say Playing first). Looping it would only fail again.
    if (p->state() == MediaPlayerState::Error
        || (p->state() == MediaPlayerState::Stopped && p->framesDelivered() == 0 && !m_listPlayer->rootMedia().isNull())) {
        // Stopping keeps the repeat mode from restarting the same file, and the message takes the
        // video's place.
        m_listPlayer->stop();
        showMessage(foundation::tr(QStringLiteral("WEBM_CANNOT_PLAY")));
    }
}

// ---- closing ----

void KVRWebMViewController::dismissView()
{
    // Done and Escape together close this screen once, never the one under it as well.
    if (m_closing)
        return;
    m_closing = true;
    // Playback pauses before the dismissal; dismissCancelMethods resumes it if the dismissal is
    // called off.
    dismissBeginMethods();
    QPointer<KVRWebMViewController> self(this);
    // The completion runs once the dismissal ends, and the weak pointer skips it if the screen was
    // destroyed in between.
    workingController()->dismissViewController(true, [self] {
        if (self)
            self->dismissCompletionMethods();
    });
}

void KVRWebMViewController::dismissBeginMethods()
{
    // Remembered so that a cancelled dismissal resumes only a video that was playing.
    m_wasPlayingBeforeDismissal = m_mediaPlayer && m_mediaPlayer->isPlaying();
    if (m_wasPlayingBeforeDismissal)
        m_listPlayer->pause();
}

void KVRWebMViewController::dismissCancelMethods()
{
    if (m_wasPlayingBeforeDismissal && m_listPlayer)
        m_listPlayer->play();
}

void KVRWebMViewController::dismissCompletionMethods()
{
    // From here on, the download's failure callback shows no alert and Escape no longer dismisses.
    m_isPresented = false;
    if (m_download)
        m_download->cancel();
    if (m_listPlayer) {
        m_listPlayer->stop();
        // The delegate is cleared before the deletion, so no state or time report reaches the
        // closing screen.
        m_mediaPlayer->setDelegate(nullptr);
        delete m_listPlayer.data();   // released on the player queue
    }
    // The bars hold the video view through a QPointer, so once it is deleted they fall back to the
    // grey look.
    delete m_movieView.data();
    // Dropping the mark lets cache cleaning remove the file later; the mark was set only for files
    // in the temporary folder.
    m_playingMark.reset();
    // Puts the status bar back to the label text colour after the white set in viewDidLoad.
    KVRColours::colouriseStatusBarWithColour(KVRColours::labelTextColor());
}

QWidget *KVRWebMViewController::viewForKeys()
{
    // The root view takes the keys, which is where eventFilter looks for Escape.
    return view();
}

// ---- controls ----

void KVRWebMViewController::viewWillLayoutSubviews()
{
    layoutControls();
}

void KVRWebMViewController::layoutControls()
{
    // The bars span the screen whatever size the window has; the controls keep their places in them.
    if (!m_hudTop || !m_hudBottom)
        return;
    const double W = view()->bounds().width();
    const double H = view()->bounds().height();
    m_hudTop->setFrame(QRectF(0, 0, W, 50));
    m_hudBottom->setFrame(QRectF(0, H - 80, W, 80));
    // The desktop's 13-point text is wider than the phone's: the time labels get room for "-00:00".
    const double label = kTimeLabelWidth;
    // The time label starts 6 points right of the Done button, and never left of 67. Done at x 10
    // and 52 wide gives 68, and a wider title pushes the labels and slider right.
    const double labelX = std::max(67.0, m_doneButton->frame().right() + 6);
    m_currentTime->setFrame(QRectF(labelX, 22, label, 25));
    const double sliderX = labelX + label + 7;
    // The slider fills what the two labels and their gaps leave, and is at least 40 wide. With W
    // 800 and labelX 68, sliderX is 131 and the width is 800 - 131 - 56 - 14 = 599.
    m_positionSlider->setFrame(QRectF(sliderX, 22, std::max(40.0, W - sliderX - label - 14), 25));
    m_remainingTime->setFrame(QRectF(m_positionSlider->frame().right() + 7, 22, label, 25));
    m_volumeView->setFrame(QRectF(15, 45, W - 30, 30));
    // The play button is centred (18 wide), with rotate and mute m_playbackControlsSpacing to its
    // right and left.
    const double playX = W / 2 - 9;
    m_playButton->setFrame(QRectF(playX, 13, 18, 22));
    m_rotateButton->setFrame(QRectF(playX + m_playbackControlsSpacing, m_playbackControlsY, 22, 22));
    m_muteButton->setFrame(QRectF(playX - m_playbackControlsSpacing, m_playbackControlsY, 22, 22));
}

void KVRWebMViewController::setupHUDView()
{
    const double W = view()->bounds().width();
    const double H = view()->bounds().height();
    // 2020 is passed as the style argument, which this bar ignores.
    m_hudBottom = new KVRFallbackBlurView(QRectF(0, H - 80, W, 80), 2020);
    m_hudTop = new KVRFallbackBlurView(QRectF(0, 0, W, 50), 2020);
    // Both bars blur the same video view, so controlColour answers black for both.
    m_hudBottom->setBackdropSource(m_movieView);
    m_hudTop->setBackdropSource(m_movieView);

    // The player's own volume: the desktop has no system volume control to place here.
    m_volumeView = new ui::Slider;
    m_volumeView->setFrame(QRectF(15, 45, W - 30, 30));
    m_volumeView->setAutoresizingMask(ui::FlexibleWidth);
    m_volumeView->setTintColor(Qt::black);
    // Volume starts full, and each change maps the slider's 0 to 1 onto 0 to 100, rounded.
    m_volumeView->setValue(1);
    m_volumeView->addAction(ui::ControlEvent::ValueChanged, [this] {
        if (m_mediaPlayer)
            m_mediaPlayer->setVolume(int(std::lround(m_volumeView->value() * 100)));
    });

    m_doneButton = new KVRMarginalButton(ui::ButtonType::System);
    m_doneButton->setHitMargin(QSizeF(30, 30));
    m_doneButton->setFrame(QRectF(10, 12, 52, 34));
    m_doneButton->setTitle(QStringLiteral("Done"));
    m_doneButton->titleLabel()->setSystemFontSize(17);
    m_doneButton->setTintColor(Qt::black);
    m_doneButton->setTitleColor(Qt::black);
    // The button is sized again once the title is set, to fit it but never under 52 wide;
    // layoutControls then places the time label after its right edge.
    m_doneButton->setFrame(QRectF(10, 13, std::max(52.0, m_doneButton->sizeThatFits(QSizeF()).width()), 34));
    m_doneButton->addAction(ui::ControlEvent::TouchUpInside, [this] { dismissView(); });

    m_currentTime = new ui::Label;
    m_currentTime->setFrame(QRectF(67, 22, 45, 25));
    m_currentTime->setText(QStringLiteral("--"));
    m_currentTime->setSystemFontSize(13);
    m_currentTime->setAutoresizingMask(ui::FlexibleRightMargin);
    m_currentTime->setTextAlignment(ui::TextAlignment::Right);

    m_positionSlider = new ui::Slider;
    m_positionSlider->setFrame(QRectF(119, 22, W - 181, 25));
    // Each value change seeks at once through setCurrentTime, during the drag as well.
    m_positionSlider->addAction(ui::ControlEvent::ValueChanged, [this] { setCurrentTime(); });
    m_positionSlider->setTintColor(Qt::black);
    m_positionSlider->setAutoresizingMask(ui::FlexibleWidth);

    m_remainingTime = new ui::Label;
    m_remainingTime->setFrame(QRectF(119 + m_positionSlider->frame().width() + 7, 22, 45, 25));
    m_remainingTime->setText(QStringLiteral("--"));
    m_remainingTime->setSystemFontSize(13);
    m_remainingTime->setAutoresizingMask(ui::FlexibleLeftMargin);
    m_remainingTime->setTextAlignment(ui::TextAlignment::Left);

    ui::View *top = m_hudTop->contentView();
    top->addSubview(m_currentTime);
    top->addSubview(m_remainingTime);
    top->addSubview(m_doneButton);
    top->addSubview(m_positionSlider);

    const unsigned sideMargins = ui::FlexibleLeftMargin | ui::FlexibleRightMargin;
    m_playButton = new KVRMarginalButton(ui::ButtonType::System);
    m_playButton->setHitMargin(QSizeF(m_buttonMargin, m_buttonMargin));
    m_playButton->setFrame(QRectF(view()->bounds().center().x() - 9, 13, 18, 22));
    m_playButton->setTintColor(Qt::black);
    m_playButton->addAction(ui::ControlEvent::TouchUpInside, [this] { togglePlayPause(); });
    m_playButton->setAutoresizingMask(sideMargins);
    updatePlayButtonImage();

    m_rotateButton = new KVRMarginalButton(ui::ButtonType::System);
    m_rotateButton->setHitMargin(QSizeF(m_buttonMargin, m_buttonMargin));
    m_rotateButton->setFrame(
        QRectF(m_playButton->frame().x() + m_playbackControlsSpacing, m_playbackControlsY, 22, 22));
    m_rotateButton->setTintColor(Qt::black);
    m_rotateButton->addAction(ui::ControlEvent::TouchUpInside, [this] { rotateVideoView(m_rotateButton); });
    m_rotateButton->setAutoresizingMask(sideMargins);
    m_rotateButton->setImage(ui::imageNamed(QStringLiteral("Rotate.png")));
    m_rotateButton->setToolTip(foundation::tr(QStringLiteral("ROTATE_VIDEO")));

    m_muteButton = new KVRMarginalButton(ui::ButtonType::System);
    m_muteButton->setHitMargin(QSizeF(m_buttonMargin, m_buttonMargin));
    m_muteButton->setFrame(
        QRectF(m_playButton->frame().x() - m_playbackControlsSpacing, m_playbackControlsY, 22, 22));
    // controlColour is black here because the backdrop was set above; toggleMute reads it again.
    m_muteButton->setTintColor(m_hudBottom->controlColour());
    m_muteButton->addAction(ui::ControlEvent::TouchUpInside, [this] { toggleMute(); });
    m_muteButton->setAutoresizingMask(sideMargins);
    m_muteImageName = QStringLiteral("Mute.png");
    m_muteButton->setImage(ui::imageNamed(m_muteImageName));
    updateMuteButtonToolTip();

    ui::View *bottom = m_hudBottom->contentView();
    bottom->addSubview(m_playButton);
    bottom->addSubview(m_rotateButton);
    bottom->addSubview(m_muteButton);
    bottom->addSubview(m_volumeView);

    // toggleHUD flips m_hudShowing and fades both bars to match it.
    toggleHUD();

    m_hudTop->setAutoresizingMask(ui::FlexibleLeftMargin | ui::FlexibleWidth | ui::FlexibleRightMargin
                                  | ui::FlexibleBottomMargin);
    m_hudBottom->setAutoresizingMask(ui::FlexibleLeftMargin | ui::FlexibleWidth | ui::FlexibleRightMargin
                                     | ui::FlexibleTopMargin);
}

void KVRWebMViewController::toggleHUD()
{
    // The status bar has no counterpart on the desktop; the bars are what the user sees change.
    const double alpha = m_hudShowing ? 0 : 1;
    // The flag flips at once while the fade takes 0.2 seconds, so a second tap mid-fade starts the
    // reverse fade.
    ui::animate(0.2, [this, alpha] {
        if (m_hudTop)
            m_hudTop->setAlpha(alpha);
        if (m_hudBottom)
            m_hudBottom->setAlpha(alpha);
    });
    m_hudShowing = !m_hudShowing;
}

void KVRWebMViewController::updatePlayButtonImage()
{
    if (!m_playButton)
        return;
    m_playImageName = m_mediaPlayer && m_mediaPlayer->isPlaying() ? QStringLiteral("Pause.png") : QStringLiteral("Play.png");
    m_playButton->setImage(ui::imageNamed(m_playImageName));
    // The tooltip names what a press does: pause while playing, play otherwise.
    m_playButton->setToolTip(foundation::tr(m_playImageName == QLatin1String("Pause.png") ? QStringLiteral("PAUSE")
                                                                                          : QStringLiteral("PLAY")));
}

void KVRWebMViewController::updateMuteButtonToolTip()
{
    // The picture shows the sound as it is; the tooltip says what a press does.
    m_muteButton->setToolTip(foundation::tr(m_muteImageName == QLatin1String("Mute.png") ? QStringLiteral("UNMUTE")
                                                                                        : QStringLiteral("MUTE")));
}

void KVRWebMViewController::togglePlayPause()
{
    if (!m_mediaPlayer)
        return;
    // After the end, the position returns to the start before play.
    if (m_mediaPlayer->state() == MediaPlayerState::Ended)
        m_mediaPlayer->setPosition(0);
    if (m_mediaPlayer->isPlaying())
        m_listPlayer->pause();
    else
        m_listPlayer->play();
    // Set at once; mediaPlayerStateChanged sets it again when the new state arrives.
    updatePlayButtonImage();
}

int KVRWebMViewController::isMuted() const
{
    // Answers the current audio track id, -1 when silent or when there is no player.
    return m_mediaPlayer ? m_mediaPlayer->currentAudioTrackIndex() : -1;
}

int KVRWebMViewController::inverseMute() const
{
    // A track that is playing gives -1, silence; silence gives a track, sound on.
    if (isMuted() != -1 || !m_mediaPlayer)
        return -1;
    // Sound on means the media's first audio track, by the id libVLC gave it; none keeps the silence.
    const QList<int> tracks = m_mediaPlayer->audioTrackIndexes();
    return tracks.isEmpty() ? -1 : tracks.first();
}

void KVRWebMViewController::toggleMute()
{
    if (!m_mediaPlayer)
        return;
    m_mediaPlayer->setCurrentAudioTrackIndex(inverseMute());
    // Read back from the player, so a video without audio tracks stays at -1 and the button keeps
    // Mute.png.
    m_savedTrack = m_mediaPlayer->currentAudioTrackIndex();
    const bool silent = m_savedTrack == -1;
    m_muteImageName = silent ? QStringLiteral("Mute.png") : QStringLiteral("Volume.png");
    m_muteButton->setImage(ui::imageNamed(m_muteImageName));
    updateMuteButtonToolTip();
    // The picture tells sound on from off; the colour stays one that reads on the bar (white on the
    // light bar all but vanished).
    m_muteButton->setTintColor(m_hudBottom ? m_hudBottom->controlColour() : QColor(Qt::black));
}

void KVRWebMViewController::setCurrentTime()
{
    if (m_mediaPlayer && m_positionSlider)
        m_mediaPlayer->setPosition(m_positionSlider->value());
}

void KVRWebMViewController::applyTransform(const QTransform &transform)
{
    if (m_movieView)
        m_movieView->setVideoTransform(transform);
}

void KVRWebMViewController::rotateVideoView(KVRMarginalButton *button)
{
    if (!m_movieView || (button && !button->isEnabled()))
        return;
    // The button stays disabled until the turn ends, so taps cannot start overlapping turns.
    if (button)
        button->setEnabled(false);
    const QTransform from = m_movieView->videoTransform();
    // A quarter turn is added on top of the present transform, and from is kept so every animation
    // frame starts from the same base.
    const QTransform to = QTransform().rotate(90) * from;
    QPointer<KVRMarginalButton> weakButton(button);
    auto finish = [this, to, weakButton] {
        applyTransform(to);
        if (weakButton)
            weakButton->setEnabled(true);
    };
    if (!ui::areAnimationsEnabled()) {
        // Without animations, the final transform is set at once.
        finish();
        return;
    }
    auto *animation = new QVariantAnimation(this);
    animation->setDuration(200);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    animation->setEasingCurve(QEasingCurve::Linear);
    connect(animation, &QVariantAnimation::valueChanged, this, [this, from](const QVariant &v) {
        // Halfway through, v is 0.5 and the picture is turned 45 degrees over from.
        applyTransform(QTransform().rotate(90 * v.toDouble()) * from);
    });
    // finish sets exactly the end transform and enables the button again if it still exists.
    connect(animation, &QVariantAnimation::finished, this, finish);
    m_rotation = animation;
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void KVRWebMViewController::switchVideoDimensions()
{
    if (!m_mediaPlayer)
        return;
    // Past the last mode, ratio and crop are cleared and the index returns to 0. With 6 modes,
    // five taps step through indices 1 to 5 and the sixth resets.
    if (m_currentAspectRatioMask + 1 > int(m_aspectRatios.size()) - 1) {
        m_mediaPlayer->setVideoAspectRatio(QString());
        m_mediaPlayer->setVideoCropGeometry(QString());
        m_currentAspectRatioMask = 0;
        foundation::log(QStringLiteral("crop disabled"));
        return;
    }
    ++m_currentAspectRatioMask;
    const QString mode = m_aspectRatios.at(m_currentAspectRatioMask);
    if (mode == QLatin1String("FILL_TO_SCREEN")) {
        // Uses m_screenSize when it is set, else the primary screen's size.
        QSizeF screen = m_screenSize;
        if (screen.isEmpty()) {
            if (QScreen *s = QGuiApplication::primaryScreen())
                screen = s->size();
        }
        const float ratio = screen.height() > 0 ? float(screen.width() / screen.height()) : 0.0f;
        // The comparisons are exact float comparisons: only a width-to-height ratio equal to one
        // of these four fractions picks a crop, and any other screen only logs.
        if (ratio == 320.0f / 568.0f)
            m_mediaPlayer->setVideoCropGeometry(QStringLiteral("16:9"));
        else if (ratio == 320.0f / 480.0f)
            m_mediaPlayer->setVideoCropGeometry(QStringLiteral("16:10"));
        else if (ratio == 768.0f / 1024.0f)
            m_mediaPlayer->setVideoCropGeometry(QStringLiteral("4:3"));
        else if (ratio == 414.0f / 736.0f)
            m_mediaPlayer->setVideoCropGeometry(QStringLiteral("16:9"));
        else
            foundation::log(QStringLiteral("unknown screen format %1, can't crop").arg(double(ratio), 0, 'f', 6));
    } else {
        m_mediaPlayer->setVideoCropGeometry(QString());
        // The crop is cleared first, so only the named ratio shapes the picture.
        m_mediaPlayer->setVideoAspectRatio(mode);
        foundation::log(QStringLiteral("crop switched to %1").arg(mode));
    }
}

void KVRWebMViewController::scale(double gestureScale, bool began, bool ended)
{
    // Zoom works only while playing; a gesture over a paused or loading video does nothing.
    if (!m_mediaPlayer || !m_mediaPlayer->isPlaying() || !m_movieView)
        return;
    foundation::log(QStringLiteral("Scale: %1").arg(gestureScale, 0, 'f', 6));
    // m_lastScale holds the zoom already applied during this gesture; at its start that is the
    // settled m_scale.
    if (began)
        m_lastScale = m_scale;
    // The total zoom stays within 0.5 to 3, and only the step from the last applied zoom is
    // multiplied in. With m_scale 2 and gesture 1.2, total is 2.4 and step 1.2; a further gesture
    // of 1.8 caps at 3, a step of 1.25.
    const double total = std::max(0.5, std::min(3.0, gestureScale * m_scale));
    const double step = total / m_lastScale;
    applyTransform(QTransform::fromScale(step, step) * m_movieView->videoTransform());
    m_lastScale = total;
    // Only the gesture's end stores the new settled zoom.
    if (ended) {
        m_scale = total;
        foundation::log(QStringLiteral("Final scale: %1").arg(m_scale, 0, 'f', 6));
    }
}

bool KVRWebMViewController::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress && watched == view()) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier) {
            // Escape is swallowed whether or not the screen is still presented.
            if (m_isPresented)
                dismissView();
            return true;
        }
    }
    if (event->type() == QEvent::Wheel) {
        auto *wheel = static_cast<QWheelEvent *>(event);
        if (wheel->modifiers() & Qt::ControlModifier) {
            // One wheel step is one short pinch: 10 % larger or smaller.
            const double steps = wheel->angleDelta().y() / 120.0;
            // Each wheel event is a whole gesture, begun and ended: one step up zooms by 1.1, one
            // step down by 1/1.1.
            if (steps != 0)
                scale(std::pow(1.1, steps), true, true);
            return true;
        }
    } else if (event->type() == QEvent::NativeGesture) {
        auto *gesture = static_cast<QNativeGestureEvent *>(event);
        // Being static, this one running product is shared by every player screen; each Begin
        // resets it to 1.
        static double pinch = 1;
        switch (gesture->gestureType()) {
        case Qt::BeginNativeGesture:
            pinch = 1;
            m_pinching = true;
            scale(pinch, true, false);
            return true;
        case Qt::ZoomNativeGesture:
            // Each zoom event's value multiplies into the product, so it holds the zoom since the
            // gesture began. Without a Begin, the first zoom event starts the gesture.
            pinch *= 1 + gesture->value();
            scale(pinch, !m_pinching, false);
            m_pinching = true;
            return true;
        case Qt::EndNativeGesture:
            scale(pinch, false, true);
            m_pinching = false;
            return true;
        default:
            break;
        }
    }
    // Other events go to the base class's filter.
    return KVRInteractiveModalViewController::eventFilter(watched, event);
}
