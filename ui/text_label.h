#pragma once

#include <QElapsedTimer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>

namespace kasumida {

// A transparent caption drawn from its top-left corner, wrapped after the
// last '/' that fits a line (anywhere when none does: paths have no blanks
// to wrap at). A text too long for the box shows as
// many whole lines as fit, with characters taken out of its middle; the whole
// text is then in the tool tip.
//
// text() always holds the latest text, but a new text is painted at most once
// per screen frame: a running conversion sets the status line thousands of
// times a second, and a repaint for each would cost more than the conversion.
// The last text set is always painted.
class TextLabel : public QWidget {
    Q_OBJECT

public:
    explicit TextLabel(QWidget* parent = nullptr);

    QString text() const { return text_; }
    void setText(const QString& text);

    // The lines the text is painted in, as the label's width breaks them.
    QStringList Lines() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int FrameInterval() const;

    QString text_;
    int frameInterval_ = 16;  // milliseconds, refreshed at every paint
    QElapsedTimer sincePaint_;
    QTimer pendingPaint_;
};

}  // namespace kasumida
