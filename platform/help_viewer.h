#pragma once
// The program's help window: a non-modal viewer of the help document (HTML)
// that opens at its contents. A missing or unreadable help file is reported
// in the window itself, with the path that was looked for. It knows nothing
// of what the help says.

#include <QString>
#include <QWidget>

class QTextBrowser;

namespace velmora {

class HelpViewer : public QWidget {
    Q_OBJECT
public:
    explicit HelpViewer(QWidget* parent = nullptr);

    // Loads `path` afresh and shows it at its contents, raised and active.
    void showContents(const QString& path);

    QString text() const;

private:
    QTextBrowser* browser_;
};

}  // namespace velmora
