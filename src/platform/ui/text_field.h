#pragma once

#include "platform/ui/control.h"

#include <QFont>

class QLineEdit;

namespace ui {

class TextField;

enum class TextBorderStyle { None, Line, Bezel, RoundedRect };
enum class TextFieldViewMode { Never, WhileEditing, UnlessEditing, Always };
// Keyboard kinds and return-key labels belong to on-screen keyboards; fields keep them unused.
enum class KeyboardType { Default, ASCIICapable, NumbersAndPunctuation, URL, NumberPad, PhonePad, EmailAddress, DecimalPad };
enum class ReturnKeyType { Default, Go, Google, Join, Next, Route, Search, Send, Yahoo, Done };
enum class KeyboardAppearance { Default, Dark, Light };

class TextFieldDelegate {
public:
    virtual ~TextFieldDelegate() = default;
    virtual bool textFieldShouldBeginEditing(TextField *) { return true; }
    virtual void textFieldDidBeginEditing(TextField *) {}
    virtual bool textFieldShouldEndEditing(TextField *) { return true; }
    virtual void textFieldDidEndEditing(TextField *) {}
    // Return pressed; answer true to accept (the field then sends EditingDidEndOnExit).
    virtual bool textFieldShouldReturn(TextField *) { return true; }
    virtual bool textFieldShouldClear(TextField *) { return true; }
    // A change of the text about to be made: the range replaced and its replacement.
    virtual bool textFieldShouldChangeCharactersInRange(TextField *, int /*location*/, int /*length*/,
                                                       const QString & /*replacement*/)
    {
        return true;
    }
};

// A one-line text field over QLineEdit.
class TextField : public Control {
    Q_OBJECT
public:
    explicit TextField(QWidget *parent = nullptr);

    QString text() const;
    void setText(const QString &t);
    QString placeholder() const;
    void setPlaceholder(const QString &p);
    QFont font() const;
    void setFont(const QFont &f);
    QColor textColor() const { return m_textColor; }
    void setTextColor(const QColor &c);
    TextBorderStyle borderStyle() const { return m_border; }
    void setBorderStyle(TextBorderStyle s) { m_border = s; update(); }
    bool isSecureTextEntry() const;
    void setSecureTextEntry(bool s);
    TextFieldViewMode clearButtonMode() const { return m_clearMode; }
    void setClearButtonMode(TextFieldViewMode m);
    bool isEditing() const;
    bool isEditable() const;
    void setEditable(bool e);

    void setKeyboardType(KeyboardType) {}
    void setReturnKeyType(ReturnKeyType) {}
    void setKeyboardAppearance(KeyboardAppearance) {}
    void setAutocorrectionEnabled(bool) {}
    void setAutocapitalizationEnabled(bool) {}

    // The view shown inside the field on the left (a search glass, a label).
    void setLeftView(QWidget *v);

    TextFieldDelegate *delegate() const { return m_delegate; }
    void setDelegate(TextFieldDelegate *d) { m_delegate = d; }

    bool becomeFirstResponder();
    bool resignFirstResponder();
    bool isFirstResponder() const;

    QLineEdit *lineEdit() const { return m_edit; }

    void layoutSubviews() override;
    QSizeF sizeThatFits(const QSizeF &size) const override;
    void appearanceDidChange() override;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *o, QEvent *e) override;

private:
    void applyColours();

    QLineEdit *m_edit = nullptr;
    QPointer<QWidget> m_leftView;
    QColor m_textColor;
    TextBorderStyle m_border = TextBorderStyle::None;
    TextFieldViewMode m_clearMode = TextFieldViewMode::Never;
    TextFieldDelegate *m_delegate = nullptr;
    QString m_lastText;
    bool m_editing = false;
    bool m_askingDelegate = false;
};

} // namespace ui
