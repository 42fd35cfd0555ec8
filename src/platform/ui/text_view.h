#pragma once

#include "platform/ui/view.h"

#include <QFont>

class QPlainTextEdit;

namespace ui {

class TextView;

class TextViewDelegate {
public:
    virtual ~TextViewDelegate() = default;
    virtual bool textViewShouldBeginEditing(TextView *) { return true; }
    virtual void textViewDidBeginEditing(TextView *) {}
    virtual void textViewDidEndEditing(TextView *) {}
    // A change the user is about to make: the range replaced (UTF-16 units) and its replacement.
    // Answer false to refuse it; the delegate may set the view's text itself meanwhile, which then stands.
    virtual bool textViewShouldChangeTextInRangeReplacementText(TextView *, int /*location*/, int /*length*/,
                                                                const QString & /*replacement*/)
    {
        return true;
    }
    virtual void textViewDidChange(TextView *) {}
    virtual void textViewDidChangeSelection(TextView *) {}
};

// A scrolling multi-line text area over QPlainTextEdit.
class TextView : public View {
    Q_OBJECT
public:
    explicit TextView(QWidget *parent = nullptr);

    QString text() const;
    void setText(const QString &t);
    QFont font() const;
    void setFont(const QFont &f);
    // Invalid: the appearance's text-view colours.
    QColor textColor() const;
    void setTextColor(const QColor &c);
    bool isEditable() const;
    void setEditable(bool e);
    bool isSelectable() const { return m_selectable; }
    void setSelectable(bool s);
    // Selected range as (location, length) in characters.
    std::pair<int, int> selectedRange() const;
    void setSelectedRange(int location, int length);
    void scrollRangeToVisible(int location, int length);
    void insertText(const QString &t);
    void setKeyboardAppearance(int) {}  // no on-screen keyboard

    TextViewDelegate *delegate() const { return m_delegate; }
    void setDelegate(TextViewDelegate *d) { m_delegate = d; }

    bool becomeFirstResponder();
    bool resignFirstResponder();
    bool isFirstResponder() const;

    QPlainTextEdit *editor() const { return m_edit; }

    void layoutSubviews() override;
    void appearanceDidChange() override;

protected:
    bool eventFilter(QObject *o, QEvent *e) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void applyColours();
    void editorTextChanged();
    QPlainTextEdit *m_edit = nullptr;
    QString m_lastText;           // the text before the change being asked about
    bool m_askingDelegate = false;
    bool m_setDuringAsk = false;
    QColor m_textColor;
    bool m_selectable = true;
    TextViewDelegate *m_delegate = nullptr;
};

} // namespace ui
