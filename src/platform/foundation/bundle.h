#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QVariant>
#include <QVariantMap>

namespace foundation {

// The application bundle: the files of resources/ compiled in as Qt resources under ":/bundle/".
class Bundle
{
public:
    static const Bundle &main();

    // ":/bundle/..." path of the resource with base name `name` and extension `type`, found anywhere
    // below the bundle root; with an empty type, `name` is the whole file name. Empty when absent.
    QString pathForResource(const QString &name, const QString &type = {}) const;
    // Contents of that resource; empty when absent.
    QByteArray dataForResource(const QString &name, const QString &type = {}) const;
    // Contents read as UTF-8; a null QString when absent.
    QString stringForResource(const QString &name, const QString &type = {}) const;

    // The text of `key` in the string table (Localizable.strings); the key itself when the table has none.
    QString localizedString(const QString &key) const;

    // A value of Info.plist; invalid when absent.
    QVariant infoValue(const QString &key) const;
    QString shortVersionString() const;

    // Parses the text of a string table ("KEY" = "text"; lines, /* */ and // comments, \" \\ \n \t
    // \r \Uxxxx escapes). Malformed entries are skipped, the rest still read.
    static QHash<QString, QString> parseStringsTable(const QString &text);

private:
    Bundle();

    QHash<QString, QString> m_files; // file name -> resource path
    QHash<QString, QString> m_strings;
    QVariantMap m_info;
};

// Short form of Bundle::main().localizedString(key), for user-visible texts looked up by upper-case key.
QString tr(const QString &key);

} // namespace foundation
