#include "ui/text_label.h"

#include <algorithm>

#include <QPainter>
#include <QScreen>
#include <QTextLayout>

namespace kasumida {

namespace {

// Lays text out in lines of the given width; returns the number of lines.
// Paths have no blanks to break at: a line that must break does so after
// the last '/' that fits, so that folder names stay whole, and anywhere
// when no '/' does.
int LayOut(QTextLayout& layout, qreal width)
{
    QTextOption option(Qt::AlignLeft | Qt::AlignTop);
    option.setWrapMode(QTextOption::WrapAnywhere);
    layout.setTextOption(option);
    const QString& text = layout.text();
    layout.beginLayout();
    int lines = 0;
    qreal y = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        const int start = line.textStart();
        const int end = start + line.textLength();
        if (end < text.size()) {
            const auto slash = text.lastIndexOf(QLatin1Char('/'), end - 1);
            if (slash > start && slash + 1 < end)
                line.setNumColumns(static_cast<int>(slash + 1 - start), width);
        }
        line.setPosition(QPointF(0, y));
        y += line.height();
        ++lines;
    }
    layout.endLayout();
    return lines;
}

// The text with as few characters as needed taken out of its middle, and an
// ellipsis in their place, so that it fits maxLines lines: both the start of
// a path and its file name stay readable.
QString Fitted(const QString& text, const QFont& font, qreal width, int maxLines)
{
    const auto fits = [&](const QString& candidate) {
        QTextLayout layout(candidate, font);
        return LayOut(layout, width) <= maxLines;
    };
    if (fits(text))
        return text;
    const auto without = [&](qsizetype removed) {
        const qsizetype kept = text.size() - removed;
        return text.left(kept - kept / 2) + QChar(0x2026) + text.right(kept / 2);
    };
    qsizetype low = 1, high = text.size();  // the smallest count that fits lies in [low, high]
    while (low < high) {
        const qsizetype middle = low + (high - low) / 2;
        if (fits(without(middle)))
            high = middle;
        else
            low = middle + 1;
    }
    return without(low);
}

}  // namespace

TextLabel::TextLabel(QWidget* parent) : QWidget(parent)
{
    pendingPaint_.setSingleShot(true);
    connect(&pendingPaint_, &QTimer::timeout, this, qOverload<>(&QWidget::update));
}

void TextLabel::setText(const QString& text)
{
    if (text == text_)
        return;
    text_ = text;
    if (pendingPaint_.isActive())
        return;  // the timer paints whatever text is current when it fires
    const qint64 since = sincePaint_.isValid() ? sincePaint_.elapsed() : frameInterval_;
    if (since >= frameInterval_)
        update();
    else
        pendingPaint_.start(frameInterval_ - static_cast<int>(since));
}

void TextLabel::paintEvent(QPaintEvent*)
{
    sincePaint_.start();
    frameInterval_ = FrameInterval();
    const int maxLines = std::max(1, height() / fontMetrics().lineSpacing());
    const QString shown = Fitted(text_, font(), width(), maxLines);
    setToolTip(shown == text_ ? QString() : text_);

    QTextLayout layout(shown, font());
    LayOut(layout, width());
    QPainter painter(this);
    painter.setPen(palette().color(foregroundRole()));
    layout.draw(&painter, QPointF(0, 0));
}

QStringList TextLabel::Lines() const
{
    const int maxLines = std::max(1, height() / fontMetrics().lineSpacing());
    QTextLayout layout(Fitted(text_, font(), width(), maxLines), font());
    LayOut(layout, width());
    QStringList lines;
    for (int i = 0; i < layout.lineCount(); ++i)
        lines << layout.text().mid(layout.lineAt(i).textStart(), layout.lineAt(i).textLength());
    return lines;
}

int TextLabel::FrameInterval() const
{
    const qreal hertz = screen() != nullptr ? screen()->refreshRate() : 60.0;
    return std::max(1, static_cast<int>(1000.0 / std::max(hertz, 1.0)));
}

}  // namespace kasumida
