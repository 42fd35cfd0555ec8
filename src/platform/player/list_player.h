#pragma once

#include <QObject>
#include <QString>

namespace player {

class MediaPlayer;

// A media: here always a local file.
class Media
{
public:
    Media() = default;
    static Media mediaWithPath(const QString &path) { Media m; m.m_path = path; return m; }
    QString path() const { return m_path; }
    bool isNull() const { return m_path.isEmpty(); }
    bool operator==(const Media &) const = default;

private:
    QString m_path;
};

enum class RepeatMode { DoNotRepeat, RepeatCurrentItem, RepeatAllItems };

// A player of one item (the root media) that can repeat it, with a media player of its own. Like the
// media player, its calls return at once and run in order on the player queue, repeats included.
class ListPlayer : public QObject
{
    Q_OBJECT
public:
    explicit ListPlayer(QObject *parent = nullptr);
    ~ListPlayer() override;

    MediaPlayer *mediaPlayer() const { return m_mediaPlayer; }

    RepeatMode repeatMode() const { return m_repeat; }
    void setRepeatMode(RepeatMode mode);

    Media rootMedia() const { return m_root; }
    void setRootMedia(const Media &media);

    // Makes `media` the one item and plays it.
    void playMedia(const Media &media);
    void play();
    void pause();
    void stop();

private:
    MediaPlayer *m_mediaPlayer;
    RepeatMode m_repeat = RepeatMode::DoNotRepeat;
    Media m_root;
};

} // namespace player
