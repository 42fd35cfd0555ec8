#pragma once

#include "platform/ui/text_view.h"
#include "platform/ui/view_controller.h"

#include <QPointer>
#include <QVariantMap>

namespace ui {
class Label;
class Toolbar;
class BarButtonItem;
}

// Hears the text when the field editor is left.
class KVREditFieldViewControllerDelegate
{
public:
    virtual ~KVREditFieldViewControllerDelegate() = default;
    // One entry: the field name to the text.
    virtual void editViewControllerDismissed(const QVariantMap &values) = 0;
};

// The screen one field of the posting form (subject or comment) is written on: a text area filling the
// screen over a bar that counts the characters used of the limit and has "DONE" to leave the text area.
// Going back hands the text to the delegate under the field's name.
class KVREditFieldViewController : public ui::ViewController, public ui::TextViewDelegate
{
    Q_OBJECT

public:
    static constexpr qint64 DefaultLimit = 2000;

    explicit KVREditFieldViewController(QObject *parent = nullptr);

    // Any object; told only when it implements KVREditFieldViewControllerDelegate. Not owned.
    QObject *myDelegate() const { return m_myDelegate; }
    void setMyDelegate(QObject *delegate) { m_myDelegate = delegate; }
    QString fieldName() const { return m_fieldName; }
    void setFieldName(const QString &name) { m_fieldName = name; }
    QString textFieldString() const { return m_textFieldString; }
    void setTextFieldString(const QString &text) { m_textFieldString = text; }
    // In UTF-16 units, as text lengths are counted; 0 means 2000.
    qint64 maxCommentCharacters() const { return m_maxCommentCharacters; }
    void setMaxCommentCharacters(qint64 limit) { m_maxCommentCharacters = limit; }

    ui::TextView *editTextView() const { return m_editTextView; }
    ui::Label *characterCountLabel() const { return m_characterCountLabel; }
    ui::Toolbar *keyboardBar() const { return m_keyboardBar; }
    ui::BarButtonItem *doneItem() const { return m_doneItem; }
    // The gap under the text area; stays 0 here (there is no on-screen keyboard to make room for).
    qreal keyboardSpace() const { return m_keyboardSpace; }

    // Text typed here that has not gone back to the form yet.
    bool holdsUnsentWriting() const override;

    // The count label shows "<length>/<limit>".
    void setCharacterCountWithString(const QString &text);

    bool textViewShouldChangeTextInRangeReplacementText(ui::TextView *textView, int location, int length,
                                                        const QString &replacement) override;

    // The text being written takes the keys whenever the editor is in front.
    QWidget *viewForKeys() override;

protected:
    void loadView() override;
    void viewDidLoad() override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;

private:
    void showCount(qint64 length);
    void finishEditing();

    QPointer<QObject> m_myDelegate;
    QString m_fieldName;
    QString m_textFieldString;
    qint64 m_maxCommentCharacters = 0;
    ui::TextView *m_editTextView = nullptr;
    ui::Label *m_characterCountLabel = nullptr;
    ui::Toolbar *m_keyboardBar = nullptr;
    ui::BarButtonItem *m_doneItem = nullptr;
    qreal m_keyboardSpace = 0;
};
