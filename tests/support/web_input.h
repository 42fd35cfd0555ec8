#pragma once

// Real mouse input on a web view's page, as a reader's click arrives: the engine takes a navigation as the
// reader's only when it follows such input.
#include "platform/web/web_view.h"
#include "support/test_app.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTest>

#include <memory>

namespace lumaret::test {

// A script's answer: whether it came while the caller waited, and its text.
struct ScriptAnswer {
    bool came = false;
    QString text;
};

// Runs a script (in the page's own world when `pageWorld`, where its scripts' objects live) and waits for its
// answer. A busy engine may answer after the wait gave up: the answer goes to state the call shares with the
// callback, never to the caller's frame, which is gone by then.
inline ScriptAnswer runScript(web::WebView &view, const QString &script, bool pageWorld = false, int timeoutMs = 15000)
{
    auto answer = std::make_shared<ScriptAnswer>();
    const auto take = [answer](const QString &r) {
        answer->text = r;
        answer->came = true;
    };
    if (pageWorld)
        view.evaluateJavaScriptInPage(script, take);
    else
        view.evaluateJavaScript(script, take);
    waitUntil([&] { return answer->came; }, timeoutMs);
    return *answer;
}

// Runs a script in the page and waits for its answer (empty when none came).
inline QString evaluateIn(web::WebView &view, const QString &script)
{
    return runScript(view, script).text;
}

// Clicks the middle of the first element `selector` finds. The renderer may take input only some time
// after its page loaded (a busy machine shows it): the pointer moves over the element until the page has
// seen a move there, and only then is it clicked. False when there is no such element or the page never
// saw the pointer.
inline bool clickInPage(web::WebView &view, const QString &selector)
{
    const QString where = evaluateIn(
        view, QStringLiteral("(function(){var e=document.querySelector(%1);if(!e)return '';e.scrollIntoView({block:'center'});"
                             "var r=e.getClientRects()[0]||e.getBoundingClientRect();"
                             "return Math.round(r.left+Math.min(r.width/2,8))+','+Math.round(r.top+r.height/2);})()")
                  .arg(QLatin1Char('\'') + QString(selector).replace(QLatin1Char('\''), QStringLiteral("\\'")) + QLatin1Char('\'')));
    const QStringList xy = where.split(QLatin1Char(','));
    if (xy.size() != 2 || !waitUntil([&] { return view.inputWidget() != nullptr; }, 10000))
        return false;
    const QPoint at(xy[0].toInt(), xy[1].toInt());
    QWidget *input = nullptr;
    int moves = 0;
    const bool seen = waitUntil(
        [&] {
            // The engine may make a new input widget for a new page (the old one stays a while, hidden):
            // the one shown under the point takes the input.
            input = view.childAt(at);
            if (!input)
                return false;
            const QPointF p(QPointF(input->mapFrom(&view, at)) + QPointF(++moves % 2, 0));
            QMouseEvent move(QEvent::MouseMove, p, input->mapToGlobal(p), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(input, &move);
            // Listened for in the document shown now (a page that was still on its way may have replaced
            // the one measured).
            return evaluateIn(view, QStringLiteral("(function(){if(!window.__listening){window.__listening=true;"
                                                   "document.addEventListener('mousemove',function(){window.__moved=true;});}"
                                                   "return window.__moved===true;})()"))
                == QStringLiteral("true");
        },
        30000);
    if (!seen)
        return false;
    QTest::mouseClick(input, Qt::LeftButton, Qt::NoModifier, input->mapFrom(&view, at));
    return true;
}

} // namespace lumaret::test
