#pragma once
// A text viewer that keeps what it was asked to show (the log window's lines) for a test.
#include "foundation/transferlog.h"

#include <QList>
#include <QStringList>

namespace tav::test {

class RecordingViewer : public ITextViewer {
public:
    void showLines(const QStringList& lines) override { shown << lines; }
    QList<QStringList> shown;
};

} // namespace tav::test
