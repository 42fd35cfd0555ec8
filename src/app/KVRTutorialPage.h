#pragma once

#include <QImage>
#include <QString>

// One page of the tutorial: a title, a detail text and an optional picture.
class KVRTutorialPage
{
public:
    KVRTutorialPage() = default;
    KVRTutorialPage(const QString &title, const QString &detailText, const QImage &image)
        : m_title(title), m_detailText(detailText), m_image(image)
    {
    }

    QString title() const { return m_title; }
    void setTitle(const QString &title) { m_title = title; }
    QString detailText() const { return m_detailText; }
    void setDetailText(const QString &detailText) { m_detailText = detailText; }
    // Null when the page has no picture.
    QImage image() const { return m_image; }
    void setImage(const QImage &image) { m_image = image; }

private:
    QString m_title;
    QString m_detailText;
    QImage m_image;
};
