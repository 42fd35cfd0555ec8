#include "platform/ui/animation.h"

#include "platform/ui/view.h"

#include <QEasingCurve>
#include <QPointer>
#include <QTimer>
#include <QVariantAnimation>
#include <vector>

namespace ui {

namespace {

bool g_enabled = true;

struct FrameChange {
    QPointer<View> view;
    QRectF from, to;
};
struct AlphaChange {
    QPointer<View> view;
    qreal from, to;
};
struct Transaction {
    std::vector<FrameChange> frames;
    std::vector<AlphaChange> alphas;
};
std::vector<Transaction *> g_transactions;

void runAnimated(double duration, const AnimationBlock &animations, const AnimationCompletion &completion)
{
    Transaction t;
    g_transactions.push_back(&t);
    if (animations)
        animations();
    g_transactions.pop_back();

    const int ms = qMax(1, int(duration * 1000));
    if (t.frames.empty() && t.alphas.empty()) {
        QTimer::singleShot(ms, [completion] {
            if (completion)
                completion(true);
        });
        return;
    }
    auto *anim = new QVariantAnimation;
    anim->setStartValue(0.0);
    anim->setEndValue(1.0);
    anim->setDuration(ms);
    anim->setEasingCurve(QEasingCurve::InOutQuad);
    auto frames = t.frames;
    auto alphas = t.alphas;
    QObject::connect(anim, &QVariantAnimation::valueChanged, [frames, alphas](const QVariant &v) {
        const qreal p = v.toReal();
        for (const auto &f : frames)
            if (f.view)
                applyAnimatedFrame(f.view, QRectF(f.from.x() + (f.to.x() - f.from.x()) * p,
                                                  f.from.y() + (f.to.y() - f.from.y()) * p,
                                                  f.from.width() + (f.to.width() - f.from.width()) * p,
                                                  f.from.height() + (f.to.height() - f.from.height()) * p));
        for (const auto &a : alphas)
            if (a.view)
                a.view->setAlpha(a.from + (a.to - a.from) * p);
    });
    QObject::connect(anim, &QVariantAnimation::finished, [frames, alphas, completion] {
        for (const auto &f : frames)
            if (f.view)
                applyAnimatedFrame(f.view, f.to);
        for (const auto &a : alphas)
            if (a.view)
                a.view->setAlpha(a.to);
        if (completion)
            completion(true);
    });
    anim->start(QAbstractAnimation::DeleteWhenStopped);
}

} // namespace

namespace detail {
// Called by View: answers true when the change was taken by an open animation block.
bool recordFrameChange(View *view, const QRectF &from, const QRectF &to)
{
    if (g_transactions.empty() || !g_enabled)
        return false;
    g_transactions.back()->frames.push_back({view, from, to});
    return true;
}
bool recordAlphaChange(View *view, qreal from, qreal to)
{
    if (g_transactions.empty() || !g_enabled)
        return false;
    g_transactions.back()->alphas.push_back({view, from, to});
    return true;
}
} // namespace detail

void setAnimationsEnabled(bool enabled) { g_enabled = enabled; }
bool areAnimationsEnabled() { return g_enabled; }

void animate(double durationSeconds, const AnimationBlock &animations, const AnimationCompletion &completion)
{
    if (!g_enabled || durationSeconds <= 0) {
        // Nested blocks inside a disabled one must not record either.
        const bool was = g_enabled;
        g_enabled = false;
        if (animations)
            animations();
        g_enabled = was;
        if (completion)
            completion(true);
        return;
    }
    runAnimated(durationSeconds, animations, completion);
}

void animate(double durationSeconds, double delaySeconds, const AnimationBlock &animations,
             const AnimationCompletion &completion)
{
    if (!g_enabled || delaySeconds <= 0) {
        animate(durationSeconds, animations, completion);
        return;
    }
    QTimer::singleShot(int(delaySeconds * 1000), [=] { animate(durationSeconds, animations, completion); });
}

void performWithoutAnimation(const AnimationBlock &block)
{
    const bool was = g_enabled;
    g_enabled = false;
    if (block)
        block();
    g_enabled = was;
}

void afterAnimation(double durationSeconds, const std::function<void()> &fn)
{
    if (!g_enabled || durationSeconds <= 0) {
        fn();
        return;
    }
    QTimer::singleShot(int(durationSeconds * 1000), fn);
}

} // namespace ui
