/*
 * Indexes the application's resources under ":/bundle" by file name and serves their paths, bytes
 * and text, along with a localised strings table and an Info.plist dictionary. The constructor
 * walks the resource tree first and then loads Localizable.strings and Info.plist through the same
 * lookups, so both depend on the file index being complete. parseStringsTable reads entries of the
 * form "key" = "value"; with the help of readQuoted and skipSpaceAndComments. main() provides the
 * one shared instance that tr() reads from.
 */
#include "bundle.h"

#include "plist.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

namespace foundation {

namespace {

const QString kRoot = QStringLiteral(":/bundle");

// Reads one quoted string starting after its opening quote; advances `pos` past the closing quote.
bool readQuoted(const QString &text, qsizetype &pos, QString &out)
{
    out.clear();
    while (pos < text.size()) {
        // pos always points just past the character read, so on success it rests after the closing
        // quote.
        const QChar c = text.at(pos++);
        if (c == QLatin1Char('"'))
            return true;
        if (c != QLatin1Char('\\')) {
            out.append(c);
            continue;
        }
        if (pos >= text.size())
            return false;
        const QChar e = text.at(pos++);
        switch (e.unicode()) {
        case 'n': out.append(QLatin1Char('\n')); break;
        case 't': out.append(QLatin1Char('\t')); break;
        case 'r': out.append(QLatin1Char('\r')); break;
        case 'U':
        case 'u': {
            bool ok = false;
            const uint code = text.mid(pos, 4).toUInt(&ok, 16);
            if (!ok)
                return false;
            out.append(QChar(static_cast<char16_t>(code)));
            pos += 4;
            break;
        }
        default: out.append(e); break; // \" \\ and anything else stand for themselves
        }
    }
    return false;
}

void skipSpaceAndComments(const QString &text, qsizetype &pos)
{
    while (pos < text.size()) {
        if (text.at(pos).isSpace()) {
            ++pos;
        } else if (text.mid(pos, 2) == QLatin1String("/*")) {
            const qsizetype end = text.indexOf(QLatin1String("*/"), pos + 2);
            // An unterminated block comment runs to the end of the text.
            pos = end < 0 ? text.size() : end + 2;
        } else if (text.mid(pos, 2) == QLatin1String("//")) {
            const qsizetype end = text.indexOf(QLatin1Char('\n'), pos);
            pos = end < 0 ? text.size() : end + 1;
        } else {
            return;
        }
    }
}

} // namespace

QHash<QString, QString> Bundle::parseStringsTable(const QString &text)
{
    QHash<QString, QString> table;
    qsizetype pos = 0;
    while (true) {
        skipSpaceAndComments(text, pos);
        if (pos >= text.size())
            break;
        const qsizetype entryStart = pos;
        QString key;
        QString value;
        // Each step runs only if the one before it succeeded; spaces and comments may separate the
        // key, the '=', the value and the ';'.
        bool ok = text.at(pos) == QLatin1Char('"');
        if (ok) {
            ++pos;
            ok = readQuoted(text, pos, key);
        }
        if (ok) {
            skipSpaceAndComments(text, pos);
            ok = pos < text.size() && text.at(pos) == QLatin1Char('=');
            ++pos;
        }
        if (ok) {
            skipSpaceAndComments(text, pos);
            ok = pos < text.size() && text.at(pos) == QLatin1Char('"');
            ++pos;
        }
        if (ok)
            ok = readQuoted(text, pos, value);
        if (ok) {
            skipSpaceAndComments(text, pos);
            ok = pos < text.size() && text.at(pos) == QLatin1Char(';');
            ++pos;
        }
        if (ok) {
            // A key that appears twice keeps its last value.
            table.insert(key, value);
            continue;
        }
        // Resynchronise at the line after the bad entry's start, so one bad entry does not hide the rest.
        const qsizetype end = text.indexOf(QLatin1Char('\n'), entryStart);
        // A bad entry on the last line ends the parse.
        if (end < 0)
            break;
        pos = end + 1;
    }
    return table;
}

Bundle::Bundle()
{
    QDirIterator it(kRoot, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString fileName = QFileInfo(path).fileName();
        // The shallowest copy wins, and among equals the first in name order, so lookups are stable.
        const auto existing = m_files.constFind(fileName);
        // Example: ":/bundle/Info.plist" (two slashes) beats ":/bundle/en/Info.plist" (three); at
        // equal depth the path that sorts first wins, whatever order the iterator yields them in.
        if (existing == m_files.cend() || existing->count(QLatin1Char('/')) > path.count(QLatin1Char('/'))
            || (existing->count(QLatin1Char('/')) == path.count(QLatin1Char('/')) && path < *existing))
            m_files.insert(fileName, path);
    }
    const QString strings = stringForResource(QStringLiteral("Localizable"), QStringLiteral("strings"));
    // stringForResource gives a null string only when the file is absent, so an empty file still
    // yields an empty table.
    if (!strings.isNull())
        m_strings = parseStringsTable(strings);
    const std::optional<QVariant> info = Plist::readData(dataForResource(QStringLiteral("Info"), QStringLiteral("plist")));
    // Info.plist must hold a dictionary at its top level; any other value, or data that does not
    // parse, leaves m_info empty.
    if (info && info->typeId() == QMetaType::QVariantMap)
        m_info = info->toMap();
}

const Bundle &Bundle::main()
{
    // Built on the first call; a function-local static is initialised once even when first callers
    // arrive concurrently, and the instance is never deleted.
    static const Bundle *bundle = new Bundle;
    return *bundle;
}

QString Bundle::pathForResource(const QString &name, const QString &type) const
{
    // An empty type looks up the name alone, so a file without an extension can still be found.
    const QString fileName = type.isEmpty() ? name : name + QLatin1Char('.') + type;
    // An unknown name gives a null QString.
    return m_files.value(fileName);
}

QByteArray Bundle::dataForResource(const QString &name, const QString &type) const
{
    const QString path = pathForResource(name, type);
    // A missing file and one that cannot be opened both give empty bytes.
    if (path.isEmpty())
        return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

QString Bundle::stringForResource(const QString &name, const QString &type) const
{
    if (pathForResource(name, type).isEmpty())
        return QString();
    return QString::fromUtf8(dataForResource(name, type));
}

QString Bundle::localizedString(const QString &key) const
{
    // A key missing from the table comes back unchanged.
    return m_strings.value(key, key);
}

QVariant Bundle::infoValue(const QString &key) const
{
    return m_info.value(key);
}

QString Bundle::shortVersionString() const
{
    // Empty when Info.plist lacks the key.
    return infoValue(QStringLiteral("CFBundleShortVersionString")).toString();
}

QString tr(const QString &key)
{
    return Bundle::main().localizedString(key);
}

} // namespace foundation
