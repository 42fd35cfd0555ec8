// The fake imageboard as a program: serves a folder laid out like the service on 127.0.0.1, so the app
// can be tried without the internet.
//
//   fakeboard FOLDER [--port N] [--plist FILE] [--cut-media] [--uncompressed] [--silent-once PATH]...
//             [--silent PATH]... [--gone PATH]... [--post-answer FILE]
#include "support/fake_board.h"
#include "support/fake_captcha.h"

#include <QCommandLineParser>
#include <QGuiApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdio>

// Runs a local fake imageboard over HTTP from a folder of fixtures, so the app can be tried
// without the network. It reads the command line, starts a FakeBoard on the folder, adds the
// captcha no-script page, then applies the requested faults: cut media, a fixed post answer, 404
// paths, and silent paths. Next it writes the address list for LUMARET_API_URLS and logs every
// request to stdout. Listening comes before the plist is named and the start-up message is
// printed, because both use the port the board actually got. The Qt event loop then serves
// requests until the process is stopped.
int main(int argc, char **argv)
{
    // The captcha stand-in's picture is drawn with a font: a GUI application, needing no screen.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The platform plugin is chosen when QGuiApplication is constructed, so the variable must be
    // set before this line.
    QGuiApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("fakeboard"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Serves a folder of imageboard fixtures over HTTP on 127.0.0.1."));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("FOLDER"),
                                 QStringLiteral("Folder with boards.json, <board>/catalog.json, <board>/<page>.json, "
                                                "<board>/thread/<no>.json and media under <board>/."));
    const QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("Port to listen on (default: any free)."),
                                        QStringLiteral("N"), QStringLiteral("0"));
    const QCommandLineOption plistOption(QStringLiteral("plist"),
                                         QStringLiteral("Where to write the address list for LUMARET_API_URLS "
                                                        "(default: fakeboard-APIURLs-<port>.plist in the temp folder)."),
                                         QStringLiteral("FILE"));
    const QCommandLineOption cutOption(QStringLiteral("cut-media"),
                                       QStringLiteral("Send every full-size image and video (not the thumbnails) cut to "
                                                      "half, with no length announced, as a server that hangs up part way."));
    const QCommandLineOption plainOption(QStringLiteral("uncompressed"),
                                         QStringLiteral("Send every answer as it is, never compressed, with its length "
                                                        "(as image hosts send media)."));
    const QCommandLineOption silentOption(QStringLiteral("silent-once"),
                                          QStringLiteral("Take the first request for PATH (e.g. /g/thread/1.json) and "
                                                         "never answer it, as a board that is slow to answer."),
                                          QStringLiteral("PATH"));
    const QCommandLineOption silentAlwaysOption(QStringLiteral("silent"),
                                                QStringLiteral("Take every request for PATH and never answer it, as a "
                                                               "board that has stopped answering."),
                                                QStringLiteral("PATH"));
    const QCommandLineOption goneOption(QStringLiteral("gone"),
                                        QStringLiteral("Answer PATH with 404, as for a deleted thread."), QStringLiteral("PATH"));
    const QCommandLineOption postAnswerOption(QStringLiteral("post-answer"),
                                              QStringLiteral("Answer every post with the page in FILE (a refusal such as "
                                                             "a ban page) instead of the board's own checks."),
                                              QStringLiteral("FILE"));
    parser.addOption(postAnswerOption);
    parser.addOption(silentOption);
    parser.addOption(silentAlwaysOption);
    parser.addOption(goneOption);
    parser.addOption(portOption);
    parser.addOption(plistOption);
    parser.addOption(cutOption);
    parser.addOption(plainOption);
    // process() handles --help itself and exits on unknown options, so the code below only sees
    // parsed input.
    parser.process(app);

    const QStringList args = parser.positionalArguments();
    // Exactly one positional argument is accepted, and it must be an existing directory;
    // showHelp(2) ends the program with status 2, like the other usage errors.
    if (args.size() != 1 || !QFileInfo(args.first()).isDir()) {
        std::fprintf(stderr, "fakeboard: give one folder to serve\n");
        parser.showHelp(2);
    }
    bool ok = false;
    const uint port = parser.value(portOption).toUInt(&ok);
    // toUInt fails on "-1" or "abc", but "70000" parses, so the range is checked separately: 70000
    // is rejected with status 2.
    if (!ok || port > 65535) {
        std::fprintf(stderr, "fakeboard: bad port %s\n", qPrintable(parser.value(portOption)));
        return 2;
    }

    // An absolute path keeps the served root fixed, even when the folder was given relative to the
    // current directory.
    lumaret::test::FakeBoard board(QDir(args.first()).absolutePath());
    if (!board.listen(quint16(port))) {
        std::fprintf(stderr, "fakeboard: cannot listen on 127.0.0.1:%u\n", port);
        // Status 1 marks run-time failures, kept apart from status 2 for bad arguments.
        return 1;
    }
    // The captcha provider's no-script page, answered with a token whatever is typed; pages go out
    // compressed to clients that accept it, as web servers send them.
    lumaret::test::noscript::install(board);
    if (parser.isSet(cutOption)) {
        const QDir root(board.root());
        // Only files directly inside each board folder are matched, not deeper ones; names ending
        // in "s.jpg" are taken as thumbnails and skipped. For example, /g/123.jpg is cut while
        // /g/123s.jpg is served whole.
        for (const QString &boardName : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            const QStringList media = QDir(root.filePath(boardName))
                                          .entryList({QStringLiteral("*.jpg"), QStringLiteral("*.png"), QStringLiteral("*.gif"),
                                                      QStringLiteral("*.webm")}, QDir::Files);
            for (const QString &file : media)
                if (!file.endsWith(QLatin1String("s.jpg")))
                    board.setFault(QStringLiteral("/%1/%2").arg(boardName, file), lumaret::test::Fault::truncatedWithoutLength());
        }
    }
    if (parser.isSet(postAnswerOption)) {
        QFile page(parser.value(postAnswerOption));
        if (!page.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "fakeboard: cannot read %s\n", qPrintable(page.fileName()));
            return 2;
        }
        // The page is read once and the same bytes are installed as the answer at /<board>/post
        // for every board folder.
        const QByteArray answer = page.readAll();
        const QDir root(board.root());
        for (const QString &boardName : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            board.setPostAnswer(QStringLiteral("/%1/post").arg(boardName), answer);
    }
    for (const QString &path : parser.values(goneOption))
        board.removeContent(path);
    for (const QString &path : parser.values(silentOption))
        board.setFault(path, lumaret::test::Fault::delayedBy(24 * 3600 * 1000).limitedTo(1));
    for (const QString &path : parser.values(silentAlwaysOption))
        board.setFault(path, lumaret::test::Fault::delayedBy(24 * 3600 * 1000));
    // Compression is on unless --uncompressed is given.
    board.setCompressesAnswers(!parser.isSet(plainOption));
    const QString plist = parser.isSet(plistOption)
        ? parser.value(plistOption)
        : QDir::temp().filePath(QStringLiteral("fakeboard-APIURLs-%1.plist").arg(board.port()));
    if (!board.writeApiUrlsPlist(plist)) {
        std::fprintf(stderr, "fakeboard: cannot write %s\n", qPrintable(plist));
        return 1;
    }
    QObject::connect(&board, &lumaret::test::FakeBoard::requestReceived, [](const lumaret::test::RecordedRequest &r) {
        // Each request is printed as "METHOD path", with "?query" added only when there is a
        // query, e.g. "GET /g/catalog.json".
        std::printf("%s %s%s%s\n", r.method.constData(), qPrintable(r.path), r.query.isEmpty() ? "" : "?",
                    qPrintable(r.query));
        // Flushing after each line makes the log appear at once even when stdout is a pipe and not
        // a terminal.
        std::fflush(stdout);
    });

    // The environment variables printed here point the app at this board's address list, media
    // hosts and captcha page.
    std::printf("Serving %s at http://%s\n\n", qPrintable(board.root()), qPrintable(board.hostAndPort()));
    std::printf("Start the app with:\n");
    std::printf("  LUMARET_API_URLS=%s \\\n", qPrintable(plist));
    std::printf("  LUMARET_MEDIA_HOSTS=%s \\\n", qPrintable(board.mediaHosts()));
    std::printf("  LUMARET_CAPTCHA_URL=%s lumaret\n\n", qPrintable(board.captchaBaseURL()));
    std::printf("The fake board speaks plain HTTP: switch \"Use HTTPS\" off in the app's settings.\n\n");
    std::fflush(stdout);
    // Requests are served only inside this event loop, which runs until the process is stopped;
    // its exit code becomes the program's.
    return app.exec();
}
