// The help document as the help window shows it: found beside the program,
// opening at its contents, with every link leading somewhere inside it.

#include "platform/help_viewer.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTextBlock>
#include <QTextDocument>

#include <gtest/gtest.h>

namespace velmora {
namespace {

// Where the build put the program, and so its help document.
QString HelpPath()
{
    return QDir(QStringLiteral(VELMORA_BUILT_APP_DIR)).filePath(QStringLiteral("VELMORA.HLP"));
}

QString ReadHelp()
{
    QFile file(HelpPath());
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

struct Links {
    QSet<QString> anchors;
    QSet<QString> hrefs;
};

// What Qt's rich text made of the document: the anchors it can scroll to
// and the links it will follow.
Links LinksOf(const QTextDocument& doc)
{
    Links links;
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            for (const QString& name : format.anchorNames())
                links.anchors.insert(name);
            if (format.isAnchor() && !format.anchorHref().isEmpty())
                links.hrefs.insert(format.anchorHref());
        }
    }
    return links;
}

TEST(HelpDocument, LiesBesideTheProgramAndOpensAtItsContents)
{
    const QString html = ReadHelp();
    ASSERT_FALSE(html.isEmpty()) << HelpPath().toStdString();
    QTextDocument doc;
    doc.setHtml(html);
    EXPECT_EQ(doc.metaInformation(QTextDocument::DocumentTitle), QStringLiteral("Velmora Help"));
    const Links links = LinksOf(doc);
    ASSERT_TRUE(links.anchors.contains(QStringLiteral("contents")));
    // The contents come first: nothing but the title lies before them.
    EXPECT_TRUE(doc.begin().text().startsWith(QStringLiteral("Velmora Help")));
}

TEST(HelpDocument, EveryLinkLeadsToASectionOfItsOwn)
{
    QTextDocument doc;
    doc.setHtml(ReadHelp());
    const Links links = LinksOf(doc);
    ASSERT_GE(links.hrefs.size(), 9);
    for (const QString& href : links.hrefs) {
        ASSERT_TRUE(href.startsWith(QLatin1Char('#'))) << href.toStdString();
        EXPECT_TRUE(links.anchors.contains(href.mid(1))) << href.toStdString();
    }
    // Every section can be reached from the contents, and back.
    for (const QString& anchor : links.anchors)
        EXPECT_TRUE(links.hrefs.contains(QLatin1Char('#') + anchor)) << anchor.toStdString();
}

TEST(HelpDocument, NeedsNothingBeyondItself)
{
    const QString html = ReadHelp();
    ASSERT_FALSE(html.isEmpty());
    for (const char* pattern : {"<script", "<img", "<link", "<iframe", "<object", "src=", "style="})
        EXPECT_FALSE(html.contains(QLatin1String(pattern), Qt::CaseInsensitive)) << pattern;
}

TEST(HelpDocument, ShowsInTheHelpWindow)
{
    HelpViewer viewer;
    viewer.showContents(HelpPath());
    EXPECT_TRUE(viewer.text().startsWith(QStringLiteral("Velmora Help")))
        << viewer.text().left(80).toStdString();
    EXPECT_TRUE(viewer.text().contains(QStringLiteral("If Velmora was killed while slipped")));
}

}  // namespace
}  // namespace velmora
