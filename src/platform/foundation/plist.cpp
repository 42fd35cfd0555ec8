/*
 * Converts between QVariant trees and property lists through libplist: fromNode and toNode walk
 * the trees recursively, and toNode returns null for any value it cannot express, which fails the
 * whole conversion. Reading checks binary input with binaryKeysAreReadable before the library
 * parses it, and readStoredFile sets a stored file aside when it cannot be read as the expected
 * root type. Writing always produces XML, which is written through a QSaveFile so the old file
 * stays whole until the commit.
 */
#include "plist.h"

#include "log.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringList>
#include <limits>
#include <memory>
#include <vector>
#include <plist/plist.h>

namespace foundation {

namespace {

// Property-list dates count seconds from 2001-01-01 00:00:00 UTC.
const qint64 kReferenceDateMSecs = QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC).toMSecsSinceEpoch();

struct PlistDeleter
{
    // Frees the node and everything below it; it is used only on roots this code owns.
    void operator()(plist_t node) const { plist_free(node); }
};
using PlistPtr = std::unique_ptr<void, PlistDeleter>;

// Unknown node types become an invalid QVariant. Dictionary keys land in a QVariantMap, so they
// come back sorted, and a repeated key keeps its last value.
QVariant fromNode(plist_t node)
{
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        uint8_t value = 0;
        plist_get_bool_val(node, &value);
        return QVariant(value != 0);
    }
    case PLIST_UINT: {
        uint64_t value = 0;
        plist_get_uint_val(node, &value);
        // The library keeps every integer as 64 bits; negative numbers come back in two's complement.
        return QVariant(static_cast<qint64>(value));
    }
    case PLIST_REAL: {
        double value = 0;
        plist_get_real_val(node, &value);
        return QVariant(value);
    }
    case PLIST_STRING: {
        // By length: a string may hold U+0000, which the copying accessor asserts on.
        uint64_t length = 0;
        const char *value = plist_get_string_ptr(node, &length);
        // A length beyond what a QString can hold yields an empty string rather than a cut one.
        if (!value || length > uint64_t(std::numeric_limits<qsizetype>::max()))
            return QVariant(QString());
        return QVariant(QString::fromUtf8(value, static_cast<qsizetype>(length)));
    }
    case PLIST_KEY: {
        char *value = nullptr;
        plist_get_key_val(node, &value);
        // The library hands over a malloc'd copy, freed once it has been converted; a null key
        // becomes an empty string.
        QString text = QString::fromUtf8(value ? value : "");
        free(value);
        return QVariant(text);
    }
    case PLIST_DATA: {
        char *value = nullptr;
        uint64_t length = 0;
        plist_get_data_val(node, &value, &length);
        // Same ownership as keys: the data is copied into the QByteArray and the library's copy is
        // freed.
        QByteArray bytes(value, static_cast<qsizetype>(length));
        free(value);
        return QVariant(bytes);
    }
    case PLIST_DATE: {
        int32_t sec = 0;
        int32_t usec = 0;
        plist_get_date_val(node, &sec, &usec);
        // Microseconds are cut to whole milliseconds: sec -1 and usec 500000 give -1000 + 500 =
        // -500 ms before the reference date.
        const qint64 msecs = kReferenceDateMSecs + qint64(sec) * 1000 + usec / 1000;
        return QVariant(QDateTime::fromMSecsSinceEpoch(msecs, Qt::UTC));
    }
    case PLIST_ARRAY: {
        QVariantList list;
        const uint32_t count = plist_array_get_size(node);
        list.reserve(count);
        for (uint32_t i = 0; i < count; ++i)
            list.append(fromNode(plist_array_get_item(node, i)));
        return QVariant(list);
    }
    case PLIST_DICT: {
        QVariantMap map;
        plist_dict_iter it = nullptr;
        plist_dict_new_iter(node, &it);
        for (;;) {
            char *key = nullptr;
            plist_t item = nullptr;
            // A null key marks the end of the dictionary; each returned key is a copy, freed after
            // use.
            plist_dict_next_item(node, it, &key, &item);
            if (!key)
                break;
            map.insert(QString::fromUtf8(key), fromNode(item));
            free(key);
        }
        // The iterator is allocated by the library and freed here, once the loop is done.
        free(it);
        return QVariant(map);
    }
    case PLIST_UID: {
        uint64_t value = 0;
        // A UID comes back as a plain integer, so writing it again stores an integer, not a UID.
        plist_get_uid_val(node, &value);
        return QVariant(static_cast<qint64>(value));
    }
    default:
        return QVariant();
    }
}

plist_t toNode(const QVariant &value);

plist_t dictNode(const QVariantMap &map)
{
    // Items that have been set belong to the dictionary, so when a child fails, freeing the
    // dictionary frees them too.
    PlistPtr dict(plist_new_dict());
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        plist_t item = toNode(it.value());
        if (!item)
            return nullptr;
        plist_dict_set_item(dict.get(), it.key().toUtf8().constData(), item);
    }
    return dict.release();
}

plist_t arrayNode(const QVariantList &list)
{
    PlistPtr array(plist_new_array());
    for (const QVariant &element : list) {
        plist_t item = toNode(element);
        if (!item)
            return nullptr;
        plist_array_append_item(array.get(), item);
    }
    return array.release();
}

plist_t toNode(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::QVariantMap:
        return dictNode(value.toMap());
    case QMetaType::QVariantHash: {
        // Copied into a QVariantMap so the keys are written sorted, in the same order on every
        // run.
        const QVariantHash hash = value.toHash();
        QVariantMap map;
        for (auto it = hash.cbegin(); it != hash.cend(); ++it)
            map.insert(it.key(), it.value());
        return dictNode(map);
    }
    case QMetaType::QVariantList:
        return arrayNode(value.toList());
    case QMetaType::QStringList: {
        QVariantList list;
        for (const QString &s : value.toStringList())
            list.append(s);
        return arrayNode(list);
    }
    case QMetaType::QString:
        return plist_new_string(value.toString().toUtf8().constData());
    case QMetaType::Bool:
        return plist_new_bool(value.toBool() ? 1 : 0);
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::SChar:
        // Negative values go in as two's complement: -1 is stored as all ones, which fromNode
        // reads back as -1.
        return plist_new_uint(static_cast<uint64_t>(value.toLongLong()));
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::UShort:
    case QMetaType::UChar:
        return plist_new_uint(value.toULongLong());
    case QMetaType::ULongLong: {
        // Stored as a signed 64-bit integer on reading; larger values would come back negative.
        const qulonglong v = value.toULongLong();
        // For example, 2^63 is refused, so isPropertyList() is false for it and nothing is
        // written.
        if (v > static_cast<qulonglong>(std::numeric_limits<qint64>::max()))
            return nullptr;
        return plist_new_uint(v);
    }
    case QMetaType::Double:
    case QMetaType::Float:
        return plist_new_real(value.toDouble());
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        return plist_new_data(bytes.constData(), static_cast<uint64_t>(bytes.size()));
    }
    case QMetaType::QDateTime: {
        const QDateTime date = value.toDateTime();
        if (!date.isValid())
            return nullptr;
        const qint64 msecs = date.toMSecsSinceEpoch() - kReferenceDateMSecs;
        qint64 sec = msecs / 1000;
        qint64 rest = msecs % 1000;
        // Floor division: -1500 ms gives sec -1 and rest -500, corrected to sec -2 and rest 500,
        // then 500000 µs.
        if (rest < 0) {
            sec -= 1;
            rest += 1000;
        }
        // Whole seconds must fit 32 bits, about 68 years either side of the reference date; a date
        // outside that fails.
        if (sec < std::numeric_limits<int32_t>::min() || sec > std::numeric_limits<int32_t>::max())
            return nullptr;
        return plist_new_date(static_cast<int32_t>(sec), static_cast<int32_t>(rest * 1000));
    }
    default:
        // Any other type, including an invalid QVariant, cannot be written and fails the whole
        // tree.
        return nullptr;
    }
}

// Big-endian unsigned integer of `size` bytes at `offset`; nothing when it does not fit in `data`.
std::optional<quint64> bigEndian(const QByteArray &data, quint64 offset, quint64 size)
{
    // Compares size with the bytes left after offset instead of adding them, so no sum can
    // overflow: 3 bytes 01 02 03 read as 0x010203.
    if (size == 0 || size > 8 || offset > quint64(data.size()) || size > quint64(data.size()) - offset)
        return std::nullopt;
    quint64 value = 0;
    for (quint64 i = 0; i < size; ++i)
        value = (value << 8) | quint8(data[qsizetype(offset + i)]);
    return value;
}

// Whether every dictionary key of a binary property list is free of U+0000. The library hands keys out
// only as C strings and asserts that their length matches, so such a file must not reach it; a file whose
// structure cannot be followed is refused as well.
bool binaryKeysAreReadable(const QByteArray &data)
{
    // A binary list ends in a 32-byte trailer and begins with an 8-byte header, so anything
    // shorter cannot be one.
    constexpr quint64 kTrailer = 32;
    const quint64 size = quint64(data.size());
    if (size < 8 + kTrailer)
        return false;
    const quint64 trailer = size - kTrailer;
    // Trailer fields: byte 6 is the width of each offset-table entry, byte 7 the width of each
    // object reference, bytes 8 to 15 the object count, and bytes 24 to 31 the offset table's
    // position.
    const quint64 offsetSize = quint8(data[qsizetype(trailer + 6)]);
    const quint64 refSize = quint8(data[qsizetype(trailer + 7)]);
    const auto objectCount = bigEndian(data, trailer + 8, 8);
    const auto tableOffset = bigEndian(data, trailer + 24, 8);
    // Bounding objectCount by the file size keeps the multiplication from overflowing, and the
    // offset table must fit between its start and the trailer.
    if (!objectCount || !tableOffset || offsetSize == 0 || offsetSize > 8 || refSize == 0 || refSize > 8
        || *objectCount > size || *tableOffset > trailer || *objectCount * offsetSize > trailer - *tableOffset)
        return false;

    const auto objectOffset = [&](quint64 index) -> std::optional<quint64> {
        if (index >= *objectCount)
            return std::nullopt;
        const auto offset = bigEndian(data, *tableOffset + index * offsetSize, offsetSize);
        // Every object offset must lie before the trailer, so the marker byte at it can always be
        // read.
        if (!offset || *offset >= trailer)
            return std::nullopt;
        return offset;
    };
    // An object's element count and where its contents start.
    const auto countAt = [&](quint64 offset, quint64 &count, quint64 &contents) -> bool {
        // The high half of the marker is the type and the low half the count; 0xf means the count
        // follows as an integer object 0x1n of 2^n bytes: 5f 10 2a gives count 42 with contents at
        // offset + 3.
        const quint8 marker = quint8(data[qsizetype(offset)]);
        count = marker & 0x0f;
        contents = offset + 1;
        if (count != 0x0f)
            return true;
        const auto intMarker = bigEndian(data, offset + 1, 1);
        if (!intMarker || (*intMarker & 0xf0) != 0x10 || (*intMarker & 0x0f) > 3)
            return false;
        const quint64 intSize = quint64(1) << (*intMarker & 0x0f);
        const auto value = bigEndian(data, offset + 2, intSize);
        if (!value)
            return false;
        count = *value;
        contents = offset + 2 + intSize;
        return true;
    };
    const auto textHasNul = [&](quint64 index) -> std::optional<bool> {
        const auto offset = objectOffset(index);
        if (!offset)
            return std::nullopt;
        // Type 0x5 holds one byte per character and type 0x6 holds two-byte UTF-16 units.
        const quint8 type = quint8(data[qsizetype(*offset)]) >> 4;
        if (type != 0x5 && type != 0x6)
            return false; // not a text: the library refuses it as a key itself
        quint64 count = 0;
        quint64 contents = 0;
        if (!countAt(*offset, count, contents))
            return std::nullopt;
        const quint64 unit = type == 0x6 ? 2 : 1;
        // count ≤ size keeps count * unit from overflowing, and the check keeps every unit,
        // including its second byte at at + 1, inside the data.
        if (count > size || contents > trailer || count * unit > trailer - contents)
            return std::nullopt;
        for (quint64 i = 0; i < count; ++i) {
            const qsizetype at = qsizetype(contents + i * unit);
            // A UTF-16 unit counts as NUL only when both of its bytes are zero.
            if (data[at] == 0 && (unit == 1 || data[at + 1] == 0))
                return true;
        }
        return false;
    };
    // Each key is looked at once, however many dictionaries share it.
    std::vector<qint8> checked(*objectCount, -1);
    const auto keyHasNul = [&](quint64 index) -> std::optional<bool> {
        // -1 means not yet checked, 0 means clean and 1 means it has a NUL; a failed check is not
        // stored, since it rejects the file anyway.
        if (index < *objectCount && checked[index] >= 0)
            return checked[index] != 0;
        const auto nul = textHasNul(index);
        if (nul)
            checked[index] = *nul ? 1 : 0;
        return nul;
    };

    // Every object in the table is walked, not only those reachable from the top, and any bad
    // offset rejects the file.
    for (quint64 index = 0; index < *objectCount; ++index) {
        const auto offset = objectOffset(index);
        if (!offset)
            return false;
        // Only dictionaries (type 0xd) are read: their first count references are the keys, and
        // the values after them are not looked at here.
        if ((quint8(data[qsizetype(*offset)]) >> 4) != 0xd)
            continue;
        quint64 count = 0;
        quint64 refs = 0;
        if (!countAt(*offset, count, refs) || count > size || refs > trailer || count * refSize > trailer - refs)
            return false;
        for (quint64 k = 0; k < count; ++k) {
            const auto key = bigEndian(data, refs + k * refSize, refSize);
            if (!key)
                return false;
            const auto nul = keyHasNul(*key);
            // A key that cannot be followed is treated like one holding a NUL: the file is
            // refused.
            if (!nul || *nul)
                return false;
        }
    }
    return true;
}

} // namespace

std::optional<QVariant> Plist::readData(const QByteArray &data)
{
    // The library takes a 32-bit length, so empty data and data beyond that length are refused
    // before reaching it.
    if (data.isEmpty() || data.size() > std::numeric_limits<uint32_t>::max())
        return std::nullopt;
    // Only binary data gets the key scan.
    if (plist_is_binary(data.constData(), uint32_t(data.size())) && !binaryKeysAreReadable(data))
        return std::nullopt;
    plist_t root = nullptr;
    plist_from_memory(data.constData(), static_cast<uint32_t>(data.size()), &root);
    // The parse result is judged only by whether a root came out.
    if (!root)
        return std::nullopt;
    PlistPtr owner(root);
    // fromNode copies everything out, so the tree can be freed when owner goes out of scope.
    return fromNode(root);
}

std::optional<QVariant> Plist::readStoredFile(const QString &path, QMetaType::Type type, const QString &what,
                                              QString *setAsidePath)
{
    if (setAsidePath)
        setAsidePath->clear();
    // A missing file yields nothing and is not set aside, so setAsidePath stays empty.
    if (!QFileInfo::exists(path))
        return std::nullopt;
    std::optional<QVariant> root = readFile(path);
    // The root's type must match exactly: when a map is expected, a file whose root is an array is
    // set aside like a corrupt one.
    if (root && root->typeId() == type)
        return root;
    // The new name is the path, ".unreadable-" and the UTC time as yyyyMMdd-hhmmss, with -2, -3
    // and so on added until the name is free.
    const QString stem = path + QStringLiteral(".unreadable-")
        + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-hhmmss"));
    QString aside = stem;
    for (int n = 2; QFileInfo::exists(aside); ++n)
        aside = stem + QStringLiteral("-%1").arg(n);
    // Renaming moves the bad file out of the way, so the next save starts fresh while its bytes
    // are kept; if the rename fails, the file stays where it is and setAsidePath stays empty.
    if (QFile::rename(path, aside)) {
        log(QStringLiteral("The %1 file could not be read; set aside as %2").arg(what, aside));
        if (setAsidePath)
            *setAsidePath = aside;
    } else
        log(QStringLiteral("The %1 file could not be read and could not be set aside: %2").arg(what, path));
    return std::nullopt;
}

std::optional<QVariant> Plist::readFile(const QString &path)
{
    QFile file(path);
    // A file that cannot be opened gives the same empty result as one that cannot be parsed.
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return readData(file.readAll());
}

namespace {

using Serializer = void (*)(plist_t, char **, uint32_t *);
using BufferFree = void (*)(char *);

QByteArray serialize(const QVariant &value, Serializer serializer, BufferFree release)
{
    PlistPtr root(toNode(value));
    // An empty result stands for failure, so callers such as writeFile cannot write an empty list.
    if (!root)
        return {};
    char *buffer = nullptr;
    uint32_t length = 0;
    serializer(root.get(), &buffer, &length);
    QByteArray result(buffer, static_cast<qsizetype>(length));
    // Each serializer has its own matching free function, which releases the library's buffer
    // after it has been copied.
    release(buffer);
    return result;
}

} // namespace

QByteArray Plist::toXml(const QVariant &value)
{
    return serialize(value, plist_to_xml, plist_to_xml_free);
}

QByteArray Plist::toBinary(const QVariant &value)
{
    return serialize(value, plist_to_bin, plist_to_bin_free);
}

bool Plist::isPropertyList(const QVariant &value)
{
    // Builds the whole tree only to see whether it can be built, so it costs as much as a
    // conversion.
    PlistPtr root(toNode(value));
    return root != nullptr;
}

bool Plist::writeFile(const QString &path, const QVariant &value,
                      std::optional<QFileDevice::Permissions> permissions)
{
    const QByteArray xml = toXml(value);
    if (xml.isEmpty())
        return false;
    return writeFileAtomically(path, xml, permissions);
}

bool writeFileAtomically(const QString &path, const QByteArray &data,
                         std::optional<QFileDevice::Permissions> permissions)
{
    // mkpath's result is ignored; if the parent cannot be made, open fails and false is returned.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // The save file writes into a temporary file first; restrict it before any content lands in it.
    if (permissions && !file.setPermissions(*permissions)) {
        file.cancelWriting();
        return false;
    }
    // A short write cancels, leaving any existing file at path untouched.
    if (file.write(data) != data.size()) {
        file.cancelWriting();
        return false;
    }
    // Until commit succeeds, readers of path see the previous content.
    return file.commit();
}

} // namespace foundation
