#pragma once

#include "platform/ui/appearance.h"
#include "platform/ui/view.h"

namespace ui {

class SearchBar;
class TextField;
class Button;

class SearchBarDelegate {
public:
    virtual ~SearchBarDelegate() = default;
    virtual bool searchBarShouldBeginEditing(SearchBar *) { return true; }
    virtual void searchBarTextDidBeginEditing(SearchBar *) {}
    virtual void searchBarTextDidEndEditing(SearchBar *) {}
    virtual void searchBarTextDidChange(SearchBar *, const QString &) {}
    virtual void searchBarSearchButtonClicked(SearchBar *) {}
    virtual void searchBarCancelButtonClicked(SearchBar *) {}
};

enum class SearchBarStyle { Default, Prominent, Minimal };

// A search field with an optional Cancel button, in a bar.
class SearchBar : public View {
    Q_OBJECT
public:
    static constexpr qreal Height = 44;

    explicit SearchBar(QWidget *parent = nullptr);

    QString text() const;
    void setText(const QString &t);
    QString placeholder() const;
    void setPlaceholder(const QString &p);
    bool showsCancelButton() const { return m_showsCancel; }
    void setShowsCancelButton(bool s, bool animated = false);

    // Invalid colours follow the appearance.
    QColor barTintColor() const;
    void setBarTintColor(const QColor &c) { m_barTint = c; update(); }
    BarStyle barStyle() const;
    void setBarStyle(BarStyle s) { m_barStyle = s; m_hasBarStyle = true; update(); }
    SearchBarStyle searchBarStyle() const { return m_searchBarStyle; }
    void setSearchBarStyle(SearchBarStyle s) { m_searchBarStyle = s; update(); }
    void setTranslucent(bool) {}  // bars here are always opaque
    // The field's background (a picture stretched behind the text); null: the appearance's colour.
    void setSearchFieldBackgroundImage(const QImage &image);

    // The text field inside the bar (what the toolkit keeps under a private key).
    TextField *searchField() const { return m_field; }
    Button *cancelButton() const { return m_cancel; }

    SearchBarDelegate *delegate() const { return m_delegate; }
    void setDelegate(SearchBarDelegate *d) { m_delegate = d; }

    bool becomeFirstResponder();
    bool resignFirstResponder();

    void layoutSubviews() override;
    QSizeF sizeThatFits(const QSizeF &size) const override;
    void appearanceDidChange() override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    TextField *m_field = nullptr;
    Button *m_cancel = nullptr;
    bool m_showsCancel = false;
    QColor m_barTint;
    BarStyle m_barStyle = BarStyle::Default;
    bool m_hasBarStyle = false;
    SearchBarStyle m_searchBarStyle = SearchBarStyle::Default;
    QImage m_fieldBackground;
    SearchBarDelegate *m_delegate = nullptr;
};

} // namespace ui
