#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

// One entry of the download queue: where a file comes from and where it goes.
class Download : public QObject
{
    Q_OBJECT

public:
    Download(const QString &filename, const QUrl &url, QObject *parent = nullptr)
        : QObject(parent), m_filename(filename), m_url(url)
    {
    }

    QString filename() const { return m_filename; }
    QUrl url() const { return m_url; }
    bool saveToCameraRoll() const { return m_saveToCameraRoll; }
    void setSaveToCameraRoll(bool save) { m_saveToCameraRoll = save; }

private:
    QString m_filename;
    QUrl m_url;
    bool m_saveToCameraRoll = false;
};
