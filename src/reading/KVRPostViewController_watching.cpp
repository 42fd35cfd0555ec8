// The thread view's drawer actions for watching the thread and for its information sheet.
#include "reading/KVRPostViewController.h"

#include "common/KVRSharedMethods.h"
#include "reading/KVRThreadViewHooks.h"
#include "platform/foundation/bundle.h"
#include "platform/ui/alert_controller.h"

namespace {

// Fills the "%@" places of a localised format in order, so a translation's own text never becomes a format.
QString fillFormat(const QString &format, const QStringList &values)
{
    QString out;
    qsizetype next = 0;
    for (qsizetype i = 0; i < format.size(); ++i) {
        if (format.at(i) == u'%' && i + 1 < format.size() && format.at(i + 1) == u'@') {
            out += next < values.size() ? values.at(next++) : QString();
            ++i;
        } else {
            out += format.at(i);
        }
    }
    return out;
}

} // namespace

// An opener that did not know the title (a link, an address) passes the "LOADING" text; the thread's own
// title is known once its posts are here.
bool KVRPostViewController::isKnownTitle(const QVariant &value)
{
    const QString text = value.toString();
    return !value.isNull() && value.isValid() && !text.isEmpty() && text != foundation::tr(QStringLiteral("LOADING"));
}

std::optional<QVariantMap> KVRPostViewController::watchedThreadRecord() const
{
    const KVRThreadDataSource *source = m_threadDataSource.get();
    if (!source || source->comments().isEmpty() || source->postTypes().isEmpty())
        return std::nullopt;
    const KVRPostObject &first = *source->comments().first();

    // A record keeps a title, not the whole opening post a catalogue tile was made from: the watcher list
    // reads every record at each start.
    const QString htmlTitle = KVRSharedMethods::boundedTitleHTML(
        isKnownTitle(m_detailItem.value(QStringLiteral("htmlTitle"))) ? m_detailItem.value(QStringLiteral("htmlTitle")).toString()
                                                                       : source->htmlTitle());
    const QString title = isKnownTitle(m_detailItem.value(QStringLiteral("subtitle")))
        ? KVRSharedMethods::limitedTitleText(m_detailItem.value(QStringLiteral("subtitle")).toString())
        : KVRSharedMethods::stringFromHTMLSubjectCommentLimitText(source->htmlTitle(), QVariant(), true);
    // Every value is a property-list value: nothing missing, no null.
    auto text = [](const QString &s) { return s.isNull() ? QString(QStringLiteral("")) : s; };

    QVariantMap record{
        {QStringLiteral("no"), m_thread},
        {QStringLiteral("board"), m_board},
        {QStringLiteral("images"), source->imageCount()},
        {QStringLiteral("replies"), source->replyCount()},
        {QStringLiteral("title"), text(title)},
        {QStringLiteral("thumbnailURL"), text(first.thumbnailURL().toString())},
        {QStringLiteral("imageURL"), text(first.imageURL().toString())},
        {QStringLiteral("LastModified"), text(source->lastModificationTime())},
        {QStringLiteral("Viewed"), true},
        {QStringLiteral("htmlTitle"), text(htmlTitle)},
        {QStringLiteral("name"), text(first.name())},
        {QStringLiteral("capcodeValue"), quint32(first.capcodeValue())},
        {QStringLiteral("locked"), source->threadLocked()},
        {QStringLiteral("sticky"), source->threadStickied()},
        {QStringLiteral("date"), first.time().isValid() ? first.time() : QDateTime::fromSecsSinceEpoch(0, Qt::UTC)},
    };
    if (isKnownTitle(m_subject))
        record.insert(QStringLiteral("subject"), m_subject);
    if (!first.countryCode().isEmpty()) {
        record.insert(QStringLiteral("countryCode"), first.countryCode());
        record.insert(QStringLiteral("countryURL"), first.countryURL().toString());
    }
    return record;
}

void KVRPostViewController::mendWatchedRecord()
{
    const KVRThreadViewHooks &hooks = threadViewHooks();
    if (!hooks.watchedRecord || !hooks.mendWatchedRecord)
        return;
    const std::optional<QVariantMap> stored = hooks.watchedRecord(m_thread, m_board);
    const std::optional<QVariantMap> fresh = watchedThreadRecord();
    if (!stored || !fresh)
        return;
    QVariantMap mended;
    for (const QString &key : {QStringLiteral("title"), QStringLiteral("htmlTitle"), QStringLiteral("subject")}) {
        const auto it = stored->constFind(key);
        if (it == stored->cend() || isKnownTitle(*it))
            continue;
        const QString known = fresh->value(key).toString();
        if (isKnownTitle(known))
            mended.insert(key, known);
    }
    // A thread in the older form, watched before its posts were counted, was stored with no replies and no
    // images: the counts of the posts loaded take their place.
    for (const QString &key : {QStringLiteral("replies"), QStringLiteral("images")}) {
        const auto it = stored->constFind(key);
        if (it != stored->cend() && it->toLongLong() == 0 && fresh->value(key).toLongLong() > 0)
            mended.insert(key, fresh->value(key));
    }
    if (!mended.isEmpty())
        hooks.mendWatchedRecord(mended, m_thread, m_board);
}

void KVRPostViewController::addToWatcher()
{
    auto *alert = ui::AlertController::alertControllerWithTitle(foundation::tr(QStringLiteral("THREAD_WATCHER")),
                                                               foundation::tr(QStringLiteral("ADD_TO_THREAD_WATCHER")),
                                                               ui::AlertControllerStyle::Alert);
    alert->addAction(foundation::tr(QStringLiteral("CANCEL")), ui::AlertActionStyle::Default);
    QPointer<KVRPostViewController> self(this);
    alert->addAction(foundation::tr(QStringLiteral("ADD")), ui::AlertActionStyle::Default, [self](ui::AlertAction *) {
        if (!self)
            return;
        // Before the posts are here there is nothing to watch, and nothing is said.
        const KVRThreadViewHooks &hooks = threadViewHooks();
        if (const std::optional<QVariantMap> record = self->watchedThreadRecord(); record && hooks.watchThread)
            hooks.watchThread(*record);
    });
    presentViewController(alert, true);
}

QString KVRPostViewController::informationString() const
{
    const KVRThreadDataSource *source = m_threadDataSource.get();
    const bool locked = source && source->threadLocked();
    const qint64 posters = source ? source->uniqueIPCount() : -1;
    const qint64 replies = source ? source->replyCount() : 0;
    const qint64 images = source ? source->imageCount() : 0;

    QString text;
    if (locked)
        text += foundation::tr(QStringLiteral("THIS_THREAD_IS_LOCKED_OR_ARCHIVED")) + u'\n';
    text += fillFormat(foundation::tr(QStringLiteral("POSTERS_%@")),
                       {posters == -1 ? foundation::tr(QStringLiteral("UNKNOWN")) : QString::number(posters)});
    text += u'\n' + fillFormat(foundation::tr(QStringLiteral("REPLIES_%@")), {QString::number(replies)});
    text += u'\n' + fillFormat(foundation::tr(QStringLiteral("IMAGES_%@")), {QString::number(images)});
    return text;
}

void KVRPostViewController::showInformation()
{
    auto *alert = ui::AlertController::alertControllerWithTitle(foundation::tr(QStringLiteral("THREAD_INFORMATION")),
                                                               informationString(), ui::AlertControllerStyle::Alert);
    alert->addAction(foundation::tr(QStringLiteral("OK")), ui::AlertActionStyle::Default);
    presentViewController(alert, true);
}
