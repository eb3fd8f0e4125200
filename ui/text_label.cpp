#include "ui/text_label.h"

#include <algorithm>
#include <functional>
#include <optional>

#include <QFontMetricsF>
#include <QPainter>
#include <QScreen>
#include <QTextLayout>

namespace kasumida {

namespace {

// A path breaks after a folder's '/', and before what a full-width blank
// sets after the path (the chosen mesh).
bool BreaksAfter(QChar c) { return c == QLatin1Char('/') || c == QChar(0x3000); }

// Lays text out in lines of the given width; returns the number of lines.
// Paths have no blanks to break at: a line that must break does so after
// the last '/' that fits, so that the folder or file name after it stays
// whole, and anywhere when no '/' does or the name is longer than a line.
int LayOut(QTextLayout& layout, qreal width)
{
    QTextOption option(Qt::AlignLeft | Qt::AlignTop);
    option.setWrapMode(QTextOption::WrapAnywhere);
    layout.setTextOption(option);
    const QString& text = layout.text();
    const QFontMetricsF metrics(layout.font());
    layout.beginLayout();
    int lines = 0;
    qreal y = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        const int start = line.textStart();
        const int end = start + line.textLength();
        if (end < text.size()) {
            qsizetype slash = end - 1;
            while (slash > start && !BreaksAfter(text[slash]))
                --slash;
            qsizetype next = slash + 1;
            while (next < text.size() && !BreaksAfter(text[next]))
                ++next;
            const QString name = text.mid(slash + 1, next + 1 - (slash + 1));
            if (slash > start && slash + 1 < end && metrics.horizontalAdvance(name) <= width)
                line.setNumColumns(static_cast<int>(slash + 1 - start), width);
        }
        line.setPosition(QPointF(0, y));
        y += line.height();
        ++lines;
    }
    layout.endLayout();
    return lines;
}

// part with as few characters as needed taken out of its middle, and an
// ellipsis in their place, followed by rest, so that it fits; nothing when
// it does not fit even with the whole of part taken out.
std::optional<QString> ShortenedToFit(const QString& part, const QString& rest,
                                      const std::function<bool(const QString&)>& fits)
{
    const auto without = [&](qsizetype removed) {
        const qsizetype kept = part.size() - removed;
        return part.left(kept - kept / 2) + QChar(0x2026) + part.right(kept / 2) + rest;
    };
    if (!fits(without(part.size())))
        return std::nullopt;
    qsizetype low = 1, high = part.size();  // the smallest count that fits lies in [low, high]
    while (low < high) {
        const qsizetype middle = low + (high - low) / 2;
        if (fits(without(middle)))
            high = middle;
        else
            low = middle + 1;
    }
    return without(low);
}

// The text shortened in its middle to fit maxLines lines, so that both the
// start of a path and its end stay readable. The folders give way first:
// the file's own name, and what follows it, stays whole while it can.
QString Fitted(const QString& text, const QFont& font, qreal width, int maxLines)
{
    const std::function<bool(const QString&)> fits = [&](const QString& candidate) {
        QTextLayout layout(candidate, font);
        return LayOut(layout, width) <= maxLines;
    };
    if (fits(text))
        return text;
    if (const auto slash = text.lastIndexOf(QLatin1Char('/')); slash > 0)
        if (const std::optional<QString> folders = ShortenedToFit(text.left(slash), text.mid(slash), fits))
            return *folders;
    return ShortenedToFit(text, {}, fits).value_or(QString(QChar(0x2026)));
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
