/*
 * Draws the status item's icon in an 18-point square: the mark image tinted to one colour, or a
 * stroked zigzag when the image is null, plus an optional corner badge. draw does the work on any
 * painter. image renders the same thing into a transparent buffer at a device pixel ratio.
 * markRect moves the mark clear of the badge. lockedGlyph loads the artwork once, trimmed by
 * trimmedToInk to its visible pixels, and image uses it as the default mark. Mark and badge
 * positions are given from the lower left and flipped into Qt coordinates by fromLowerLeft.
 */
#include "app/MenuBarIcon.hpp"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace qb::app::MenuBarIcon {

namespace {

// Points measured from the lower left, as the mark's geometry is given, into Qt's top-left
// coordinates.
QPointF fromLowerLeft(const QRectF& r, double x, double y) {
    // Qt's y grows downward, so y is subtracted from the bottom edge: in an 18-point rect at the
    // origin, (2.6, 5.4) becomes (2.6, 12.6).
    return {r.left() + x, r.bottom() - y};
}

// The stroke runs from bottom-left up to top-left, down to the centre at 0.32 of the height above
// the bottom, up to top-right and down to bottom-right.
void drawFallback(QPainter& painter, const QRectF& g, const QColor& colour) {
    QPainterPath zigzag;
    zigzag.moveTo(g.left(), g.bottom());
    zigzag.lineTo(g.left(), g.top());
    zigzag.lineTo(g.center().x(), g.bottom() - 0.32 * g.height());
    zigzag.lineTo(g.right(), g.top());
    zigzag.lineTo(g.right(), g.bottom());
    painter.setPen(QPen(colour, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(zigzag);
}

// The mark's alpha, filled with the colour, at the painter's resolution.
void drawMark(QPainter& painter, const QRectF& target, const QImage& mark, const QColor& colour) {
    // Tinting at the device's pixel size keeps the mark sharp on dense screens: a 12.8-point
    // target at ratio 2 gives ceil(25.6) = 26 pixels a side.
    const qreal ratio = painter.device()->devicePixelRatioF();
    const QSize pixels(static_cast<int>(std::ceil(target.width() * ratio)),
                       static_cast<int>(std::ceil(target.height() * ratio)));
    QImage tinted(pixels, QImage::Format_ARGB32_Premultiplied);
    tinted.fill(Qt::transparent);
    {
        QPainter p(&tinted);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(QRectF(QPointF(0, 0), QSizeF(pixels)), mark);
        // SourceIn keeps each pixel's existing alpha and takes the fill's colour, so only the
        // mark's shape survives and its own colours are discarded.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(tinted.rect(), colour);
    }
    tinted.setDevicePixelRatio(ratio);
    painter.drawImage(target, tinted);
}

} // namespace

// The artwork keeps a margin around its ink; the geometry's mark rectangle is for the ink.
QImage trimmedToInk(const QImage& image) {
    // A null image comes back unchanged, and draw then falls back to the zigzag.
    if (image.isNull()) return image;
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    QRect ink;
    for (int y = 0; y < argb.height(); ++y)
        for (int x = 0; x < argb.width(); ++x)
            if (qAlpha(argb.pixel(x, y)) > 0) ink |= QRect(x, y, 1, 1);
    // Every pixel with any alpha is united into the rectangle, so ink bounds all visible pixels; a
    // fully transparent image has no ink and is returned as given.
    return ink.isEmpty() ? image : argb.copy(ink);
}

const QImage& lockedGlyph() {
    // A function-local static is built on the first call only, and the language makes that
    // initialisation thread-safe; a missing resource stays null for every later call.
    static const QImage mark = trimmedToInk(QImage(":/MenuBarQ.png"));
    return mark;
}

// With a badge, an 18-point rect gives a mark at (2.6, 2.6) that is 9.2 wide and 10 tall; without
// one, a 12.8-point square at the same corner.
QRectF markRect(const QRectF& r, Badge badge) {
    if (badge == Badge::none) return r.adjusted(2.6, 2.6, -2.6, -2.6);
    // Lower left at (2.6, 5.4) from the lower left corner, 2.6 and 6.2 short of the others.
    return QRectF(fromLowerLeft(r, 2.6, 5.4 + (r.height() - 2.6 - 5.4)),
                  QSizeF(r.width() - 2.6 - 6.2, r.height() - 2.6 - 5.4));
}

void draw(QPainter& painter, const QRectF& r, Badge badge, bool dimmed, const QColor& colour,
          const QImage& mark) {
    // Paused shows no badge, whatever the state.
    if (dimmed) badge = Badge::none;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The opacity covers mark and badge alike.
    painter.setOpacity(dimmed ? dimmedAlpha : 1.0);
    const QRectF target = markRect(r, badge);
    if (mark.isNull())
        drawFallback(painter, target, colour);
    else
        drawMark(painter, target, mark, colour);

    // The badge circle in an 18-point rect spans 13.0 to 17.6 on both axes: 18 − 4.6 − 0.4 = 13.0.
    constexpr double diameter = 4.6;
    constexpr double inset = 0.4;
    const QRectF circle(fromLowerLeft(r, r.width() - diameter - inset, inset + diameter),
                        QSizeF(diameter, diameter));
    switch (badge) {
    case Badge::dot:
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour);
        painter.drawEllipse(circle);
        break;
    case Badge::ring:
        painter.setPen(QPen(colour, 1.3));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(circle);
        break;
    // Base 5.6 wide on the same 0.4 insets, x 12.0 to 17.6, with the apex 5.6 up over its centre.
    case Badge::triangle: {
        const double x = r.width() - 5.6 - inset;
        QPainterPath triangle;
        triangle.moveTo(fromLowerLeft(r, x, inset));
        triangle.lineTo(fromLowerLeft(r, x + 5.6, inset));
        triangle.lineTo(fromLowerLeft(r, x + 2.8, inset + 5.6));
        triangle.closeSubpath();
        painter.fillPath(triangle, colour);
        break;
    }
    case Badge::none:
        break;
    }
    painter.restore();
}

QImage image(Badge badge, bool dimmed, const QColor& colour, qreal devicePixelRatio,
             const QImage& mark) {
    // Rounded to whole pixels: 18 points at ratio 1.5 gives 27, at 1.25 lround(22.5) gives 23.
    const int pixels = static_cast<int>(std::lround(size * devicePixelRatio));
    QImage result(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    // With the ratio set before painting, the painter works in points, so draw's 18-point geometry
    // fills the whole buffer.
    result.setDevicePixelRatio(devicePixelRatio);
    result.fill(Qt::transparent);
    QPainter painter(&result);
    draw(painter, QRectF(0, 0, size, size), badge, dimmed, colour, mark);
    return result;
}

} // namespace qb::app::MenuBarIcon
