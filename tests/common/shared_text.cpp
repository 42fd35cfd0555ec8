// Text and time helpers shared by the screens: titles, line removal, the opening-post marker, relative times
// and the thread dates read from the service's dictionaries.
#include "common/KVRSharedMethods.h"
#include "support/environment.h"

#include <QTimeZone>
#include <gtest/gtest.h>

#include <ctime>
#include <functional>

namespace {

const QVariant Null = QVariant::fromValue(nullptr);
const QVariant Absent;

QString str(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

TEST(SharedText, TitleMarkupPicksSubjectThenCommentAndGivesNothingForJsonNull)
{
    struct Case {
        QVariant subject, comment;
        QString expected;
    } cases[] = {
        {str("Subject"), str("Comment"), str("Subject")},
        {Absent, str("Comment &gt; here"), str("Comment &gt; here")},
        {str(""), str("Comment"), str("Comment")}, // an empty subject, as older threads send, is none
        {str(""), Null, str("")},
        {str("Subject"), Null, str("")},          // a null comment empties the title, subject or not
        {Null, str("Comment"), str("")},
        {Absent, Absent, str("")},
        {Absent, Null, str("")},
    };
    for (const Case &c : cases) {
        const QString title = KVRSharedMethods::titleHTMLFromHTMLSubjectComment(c.subject, c.comment);
        EXPECT_EQ(title, c.expected) << c.subject.toString().toStdString() << " / " << c.comment.toString().toStdString();
        EXPECT_FALSE(title.isNull());
    }
}

TEST(SharedText, RemovingLinesReplacesEveryLineBreakCharacterByOneBlank)
{
    const QString input = str("a\r\nb\nc\u2028d\u2029e\u0085f\x0b" "g\x0ch");
    EXPECT_EQ(KVRSharedMethods::stringByRemovingLinesFromString(input), str("a  b c d e f g h"));
    EXPECT_EQ(KVRSharedMethods::stringByRemovingLinesFromString(str("no breaks \u00e9")), str("no breaks \u00e9"));
}

TEST(SharedText, OpeningPostMarkerMarksOnlyQuotesOfThatPostAndEveryDeadQuote)
{
    struct Case {
        const char *comment;
        const char *expected;
    } cases[] = {
        {R"(<a href="#p100" class="quotelink">&gt;&gt;100</a><br>yes)",
         R"(<a href="#p100" class="quotelink">&gt;&gt;100 [OP]</a><br>yes)"},
        // A longer number that begins with the opening post's number is another post.
        {R"(<a href="#p1001" class="quotelink">&gt;&gt;1001</a>)", R"(<a href="#p1001" class="quotelink">&gt;&gt;1001</a>)"},
        {R"(<a href="#p10" class="quotelink">&gt;&gt;10</a>)", R"(<a href="#p10" class="quotelink">&gt;&gt;10</a>)"},
        {R"(<a href="#p100" class="quotelink">&gt;&gt;100</a> <a href="#p1001" class="quotelink">&gt;&gt;1001</a> <a href="#p100" class="quotelink">&gt;&gt;100</a>)",
         R"(<a href="#p100" class="quotelink">&gt;&gt;100 [OP]</a> <a href="#p1001" class="quotelink">&gt;&gt;1001</a> <a href="#p100" class="quotelink">&gt;&gt;100 [OP]</a>)"},
        {R"(<span class="deadlink">&gt;&gt;55</span> and <span class="deadlink">&gt;&gt;100</span>)",
         R"(<span class="deadlink">[!] &gt;&gt;55</span> and <span class="deadlink">[!] &gt;&gt;100</span>)"},
        // A dead quote typed with an arrow too many: the board's text stays whole behind the mark.
        {R"(&gt;<span class="deadlink">&gt;&gt;34511118</span> and &gt;&gt;<span class="deadlink">&gt;&gt;7</span>)",
         R"(<span class="deadlink">[!] &gt;&gt;&gt;34511118</span> and <span class="deadlink">[!] &gt;&gt;&gt;&gt;7</span>)"},
        {R"(<span class="quote">&gt;<span class="deadlink">&gt;&gt;34511118</span></span>)",
         R"(<span class="quote"><span class="deadlink">[!] &gt;&gt;&gt;34511118</span></span>)"},
        {R"(<span class="deadlink">&gt;&gt;&gt;/g/34511118</span>)", R"(<span class="deadlink">[!] &gt;&gt;&gt;/g/34511118</span>)"},
        // Arrows of other text, and a dead quote's own, stay where they are.
        {R"(a &amp;gt;<span class="deadlink">&gt;&gt;5</span><span class="deadlink">&gt;&gt;6</span>)",
         R"(a &amp;gt;<span class="deadlink">[!] &gt;&gt;5</span><span class="deadlink">[!] &gt;&gt;6</span>)"},
        // Green text and cross-board links are not quotes of a post.
        {R"(<span class="quote">&gt;&gt;100 is OP</span> <a href="/gd/" class="quotelink">&gt;&gt;&gt;/gd/</a>)",
         R"(<span class="quote">&gt;&gt;100 is OP</span> <a href="/gd/" class="quotelink">&gt;&gt;&gt;/gd/</a>)"},
        {R"(ends with "quotelink">&gt;&gt;100)", R"(ends with "quotelink">&gt;&gt;100 [OP])"},
    };
    for (const Case &c : cases) {
        QString comment = str(c.comment);
        KVRSharedMethods::addOPIdentifierToCommentWithPostID(comment, QStringLiteral("100"));
        EXPECT_EQ(comment, str(c.expected)) << c.comment;
    }
}

TEST(SharedText, RelativeTimeShowsTheLargestNonZeroUnit)
{
    const QDateTime now(QDate(2026, 6, 15), QTime(12, 0, 0), QTimeZone::utc());
    struct Case {
        qint64 ageMs;
        const char *expected;
    } cases[] = {
        {59'000, "59 s"},
        {60'000, "1 m"},
        {3'599'000, "59 m"},
        {3'600'000, "1 h"},
        {82'800'000, "23 h"},
        {90'000'000, "1 d"},
        {40LL * 86'400'000, "40 d"},  // no months or weeks
        {400LL * 86'400'000, "1 y"},
        {500, "?"},
        {0, "?"},
        {-5'000, "-5 s"},             // a date in the future
        {-2LL * 86'400'000, "-2 d"},
    };
    for (const Case &c : cases) {
        const QDateTime date = now.addMSecs(-c.ageMs);
        EXPECT_EQ(KVRSharedMethods::timeDifferenceBetweenStart(date, now), str(c.expected)) << c.ageMs;
    }
    EXPECT_EQ(KVRSharedMethods::stringFromIntegerSuffix(-12, QStringLiteral("m")), str("-12 m"));
}

TEST(SharedText, RelativeTimeCountsCalendarYears)
{
    // 365 days after 1 March 2023 is 29 February 2024: not yet a calendar year.
    const QDateTime start(QDate(2023, 3, 1), QTime(0, 0), QTimeZone::utc());
    EXPECT_EQ(KVRSharedMethods::timeDifferenceBetweenStart(start, start.addDays(365)), str("365 d"));
    EXPECT_EQ(KVRSharedMethods::timeDifferenceBetweenStart(start, start.addDays(366)), str("1 y"));
    EXPECT_EQ(KVRSharedMethods::timeDifferenceBetweenStart(start, start.addYears(3).addDays(-1)), str("2 y"));
}

// Runs `body` with the process's local zone set to `zone` (as TZ names it), then restores the zone.
void inLocalZone(const char *zone, const std::function<void()> &body)
{
    const QByteArray saved = qgetenv("TZ");
    lumaret::test::setEnvironment("TZ", zone);
    tzset();
    body();
    lumaret::test::setEnvironment("TZ", saved);
    tzset();
}

TEST(SharedText, RelativeTimeIsTheSameStepByStepAcrossDaylightSavingChanges)
{
    // Ages within one offset from UTC are worked out by plain arithmetic on instants; every other age
    // takes calendar steps in local time. Around each change of offset (daylight saving, a zone's
    // change of side of the date line, Ramadan's suspended summer time, half-hour changes), both answer
    // the same for posts from seconds to twelve years old, both ways.
    const char *zones[] = {"Europe/London",  "America/New_York", "Australia/Lord_Howe", "Africa/Casablanca",
                           "Pacific/Apia",   "Asia/Kolkata",     "UTC"};
    const qint64 ages[] = {1'000,          59'000,          3'599'000,        3'600'000,         23LL * 3'600'000,
                           86'399'000,     86'400'000,      25LL * 3'600'000, 47LL * 3'600'000,  2 * 86'400'000LL,
                           7 * 86'400'000LL + 3'600'000, 30 * 86'400'000LL, 61 * 86'400'000LL, 62 * 86'400'000LL,
                           63 * 86'400'000LL, 200 * 86'400'000LL, 364 * 86'400'000LL, 365 * 86'400'000LL,
                           366 * 86'400'000LL + 3'600'000, 367 * 86'400'000LL, 1096 * 86'400'000LL,
                           4383 * 86'400'000LL};
    int compared = 0;
    for (const char *zone : zones) {
        const QTimeZone tz(zone);
        ASSERT_TRUE(tz.isValid()) << zone;
        QList<qint64> instants;
        for (const auto &[from, to] : {std::pair{QDate(2011, 6, 1), QDate(2012, 6, 1)},
                                       std::pair{QDate(2024, 1, 1), QDate(2025, 6, 1)}}) {
            for (const QTimeZone::OffsetData &t : tz.transitions(QDateTime(from, QTime(0, 0), QTimeZone::utc()),
                                                                 QDateTime(to, QTime(0, 0), QTimeZone::utc())))
                instants << t.atUtc.toMSecsSinceEpoch();
        }
        // Zones without changes: one ordinary day.
        if (instants.isEmpty())
            instants << QDateTime(QDate(2024, 3, 31), QTime(1, 0), QTimeZone::utc()).toMSecsSinceEpoch();
        // The turn of a year, where calendar years begin, and a leap day.
        instants << QDateTime(QDate(2025, 1, 1), QTime(0, 0), tz).toMSecsSinceEpoch()
                 << QDateTime(QDate(2024, 2, 29), QTime(12, 0), tz).toMSecsSinceEpoch()
                 << QDateTime(QDate(2025, 3, 1), QTime(6, 0), tz).toMSecsSinceEpoch();
        SCOPED_TRACE(zone);
        inLocalZone(zone, [&] {
            for (const qint64 change : instants) {
                for (qint64 around = -40LL * 3'600'000; around <= 40LL * 3'600'000; around += 97 * 60'000) {
                    const QDateTime now = QDateTime::fromMSecsSinceEpoch(change + around, QTimeZone::utc());
                    for (const qint64 age : ages) {
                        for (const qint64 signedAge : {age, -age}) {
                            const QDateTime date = now.addMSecs(-signedAge);
                            const QString quick = KVRSharedMethods::timeDifferenceBetweenStart(date, now);
                            const QString steps = KVRSharedMethods::timeDifferenceStepByStep(date, now);
                            ++compared;
                            if (quick != steps) {
                                ADD_FAILURE() << date.toString(Qt::ISODateWithMs).toStdString() << " to "
                                              << now.toString(Qt::ISODateWithMs).toStdString() << ": "
                                              << quick.toStdString() << " against " << steps.toStdString();
                                return;
                            }
                        }
                    }
                }
            }
        });
    }
    EXPECT_GT(compared, 80'000);

    // Spot checks in London: 25 hours over the autumn change are one calendar day and one hour; 23 hours
    // over the spring change are a whole calendar day.
    inLocalZone("Europe/London", [] {
        const QDateTime autumn(QDate(2024, 10, 26), QTime(12, 0), QTimeZone::utc());
        EXPECT_EQ(KVRSharedMethods::timeDifferenceBetweenStart(autumn, autumn.addSecs(25 * 3600)), str("1 d"));
        const QDateTime spring(QDate(2024, 3, 30), QTime(12, 0), QTimeZone::utc());
        EXPECT_EQ(KVRSharedMethods::timeDifferenceBetweenStart(spring, spring.addSecs(23 * 3600)), str("1 d"));
        EXPECT_EQ(KVRSharedMethods::timeDifferenceBetweenStart(spring, spring.addSecs(22 * 3600)), str("22 h"));
    });
}

TEST(SharedText, RelativeTimesOfFarOutDatesAreDefinedAtOnce)
{
    // The service's "time" can be any number: far out of range a date is invalid and has no age; far but in
    // range it still counts calendar years, both ways.
    const QDateTime now(QDate(2024, 5, 1), QTime(12, 0), QTimeZone::utc());
    const QDateTime invalid = QDateTime::fromSecsSinceEpoch(qint64(1e16), QTimeZone::utc());
    EXPECT_EQ(KVRSharedMethods::timeDifferenceBetweenStart(invalid, now), str("?"));
    EXPECT_EQ(KVRSharedMethods::timeDifferenceBetweenStart(now, invalid), str("?"));
    EXPECT_EQ(KVRSharedMethods::timeDifferenceBetweenStart(QDateTime(), QDateTime()), str("?"));
    for (const double seconds : {1e14, -1e14, 9e15, -9e15, 1e13}) {
        const QDateTime far = QDateTime::fromSecsSinceEpoch(qint64(seconds), QTimeZone::utc());
        const QString age = KVRSharedMethods::timeDifferenceBetweenStart(far, now);
        SCOPED_TRACE(seconds);
        if (!far.isValid()) {
            EXPECT_EQ(age, str("?"));
            continue;
        }
        EXPECT_TRUE(age.endsWith(str(" y")) || age == str("?")) << age.toStdString();
        if (age != str("?")) {
            EXPECT_EQ(age.startsWith(QLatin1Char('-')), seconds > 0) << age.toStdString();
        }
    }
}

TEST(SharedText, CreationAndLastPostDatesComeFromTheThreadSummary)
{
    struct Case {
        QVariantMap dictionary;
        qint64 created, last;
    } cases[] = {
        {{{"time", 1400000000}}, 1400000000, 1400000000},
        {{{"time", 1400000000},
          {"last_replies", QVariantList{QVariantMap{{"time", 1400000100}}, QVariantMap{{"time", 1400000200}}}}},
         1400000000, 1400000200},
        {{{"time", 1400000000}, {"last_replies", QVariantList{}}}, 1400000000, 0},
        {{{"time", QStringLiteral("1400000000")}}, 1400000000, 1400000000},
        {{}, 0, 0},
    };
    for (const Case &c : cases) {
        QDateTime created, last;
        KVRSharedMethods::setCreationDateAndLastPostDateFromPostDictionary(&created, &last, c.dictionary);
        EXPECT_EQ(created.toSecsSinceEpoch(), c.created);
        EXPECT_EQ(last.toSecsSinceEpoch(), c.last);
    }
}

TEST(SharedText, DictionaryHelpersKeepAbsentAndNullApart)
{
    const QVariantMap dictionary{{"a", 1}, {"n", Null}};
    EXPECT_EQ(KVRSharedMethods::objectForKeyInDictionary("a", dictionary), QVariant(1));
    EXPECT_EQ(KVRSharedMethods::objectForKeyInDictionary("n", dictionary).metaType().id(), QMetaType::Nullptr);
    EXPECT_FALSE(KVRSharedMethods::objectForKeyInDictionary("missing", dictionary).isValid());
    EXPECT_FALSE(KVRSharedMethods::objectForKeyInDictionary("a", QVariant()).isValid());

    EXPECT_EQ(KVRSharedMethods::safeObjectWithObject(QVariant()).metaType().id(), QMetaType::Nullptr);
    EXPECT_EQ(KVRSharedMethods::safeObjectWithObject(QStringLiteral("x")), QVariant(QStringLiteral("x")));
}

TEST(SharedText, DataIsReadAsStrictUtf8)
{
    EXPECT_EQ(KVRSharedMethods::stringFromDataWithColourScheme(QByteArray("Gr\xc3\xbc\xc3\x9f" "e"), 2), str("Grüße"));
    EXPECT_EQ(KVRSharedMethods::stringFromDataWithColourScheme(QByteArray(), 0), str(""));
    EXPECT_FALSE(KVRSharedMethods::stringFromDataWithColourScheme(QByteArray("ok \xff\xfe"), 0).has_value());
}

} // namespace
