/*
 * Ties views and button states to ImageLoader through a child ViewBinding per slot, found again by
 * its object name, which remembers the last address, holds the running LoadTicket and plays
 * animations. Each load() rebinds first, which raises the binding's generation. It then shows a
 * memory hit at once, or else the placeholder, and its callbacks drop any result whose binding is
 * gone or whose generation has moved on. The public functions only choose the slot and the setter.
 * Cancelling and showImage() rebind to an empty address, so anything still arriving is ignored.
 */
#include "platform/image/view_loading.h"

#include "platform/ui/button.h"
#include "platform/ui/image_view.h"

#include <QTimer>

namespace image {

namespace {

using Show = std::function<void(const QImage &)>;

// Plays an animated image's frames through a setter, each for its own delay.
class AnimationPlayer : public QObject
{
public:
    // Expects frames() and frameDelaysMs() to be non-empty and of equal length: the first frame is
    // shown and timed here, in the constructor.
    AnimationPlayer(const DecodedImage &image, Show show, QObject *parent)
        : QObject(parent)
        , m_image(image)
        , m_frames(image.frames())
        , m_delays(image.frameDelaysMs())
        , m_show(std::move(show))
    {
        // Single shot, because each frame restarts the timer with its own delay.
        m_timer.setSingleShot(true);
        connect(&m_timer, &QTimer::timeout, this, &AnimationPlayer::advance);
        m_show(m_frames.first());
        m_timer.start(m_delays.first());
    }
    bool isRunning() const { return m_timer.isActive(); }

private:
    void advance()
    {
        int next = m_frame + 1;
        // With three frames and loopCount 1, frames 0, 1 and 2 play, m_loops goes to 1 and they
        // play again. At the next end m_loops (1) is at least 1, so the timer is not restarted and
        // isRunning() turns false.
        if (next >= m_frames.size()) {
            // loopCount: -1 for ever, otherwise how many times to play again after the first.
            if (m_image.loopCount() >= 0 && m_loops >= m_image.loopCount())
                return;   // ends on the last frame
            ++m_loops;
            next = 0;
        }
        m_frame = next;
        m_show(m_frames.at(m_frame));
        m_timer.start(m_delays.at(m_frame));
    }

    DecodedImage m_image;
    QList<QImage> m_frames;
    QList<int> m_delays;
    Show m_show;
    QTimer m_timer;
    int m_frame = 0;
    int m_loops = 0;
};

// What a view (or one state of a button) was last asked to show; a child of the view, so it goes
// with it and takes the view's running load with it.
class ViewBinding : public QObject
{
public:
    ViewBinding(const QString &name, Show show, QObject *parent)
        : QObject(parent)
        , m_show(std::move(show))
    {
        setObjectName(name);
    }
    // Cancelling here drops the loader's callbacks as well; the QPointer in load() guards the
    // callbacks that are already queued.
    ~ViewBinding() override { ticket.cancel(); }

    // Forgets the earlier address: its load is dropped and whatever it would deliver is stale.
    quint64 rebind(const QUrl &address)
    {
        ticket.cancel();
        stopAnimation();
        url = address;
        // load()'s callbacks compare against this number, so a delivery from any earlier load
        // carries an older one and is dropped.
        return ++generation;
    }
    void show(const DecodedImage &image)
    {
        stopAnimation();
        // The player is this binding's child: stopAnimation() deletes it, and otherwise it goes
        // with the binding.
        if (image.isAnimated())
            m_player = new AnimationPlayer(image, m_show, this);
        else
            m_show(image.image());
    }
    void showStill(const QImage &still)
    {
        stopAnimation();
        m_show(still);
    }
    void stopAnimation()
    {
        delete m_player;
        m_player = nullptr;
    }
    bool isAnimating() const { return m_player && m_player->isRunning(); }

    QUrl url;
    LoadTicket ticket;
    quint64 generation = 0;

private:
    Show m_show;
    AnimationPlayer *m_player = nullptr;
};

// One name per slot, so a view and each button state keep separate bindings.
QString bindingName(const QString &slot)
{
    return QStringLiteral("image.binding.") + slot;
}

ViewBinding *findBinding(const QObject *target, const QString &slot)
{
    // Direct children only, so a binding belonging to a nested child is never taken for this
    // target's.
    return target->findChild<ViewBinding *>(bindingName(slot), Qt::FindDirectChildrenOnly);
}

ViewBinding *binding(QObject *target, const QString &slot, const Show &show)
{
    if (ViewBinding *found = findBinding(target, slot))
        return found;
    // The setter is kept only when the binding is created; later calls reuse the first one.
    return new ViewBinding(bindingName(slot), show, target);
}

void load(ViewBinding *b, const ImageRequest &request, const QImage &placeholder, ImageLoader::Success success,
          ImageLoader::Failure failure, ImageLoader *loader)
{
    if (!loader)
        loader = ImageLoader::shared();
    const quint64 generation = b->rebind(request.url);
    // An empty address is never looked up in memory, but it still goes to loader->load() below.
    const DecodedImage hit = request.url.isEmpty() ? DecodedImage() : loader->cachedImage(request);
    if (!hit.isNull()) {
        b->show(hit);
        if (success)
            success(hit, ImageSource::Memory);
        return;
    }
    b->showStill(placeholder);
    QPointer<ViewBinding> weak(b);
    // The binding may be deleted with its view, and it may have been rebound since; either case
    // makes a late callback do nothing.
    auto current = [weak, generation] { return weak && weak->generation == generation; };
    b->ticket = loader->load(
        request,
        [weak, current, success](const DecodedImage &image, ImageSource source) {
            if (!current())
                return;
            // The load has ended, so the ticket is cleared and a later rebind's cancel has nothing
            // left to drop. On failure the placeholder stays.
            weak->ticket = LoadTicket();
            weak->show(image);
            if (success)
                success(image, source);
        },
        [weak, current, failure](const LoadError &error) {
            if (!current())
                return;
            weak->ticket = LoadTicket();
            if (failure)
                failure(error);
        });
}

const QString ViewSlot = QStringLiteral("view");

QString buttonSlot(unsigned state)
{
    // For state 2 this gives "button.2".
    return QStringLiteral("button.%1").arg(state);
}

Show viewSetter(ui::ImageView *view)
{
    return [view](const QImage &image) { view->setImage(image); };
}

} // namespace

void setImageWithRequest(ui::ImageView *view, const ImageRequest &request, const QImage &placeholder,
                         ImageLoader::Success success, ImageLoader::Failure failure, ImageLoader *loader)
{
    load(binding(view, ViewSlot, viewSetter(view)), request, placeholder, std::move(success), std::move(failure),
         loader);
}

void setImageWithRequest(ui::Button *button, unsigned state, const ImageRequest &request, const QImage &placeholder,
                         ImageLoader::Success success, ImageLoader::Failure failure, ImageLoader *loader)
{
    const Show show = [button, state](const QImage &image) { button->setImage(image, state); };
    load(binding(button, buttonSlot(state), show), request, placeholder, std::move(success), std::move(failure),
         loader);
}

void cancelImageLoad(ui::ImageView *view)
{
    if (ViewBinding *b = findBinding(view, ViewSlot))
        b->rebind(QUrl());
}

void cancelImageLoad(ui::Button *button, unsigned state)
{
    if (ViewBinding *b = findBinding(button, buttonSlot(state)))
        b->rebind(QUrl());
}

QUrl imageAddress(const ui::ImageView *view)
{
    const ViewBinding *b = findBinding(view, ViewSlot);
    return b ? b->url : QUrl();
}

void showImage(ui::ImageView *view, const DecodedImage &image)
{
    ViewBinding *b = binding(view, ViewSlot, viewSetter(view));
    // Rebinding to an empty address drops any running load, so it cannot overwrite this image, and
    // imageAddress() answers empty.
    b->rebind(QUrl());
    b->show(image);
}

void stopAnimation(ui::ImageView *view)
{
    if (ViewBinding *b = findBinding(view, ViewSlot))
        b->stopAnimation();
}

bool isAnimating(const ui::ImageView *view)
{
    const ViewBinding *b = findBinding(view, ViewSlot);
    return b && b->isAnimating();
}

} // namespace image
