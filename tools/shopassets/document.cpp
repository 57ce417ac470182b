/*
 * Turns a small line-based text markup into HTML and prints it through QTextDocument into an A4
 * PDF. Each trimmed line becomes a heading, a list item or a paragraph, with its text
 * HTML-escaped. The PDF is first written to a sibling ".part" file and is only renamed over the
 * target once it holds data.
 */
#include "tools/shopassets/document.h"

#include <QFile>
#include <QFileInfo>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTextDocument>

#include <stdexcept>

void WriteTextDocumentPdf(const std::string& source, const std::string& target) {
  QFile in(QString::fromStdString(source));
  if (!in.open(QIODevice::ReadOnly | QIODevice::Text)) throw std::runtime_error("cannot read " + source);
  const QStringList lines = QString::fromUtf8(in.readAll()).split(QLatin1Char('\n'));
  QString html = QStringLiteral("<html><body style=\"font-family: sans-serif; font-size: 10pt\">");
  bool inList = false;
  for (const QString& raw : lines) {
    const QString line = raw.trimmed();
    const bool item = line.startsWith(QLatin1String("- "));
    // Any line that is not an item closes an open list, and that includes blank lines, so a blank
    // line between items starts a new list.
    if (inList && !item) {
      html += QStringLiteral("</ul>");
      inList = false;
    }
    if (line.isEmpty()) continue;
    if (line.startsWith(QLatin1String("## ")))
      html += QStringLiteral("<h3>") + line.mid(3).toHtmlEscaped() + QStringLiteral("</h3>");
    else if (line.startsWith(QLatin1String("# ")))
      html += QStringLiteral("<h2>") + line.mid(2).toHtmlEscaped() + QStringLiteral("</h2>");
    else if (item) {
      if (!inList) html += QStringLiteral("<ul>");
      inList = true;
      html += QStringLiteral("<li>") + line.mid(2).toHtmlEscaped() + QStringLiteral("</li>");
    } else {
      html += QStringLiteral("<p>") + line.toHtmlEscaped() + QStringLiteral("</p>");
    }
  }
  if (inList) html += QStringLiteral("</ul>");
  html += QStringLiteral("</body></html>");

  const QString out = QString::fromStdString(target);
  const QString part = out + QStringLiteral(".part");
  {
    QPdfWriter pdf(part);
    pdf.setPageSize(QPageSize(QPageSize::A4));
    pdf.setPageMargins(QMarginsF(20, 20, 20, 20), QPageLayout::Millimeter);
    pdf.setTitle(QStringLiteral("Informationspflichten im Fernabsatz"));
    pdf.setCreator(QStringLiteral("Vendrakor"));
    QTextDocument doc;
    doc.setHtml(html);
    doc.print(&pdf);
  }
  // QFile::rename does not replace an existing file, so the old target is removed first.
  QFile::remove(out);
  if (QFileInfo(part).size() == 0 || !QFile::rename(part, out)) {
    QFile::remove(part);
    throw std::runtime_error("cannot write " + target);
  }
}
