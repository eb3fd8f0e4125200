#include "ui/text_label.h"

#include <algorithm>

#include <QPainter>
#include <QScreen>
#include <QTextOption>

namespace kasumida {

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
    QPainter painter(this);
    painter.setPen(palette().color(foregroundRole()));
    QTextOption option(Qt::AlignLeft | Qt::AlignTop);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    painter.drawText(QRectF(rect()), text_, option);
}

int TextLabel::FrameInterval() const
{
    const qreal hertz = screen() != nullptr ? screen()->refreshRate() : 60.0;
    return std::max(1, static_cast<int>(1000.0 / std::max(hertz, 1.0)));
}

}  // namespace kasumida
