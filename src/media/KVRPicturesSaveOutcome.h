#pragma once

#include <QString>

// What one save into Pictures came to, told the same way wherever the reader starts it (the photo
// browser, the gallery's selection): how many files went in, how many did not, and why.
class KVRPicturesSaveOutcome
{
public:
    // Why a video is refused: Pictures takes pictures only.
    static QString videoReason();

    void addSaved() { ++m_saved; }
    void addFailure(const QString &reason);

    int saved() const { return m_saved; }
    int failed() const { return m_failed; }
    bool hasFailures() const { return m_failed > 0; }
    // The disk's refusal when it was among the failures (the one the reader can do something about),
    // else the first reason given; empty without failures.
    QString reason() const { return m_diskProblem.isEmpty() ? m_firstProblem : m_diskProblem; }

    // The headline: the counts (of several files, even when none was saved), or of a single file what
    // went wrong.
    QString text() const;
    // The line under it: the reason, unless the headline already says it.
    QString details() const;
    // Both in one text, the reason on a line of its own (for an alert).
    QString message() const;

private:
    int m_saved = 0;
    int m_failed = 0;
    QString m_diskProblem;
    QString m_firstProblem;
};
