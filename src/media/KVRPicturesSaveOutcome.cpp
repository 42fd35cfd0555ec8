/*
 * Counts the outcome of one save into Pictures, file by file, and turns the tally into an alert's
 * headline and reason line. Callers add one saved file or one failure per file, then read text(),
 * details() or message(). reason() prefers a failure that the checked file writer recognises as a
 * disk problem over the first failure given.
 */
#include "media/KVRPicturesSaveOutcome.h"

#include "platform/foundation/bundle.h"
#include "platform/foundation/checked_file.h"

QString KVRPicturesSaveOutcome::videoReason()
{
    return QStringLiteral("a video cannot be saved to Pictures");
}

void KVRPicturesSaveOutcome::addFailure(const QString &reason)
{
    ++m_failed;
    // Only the first disk problem is kept; a later one never replaces it.
    if (m_diskProblem.isEmpty() && foundation::CheckedFileWriter::describesDiskProblem(reason))
        m_diskProblem = reason;
    if (m_firstProblem.isEmpty())
        m_firstProblem = reason;
}

// Of several files the counts are said even when none was saved: "Could not save" would leave the
// reader to guess whether it meant one file or all of them.
QString KVRPicturesSaveOutcome::text() const
{
    // Several files with any failure get counts, even when none was saved: 0 saved and 3 failed
    // gives SAVED_%1_FAILED_%2 with 0 and 3 filled in.
    if (m_failed > 0 && m_saved + m_failed > 1)
        return foundation::tr(QStringLiteral("SAVED_%1_FAILED_%2")).arg(m_saved).arg(m_failed);
    // With m_saved at 0, only a single failed file or no file at all gets here, and a single disk
    // refusal goes into the headline itself.
    if (m_saved == 0 && !m_diskProblem.isEmpty())
        return foundation::tr(QStringLiteral("SAVE_FAILED_%@")).replace(QStringLiteral("%@"), m_diskProblem);
    // A single failure that is not a disk problem, or no file at all, gets the plain headline.
    if (m_saved == 0)
        return foundation::tr(QStringLiteral("SAVE_FAILED"));
    if (m_failed > 0)
        return foundation::tr(QStringLiteral("SAVED_%1_FAILED_%2")).arg(m_saved).arg(m_failed);
    if (m_saved == 1)
        return foundation::tr(QStringLiteral("SAVED_TO_PICTURES"));
    // Several files saved and none failed: the count replaces %li.
    return foundation::tr(QStringLiteral("SAVED_%li_TO_PICTURES")).replace(QStringLiteral("%li"), QString::number(m_saved));
}

QString KVRPicturesSaveOutcome::details() const
{
    // There is no reason line when nothing failed, or when a single file's disk refusal already
    // went into the headline.
    if (m_failed == 0 || (m_saved + m_failed == 1 && !m_diskProblem.isEmpty()))
        return QString();
    return reason();
}

QString KVRPicturesSaveOutcome::message() const
{
    const QString under = details();
    return under.isEmpty() ? text() : QStringLiteral("%1\n%2").arg(text(), under);
}
