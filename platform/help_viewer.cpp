/*
 * Shows an HTML file in a text browser that fills the window. A file that cannot be opened becomes
 * a plain-text message there, so the window comes up either way.
 */
#include "platform/help_viewer.h"

#include <QFile>
#include <QFileInfo>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

namespace velmora {

// Qt::Window keeps this a top-level window even with a parent, which still owns and deletes it.
HelpViewer::HelpViewer(QWidget* parent)
    : QWidget(parent, Qt::Window)
    , browser_(new QTextBrowser(this))
{
    setWindowTitle(tr("Velmora Help"));
    browser_->setOpenExternalLinks(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(browser_);
    resize(560, 480);
}

void HelpViewer::showContents(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        browser_->setPlainText(tr("The help file could not be opened:\n%1\n\n%2")
                                   .arg(QFileInfo(path).absoluteFilePath(), file.errorString()));
    } else {
        // Relative links and images are looked up beside the help file, since setHtml gets only
        // text.
        browser_->setSearchPaths({QFileInfo(path).absolutePath()});
        browser_->setHtml(QString::fromUtf8(file.readAll()));
        browser_->scrollToAnchor(QStringLiteral("contents"));
    }
    show();
    raise();
    activateWindow();
}

QString HelpViewer::text() const
{
    return browser_->toPlainText();
}

}  // namespace velmora
