#pragma once
// Qt 5.15's offscreen platform plugin never frees its screen and cursor (a toolkit leak, seen
// with a bare QApplication). Our own leaks still show: they are direct leaks from our frames.
#define OVIX_QT_LEAK_SUPPRESSIONS                           \
  "leak:libqoffscreen.so\n"                                 \
  "leak:QScreen::QScreen\n"                                 \
  "leak:QPlatformScreen::QPlatformScreen\n"                 \
  "leak:QWindowSystemInterface::handleScreenAdded\n"        \
  "leak:QtSharedPointer::ExternalRefCountData::getAndRef\n" \
  "leak:QObject::QObject\n"
