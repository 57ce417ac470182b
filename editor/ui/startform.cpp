/*
 * Builds the welcome page from top to bottom: a bold heading at 1.6 times the default point size,
 * the picture from the compiled-in startform resource, centred, and the program name. Stretches of
 * weight 1 above the picture and 2 below the name split the free space one to two.
 */
#include "editor/ui/startform.h"

#include "common/lang.h"

#include <QLabel>
#include <QPixmap>
#include <QVBoxLayout>

static void InitStartFormResource() { Q_INIT_RESOURCE(startform); }

TStartForm::TStartForm(QWidget* parent) : TPageForm(QStringLiteral("StartForm"), parent) {
  // The resource is registered before the ":/startform/" pixmap path below is loaded.
  InitStartFormResource();
  auto* layout = new QVBoxLayout(this);
  auto* heading = new QLabel(QString::fromStdString(lang.Label(kLabelWelcome)), this);
  heading->setObjectName(QStringLiteral("heading"));
  QFont f = heading->font();
  f.setPointSizeF(f.pointSizeF() * 1.6);
  f.setBold(true);
  heading->setFont(f);
  heading->setStyleSheet(QStringLiteral("padding: 6px;"));
  layout->addWidget(heading);
  layout->addStretch(1);
  auto* picture = new QLabel(this);
  picture->setObjectName(QStringLiteral("picture"));
  picture->setPixmap(QPixmap(QStringLiteral(":/startform/welcome.jpg")));
  picture->setAlignment(Qt::AlignCenter);
  layout->addWidget(picture);
  auto* name = new QLabel(QString::fromStdString(lang.Label(kLabelProgramName)), this);
  name->setObjectName(QStringLiteral("programName"));
  name->setAlignment(Qt::AlignCenter);
  layout->addWidget(name);
  layout->addStretch(2);
}
