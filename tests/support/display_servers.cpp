/*
 * Starts and stops display servers for tests run without a desktop: an Xvfb X server, a window
 * manager on it, and weston as a Wayland compositor, either headless or inside the X screen.
 * DisplayServers keeps a copy of the system environment with the display variables removed. It
 * adds DISPLAY, WAYLAND_DISPLAY and XDG_RUNTIME_DIR as each server comes up, so programs started
 * with that environment reach these servers. The object owns every launched process and stops them
 * newest first. Start calls return an empty string on success and a message otherwise; the window
 * manager and weston in X need startX first. Screen pixels are read back over XCB for checks.
 */
#include "support/display_servers.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QSysInfo>
#include <QThread>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <unistd.h>
#include <xcb/xcb.h>

namespace lumaret::displays {

namespace {

// Milliseconds allowed for a server to come up or for a window manager to take a window.
constexpr int StartMs = 20000;

// Polls `condition` until it holds or `ms` pass; the servers are other processes, so no events are needed.
bool pollUntil(const std::function<bool()> &condition, int ms)
{
    const QDeadlineTimer deadline(ms);
    while (!condition()) {
        // The condition is checked before the deadline, so it is tried at least once even when ms
        // is zero.
        if (deadline.hasExpired())
            return false;
        QThread::msleep(20);
    }
    return true;
}

// An XCB connection to one display and the screen its name selects; ok() is false if the
// connection failed or that screen does not exist.
struct XConnection {
    xcb_connection_t *c = nullptr;
    xcb_screen_t *screen = nullptr;
    explicit XConnection(const QString &display)
    {
        int number = 0;
        const QByteArray name = display.toLocal8Bit();
        // An empty name passes null, so xcb falls back to this process's DISPLAY variable.
        c = xcb_connect(name.isEmpty() ? nullptr : name.constData(), &number);
        // On error screen stays null, so ok() reports the failure; the destructor still
        // disconnects, since xcb_connect returns a connection object even on error.
        if (xcb_connection_has_error(c))
            return;
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
        // Steps through the root screens to the number the display name chose, for example 0 for
        // :1.0.
        for (int i = 0; it.rem && i < number; ++i)
            xcb_screen_next(&it);
        screen = it.rem ? it.data : nullptr;
    }
    ~XConnection() { xcb_disconnect(c); }
    XConnection(const XConnection &) = delete;
    bool ok() const { return screen != nullptr; }

    xcb_atom_t atom(const char *name) const
    {
        // only_if_exists is 0, so the server creates the atom if it lacks it; a failed reply gives
        // XCB_ATOM_NONE.
        xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t a = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return a;
    }

    // The 32-bit values of a property of the root window.
    std::vector<uint32_t> rootProperty(xcb_atom_t property, xcb_atom_t type) const
    {
        std::vector<uint32_t> values;
        xcb_get_property_reply_t *reply =
            xcb_get_property_reply(c, xcb_get_property(c, 0, screen->root, property, type, 0, 1024), nullptr);
        if (reply && reply->format == 32) {
            const auto *data = static_cast<const uint32_t *>(xcb_get_property_value(reply));
            // The value length is in bytes, so dividing by four gives the number of 32-bit values.
            values.assign(data, data + xcb_get_property_value_length(reply) / 4);
        }
        std::free(reply);
        return values;
    }
};

} // namespace

QStringList missingPrograms(const QStringList &programs)
{
    // A program counts as missing when findExecutable finds no path for it.
    QStringList missing;
    for (const QString &program : programs)
        if (QStandardPaths::findExecutable(program).isEmpty())
            missing << program;
    return missing;
}

DisplayServers::DisplayServers() : m_env(QProcessEnvironment::systemEnvironment())
{
    // Removing these keeps launched programs off the caller's own display until a server here sets
    // them.
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        m_env.remove(QString::fromLatin1(name));
}

DisplayServers::~DisplayServers() { stopAll(); }

void DisplayServers::stopAll()
{
    // Newest first, so a window manager or weston in X ends before the X server it uses.
    for (auto it = m_processes.rbegin(); it != m_processes.rend(); ++it) {
        QProcess &p = **it;
        if (p.state() == QProcess::NotRunning)
            continue;
        // terminate asks the process to end; if it has not ended within five seconds, kill forces
        // it.
        p.terminate();
        if (!p.waitForFinished(5000)) {
            p.kill();
            p.waitForFinished(5000);
        }
    }
    m_processes.clear();
}

QProcess *DisplayServers::launch(const QString &program, const QStringList &arguments)
{
    const QString path = QStandardPaths::findExecutable(program);
    if (path.isEmpty())
        return nullptr;
    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(m_env);
    // Standard error is discarded, but standard output stays readable, which startX needs for
    // Xvfb's display number.
    process->setStandardErrorFile(QProcess::nullDevice());
    process->start(path, arguments);
    // A process that fails to start is not kept; its unique_ptr destroys it on return.
    if (!process->waitForStarted(10000))
        return nullptr;
    m_processes.push_back(std::move(process));
    return m_processes.back().get();
}

QString DisplayServers::startX(QSize screen)
{
    // Xvfb writes the number it took to its standard output once clients can connect.
    QProcess *x = launch(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                                  QStringLiteral("0"), QStringLiteral("%1x%2x24").arg(screen.width()).arg(screen.height()),
                                                  QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    if (!x)
        return QStringLiteral("Xvfb did not start");
    QByteArray number;
    const QDeadlineTimer deadline(StartMs);
    // Output may arrive in pieces, so reading goes on until a full line arrives, Xvfb exits, or
    // StartMs pass.
    while (!number.contains('\n') && x->state() == QProcess::Running && !deadline.hasExpired()) {
        x->waitForReadyRead(100);
        number += x->readAllStandardOutput();
    }
    bool ok = false;
    // For example, output "1\n" gives n = 1, and DISPLAY becomes :1.
    const int n = number.trimmed().toInt(&ok);
    if (!number.contains('\n') || !ok)
        return QStringLiteral("Xvfb gave no display");
    m_env.insert(QStringLiteral("DISPLAY"), QStringLiteral(":%1").arg(n));
    return {};
}

QString DisplayServers::startWindowManager(const QString &program)
{
    if (xDisplay().isEmpty())
        return QStringLiteral("no X server for %1").arg(program);
    QProcess *wm = launch(program, {});
    if (!wm)
        return QStringLiteral("%1 did not start").arg(program);
    // Connects to the new X server, not this process's own display.
    XConnection x(xDisplay());
    if (!x.ok())
        return QStringLiteral("cannot connect to %1").arg(xDisplay());
    // The window manager names what it supports as it takes the screen, and only then reads its settings
    // and theme: a window shown meanwhile waits for it. So a window of its own is shown and waited for
    // until it is managed (listed among the clients), and then closed.
    const xcb_atom_t clients = x.atom("_NET_CLIENT_LIST");
    // A 10x10 window at the root's origin.
    const xcb_window_t probe = xcb_generate_id(x.c);
    xcb_create_window(x.c, XCB_COPY_FROM_PARENT, probe, x.screen->root, 0, 0, 10, 10, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      x.screen->root_visual, 0, nullptr);
    xcb_map_window(x.c, probe);
    xcb_flush(x.c);
    // The wait also ends when the manager exits, so a crash is not waited out; that case is
    // reported below.
    const bool managing = pollUntil([&] {
        if (wm->state() != QProcess::Running)
            return true;
        const std::vector<uint32_t> listed = x.rootProperty(clients, XCB_ATOM_WINDOW);
        return std::find(listed.begin(), listed.end(), probe) != listed.end();
    }, StartMs);
    // The probe is destroyed and then waited on until it leaves the client list.
    xcb_destroy_window(x.c, probe);
    const bool gone = pollUntil([&] {
        const std::vector<uint32_t> listed = x.rootProperty(clients, XCB_ATOM_WINDOW);
        return std::find(listed.begin(), listed.end(), probe) == listed.end();
    }, StartMs);
    if (wm->state() != QProcess::Running)
        return QStringLiteral("%1 ended at its start").arg(program);
    // Success needs the probe to have been listed and then unlisted within StartMs each.
    return managing && gone ? QString() : QStringLiteral("%1 did not take the screen").arg(program);
}

QString DisplayServers::startWeston(WestonBackend backend, QSize screen)
{
    if (backend == WestonBackend::InX && xDisplay().isEmpty())
        return QStringLiteral("no X server for weston");
    // A fresh temporary folder holds the compositor's socket and is removed with this object.
    m_runtime = std::make_unique<QTemporaryDir>();
    if (!m_runtime->isValid())
        return QStringLiteral("no runtime folder");
    // Owner-only access, as the XDG base directory rules require of XDG_RUNTIME_DIR.
    QFile::setPermissions(m_runtime->path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    m_env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime->path());
    // The process id keeps socket names apart between test processes running at once.
    const QString socket = QStringLiteral("lumaret-%1").arg(getpid());
    QStringList arguments{QStringLiteral("--socket=") + socket, QStringLiteral("--idle-time=0"),
                          QStringLiteral("--width=%1").arg(screen.width()), QStringLiteral("--height=%1").arg(screen.height())};
    if (backend == WestonBackend::InX)
        // Every window full screen in weston's own window, which stands at the X screen's corner: a point of
        // a window is that point of the X screen.
        arguments << QStringLiteral("--backend=x11-backend.so") << QStringLiteral("--shell=kiosk-shell.so") << QStringLiteral("--use-pixman");
    else
        arguments << QStringLiteral("--backend=headless-backend.so");
    QProcess *weston = launch(QStringLiteral("weston"), arguments);
    if (!weston)
        return QStringLiteral("weston did not start");
    const QString path = QDir(m_runtime->path()).filePath(socket);
    // Waits for the socket file or for weston's exit, then checks the file again, since an exit
    // also ends the wait.
    if (!pollUntil([&] { return QFileInfo::exists(path) || weston->state() != QProcess::Running; }, StartMs) || !QFileInfo::exists(path))
        return QStringLiteral("weston made no socket");
    m_env.insert(QStringLiteral("WAYLAND_DISPLAY"), socket);
    return {};
}

namespace {

QImage readScreen(const QString &display, const QRect &wanted)
{
    XConnection x(display);
    if (!x.ok())
        return {};
    const xcb_setup_t *setup = xcb_get_setup(x.c);
    // A null rectangle means the whole screen; otherwise the area is clipped to the screen, so a
    // point off it gives an empty area.
    const QRect area = wanted.isNull() ? QRect(0, 0, x.screen->width_in_pixels, x.screen->height_in_pixels)
                                       : wanted.intersected(QRect(0, 0, x.screen->width_in_pixels, x.screen->height_in_pixels));
    if (area.isEmpty())
        return {};
    const uint16_t width = uint16_t(area.width());
    const uint16_t height = uint16_t(area.height());
    // The screens started here are 24 bits deep, four bytes a pixel, least significant byte first: Qt's
    // RGB32 on this machine's byte order.
    int bitsPerPixel = 0;
    // Finds the bits per pixel of the pixmap format matching the root depth.
    for (xcb_format_iterator_t f = xcb_setup_pixmap_formats_iterator(setup); f.rem; xcb_format_next(&f))
        if (f.data->depth == x.screen->root_depth)
            bitsPerPixel = f.data->bits_per_pixel;
    // Any other layout returns a null image instead of misreading bytes.
    if (x.screen->root_depth != 24 || bitsPerPixel != 32 || setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST
        || QSysInfo::ByteOrder != QSysInfo::LittleEndian)
        return {};
    xcb_get_image_reply_t *reply =
        xcb_get_image_reply(x.c, xcb_get_image(x.c, XCB_IMAGE_FORMAT_Z_PIXMAP, x.screen->root, int16_t(area.x()), int16_t(area.y()), width, height, ~0u), nullptr);
    if (!reply)
        return {};
    QImage picture;
    const int bytesPerLine = width * 4;
    // Lines are copied only when the reply holds enough bytes; for example, a 10x2 area needs 80.
    if (xcb_get_image_data_length(reply) >= bytesPerLine * height) {
        picture = QImage(width, height, QImage::Format_RGB32);
        const uint8_t *data = xcb_get_image_data(reply);
        for (int y = 0; y < height; ++y)
            std::memcpy(picture.scanLine(y), data + qsizetype(y) * bytesPerLine, size_t(bytesPerLine));
    }
    std::free(reply);
    return picture;
}

} // namespace

QImage xScreenPicture(const QString &display) { return readScreen(display, QRect()); }

QColor xScreenColour(const QPoint &at, const QString &display)
{
    const QImage pixel = readScreen(display, QRect(at, QSize(1, 1)));
    // An invalid QColor marks a failed read or a point off the screen.
    return pixel.isNull() ? QColor() : QColor(pixel.pixel(0, 0));
}

} // namespace lumaret::displays
