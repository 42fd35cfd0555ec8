#include "platform/ui/animation.h"

#include "platform/ui/view.h"

#include <QEasingCurve>
#include <QPointer>
#include <QVariantAnimation>
#include <algorithm>
#include <vector>

namespace ui {

namespace detail {

namespace {
int g_applying = 0;
struct ApplyingScope {
    ApplyingScope() { ++g_applying; }
    ~ApplyingScope() { --g_applying; }
};
} // namespace

bool applyingAnimation() { return g_applying > 0; }

// One animation block's recorded changes, applied at a fraction between their start and end values.
class AnimationRun : public QObject {
public:
    struct FrameChange {
        QPointer<View> view;
        QRectF from, to;
    };
    struct AlphaChange {
        QPointer<View> view;
        qreal from, to;
        quint64 generation;   // the view's alpha generation this change was recorded at
    };
    struct TransformChange {
        QPointer<View> view;
        Transform3D from, to;
    };

    std::vector<FrameChange> frames;
    std::vector<AlphaChange> alphas;
    std::vector<TransformChange> transforms;
    AnimationCompletion completion;
    int durationMs = 1;

    bool empty() const { return frames.empty() && alphas.empty() && transforms.empty(); }

    void apply(qreal p)
    {
        m_fraction = p;
        const ApplyingScope applying;
        for (const auto &f : frames)
            if (f.view)
                applyAnimatedFrame(f.view, QRectF(f.from.x() + (f.to.x() - f.from.x()) * p,
                                                  f.from.y() + (f.to.y() - f.from.y()) * p,
                                                  f.from.width() + (f.to.width() - f.from.width()) * p,
                                                  f.from.height() + (f.to.height() - f.from.height()) * p));
        // An alpha set or animated since this change was recorded is the one that stays.
        for (const auto &a : alphas)
            if (a.view && a.view->alphaGeneration() == a.generation)
                a.view->setAlpha(a.from + (a.to - a.from) * p);
        for (const auto &t : transforms)
            if (t.view)
                applyLayerTransform(t.view, p >= 1 ? t.to : p <= 0 ? t.from : Transform3D::interpolate(t.from, t.to, p));
    }

    // Runs from the current fraction to `target` over `ms`, with `easing`, then completes and frees itself.
    void play(qreal target, int ms, QEasingCurve::Type easing)
    {
        delete m_anim.data();
        if (ms <= 0 || !areAnimationsEnabled()) {
            apply(target);
            complete();
            return;
        }
        auto *anim = new QVariantAnimation(this);
        m_anim = anim;
        anim->setStartValue(m_fraction);
        anim->setEndValue(target);
        anim->setDuration(ms);
        anim->setEasingCurve(easing);
        QObject::connect(anim, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) { apply(v.toReal()); });
        QObject::connect(anim, &QVariantAnimation::finished, this, [this, target] {
            apply(target);
            complete();
        });
        anim->start();
    }

    qreal fraction() const { return m_fraction; }

private:
    void complete()
    {
        if (m_completed)
            return;
        m_completed = true;
        const auto done = completion;
        deleteLater();
        if (done)
            done(true);
    }

    qreal m_fraction = 0;
    bool m_completed = false;
    QPointer<QVariantAnimation> m_anim;
};

} // namespace detail

namespace {

bool g_enabled = true;
std::vector<detail::AnimationRun *> g_transactions;
// The group that takes the animations started now, if any.
DrivenAnimations *g_capture = nullptr;
std::vector<QPointer<detail::AnimationRun>> *g_captured = nullptr;

bool recording() { return !g_transactions.empty() && (g_enabled || g_capture); }

void runAnimated(double duration, const AnimationBlock &animations, const AnimationCompletion &completion)
{
    auto *run = new detail::AnimationRun;
    run->durationMs = qMax(1, int(duration * 1000));
    run->completion = completion;
    g_transactions.push_back(run);
    if (animations)
        animations();
    g_transactions.pop_back();

    if (g_captured) {
        // Stand at the start until the driver moves it.
        run->apply(0);
        g_captured->emplace_back(run);
        return;
    }
    // A block that animates nothing still completes after its duration: its wait is an animation too,
    // so it keeps to the animation time (which a test may drive) like the others.
    run->play(1, run->durationMs, QEasingCurve::InOutQuad);
}

} // namespace

namespace detail {
// Called by View: answers true when the change was taken by an open animation block.
bool recordFrameChange(View *view, const QRectF &from, const QRectF &to)
{
    if (!recording())
        return false;
    g_transactions.back()->frames.push_back({view, from, to});
    return true;
}
bool recordAlphaChange(View *view, qreal from, qreal to)
{
    if (!recording())
        return false;
    g_transactions.back()->alphas.push_back({view, from, to, view->alphaGeneration()});
    return true;
}
bool recordTransformChange(View *view, const Transform3D &from, const Transform3D &to)
{
    if (!recording())
        return false;
    g_transactions.back()->transforms.push_back({view, from, to});
    return true;
}
} // namespace detail

void setAnimationsEnabled(bool enabled) { g_enabled = enabled; }
bool areAnimationsEnabled() { return g_enabled; }

void animate(double durationSeconds, const AnimationBlock &animations, const AnimationCompletion &completion)
{
    if (g_capture) {
        runAnimated(durationSeconds, animations, completion);
        return;
    }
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

void performWithoutAnimation(const AnimationBlock &block)
{
    const bool was = g_enabled;
    g_enabled = false;
    DrivenAnimations *capture = std::exchange(g_capture, nullptr);
    auto *captured = std::exchange(g_captured, nullptr);
    if (block)
        block();
    g_enabled = was;
    g_capture = capture;
    g_captured = captured;
}

// ---- driven animations ----

DrivenAnimations::~DrivenAnimations()
{
    // Whatever is left unfinished stays where it was driven to.
    for (const auto &r : m_runs)
        if (r)
            r->deleteLater();
}

void DrivenAnimations::capture(const std::function<void()> &fn)
{
    DrivenAnimations *outer = std::exchange(g_capture, this);
    auto *outerList = std::exchange(g_captured, &m_runs);
    if (fn)
        fn();
    g_capture = outer;
    g_captured = outerList;
}

void DrivenAnimations::setProgress(double fraction)
{
    m_progress = std::clamp(fraction, 0.0, 1.0);
    for (const auto &r : m_runs)
        if (r)
            r->apply(m_progress);
}

void DrivenAnimations::playTo(double fraction, double speed)
{
    fraction = std::clamp(fraction, 0.0, 1.0);
    if (speed <= 0)
        speed = 1;
    const auto runs = m_runs;
    m_runs.clear();
    for (const auto &r : runs)
        if (r)
            r->play(fraction, int(r->durationMs * std::abs(fraction - r->fraction()) / speed), QEasingCurve::OutCubic);
    m_progress = fraction;
}

} // namespace ui
