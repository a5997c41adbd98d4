/*
 * Answers Qt's accessibility queries about an LedRowWidget with the words that the row supplies.
 * Once the factory is installed, Qt calls it for an object that needs an interface, and it builds
 * one for LED rows. Value, text and character count each ask the widget for its words afresh, so
 * nothing is cached here that could fall behind the row.
 */
#include "display/led_row_accessible.h"

#include "display/led_row_widget.h"

#include <QAccessibleWidget>

namespace velmora {

namespace {

class LedRowAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit LedRowAccessible(LedRowWidget* row)
        : QAccessibleWidget(row, QAccessible::StaticText)
    {
    }

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        // The class has two bases, so the pointer is converted to the text base before it becomes
        // a void*, which can no longer be adjusted.
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return words();
        return QAccessibleWidget::text(t);
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.readOnly = true;
        return state;
    }

    // The text: the words, with neither caret nor selection.
    QString text(int startOffset, int endOffset) const override
    {
        const QString all = words();
        // The end is settled first because it bounds the start. With 12 characters, (5, -1) gives
        // the last seven and (20, 30) gives an empty string.
        if (endOffset < 0 || endOffset > all.size())
            endOffset = static_cast<int>(all.size());
        startOffset = qBound(0, startOffset, endOffset);
        return all.mid(startOffset, endOffset - startOffset);
    }
    int characterCount() const override { return static_cast<int>(words().size()); }
    void selection(int, int* startOffset, int* endOffset) const override
    {
        *startOffset = 0;
        *endOffset = 0;
    }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override { }
    void removeSelection(int) override { }
    void setSelection(int, int, int) override { }
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override { }
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override { }
    QString attributes(int, int* startOffset, int* endOffset) const override
    {
        *startOffset = 0;
        *endOffset = characterCount();
        return {};
    }

private:
    // The unchecked cast holds because the factory builds this class for nothing but an
    // LedRowWidget.
    QString words() const { return static_cast<const LedRowWidget*>(widget())->words(); }
};

QAccessibleInterface* LedRowFactory(const QString&, QObject* object)
{
    if (auto* row = qobject_cast<LedRowWidget*>(object))
        return new LedRowAccessible(row);
    // Null leaves any other object to Qt's remaining factories.
    return nullptr;
}

}  // namespace

void InstallLedRowAccessibility()
{
    static const bool installed = [] {
        QAccessible::installFactory(LedRowFactory);
        return true;
    }();
    (void)installed;
}

}  // namespace velmora
