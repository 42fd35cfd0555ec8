#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

namespace text {

// One node an XPath query found: its attributes and its text content (for a text node, the text itself).
struct HtmlElement {
    QHash<QString, QString> attributes;
    QString textContent;

    QString attribute(const QString &name) const { return attributes.value(name); }
};

// An HTML page parsed as a browser would (malformed markup recovered, nothing loaded), searched by
// XPath 1.0. Safe to use on any thread; each object on one thread at a time.
class HtmlDocument
{
public:
    // Parses UTF-8 (or what the page's own meta tag says) bytes; an empty or unparsable page gives a
    // document whose searches find nothing.
    explicit HtmlDocument(const QByteArray &html);
    ~HtmlDocument();
    HtmlDocument(const HtmlDocument &) = delete;
    HtmlDocument &operator=(const HtmlDocument &) = delete;

    bool isValid() const { return m_doc != nullptr; }
    // The nodes the query selects, in document order; none for an invalid query.
    QList<HtmlElement> search(const QString &xpath) const;

private:
    void *m_doc = nullptr;   // xmlDocPtr
};

} // namespace text
