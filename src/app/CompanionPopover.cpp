/*
 * Draws the companion panel from a CompanionPresentation: a header with the product label and a
 * coloured status chip, a hero section chosen by the presentation's hero case, an optional row of
 * ranks, an optional receipt line, and a footer with the account e-mail and a settings button.
 * present() rebuilds the whole content widget only when the presentation changed; rebuild()
 * deletes content_ and builds a new one inside the outer layout the constructor made. popUp()
 * shows it as a popup placed by placement() near an anchor, and showAsWindow() shows it as an
 * ordinary window. The Connect and settings buttons call onConnect_ and onShowMenu_ only when
 * these are set.
 */
#include "app/CompanionPopover.hpp"

#include "app/PlatformWords.hpp"

#include <QAbstractButton>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QTextLayout>
#include <QVBoxLayout>

namespace qb::app {

const QColor CompanionPopover::background = QColor::fromRgbF(0.039f, 0.039f, 0.039f);
const QColor CompanionPopover::cyan = QColor::fromRgbF(0.506f, 0.91f, 0.961f);
const QColor CompanionPopover::magenta = QColor::fromRgbF(1.0f, 0.4f, 0.561f);

namespace {

// Each elided or wrapped text is measured against this: the panel width less the inset on both
// sides.
constexpr int contentWidth = CompanionPopover::width - 2 * CompanionPopover::inset;

QColor white(double opacity) {
    return QColor::fromRgbF(1, 1, 1, static_cast<float>(opacity));
}

// Sizes are points, as the layout is given: one point is one device-independent pixel.
QFont pointFont(int points, QFont::Weight weight = QFont::Normal, double letterSpacing = 0) {
    // Starts from the application font, so the family follows the desktop; setPixelSize rather
    // than a point size keeps one unit equal to one device-independent pixel.
    QFont f = QGuiApplication::font();
    f.setPixelSize(points);
    f.setWeight(weight);
    if (letterSpacing > 0) f.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
    return f;
}

QLabel* label(const QString& text, const QFont& f, const QColor& colour) {
    auto* l = new QLabel(text);
    l->setFont(f);
    QPalette palette = l->palette();
    palette.setColor(QPalette::WindowText, colour);
    l->setPalette(palette);
    l->setTextFormat(Qt::PlainText);
    return l;
}

// One line, shortened with an ellipsis where `mode` says; read out whole.
QLabel* oneLine(const std::string& text, const QFont& f, const QColor& colour, int width,
                Qt::TextElideMode mode = Qt::ElideRight) {
    const QString full = QString::fromStdString(text);
    // The tooltip appears only when eliding actually shortened the text, while the accessible name
    // always carries the full text.
    QLabel* l = label(QFontMetrics(f).elidedText(full, mode, width), f, colour);
    if (l->text() != full) l->setToolTip(full);
    l->setAccessibleName(full);
    return l;
}

// Wrapped to at most `lines` lines, the last one shortened.
QLabel* lines(const std::string& text, const QFont& f, const QColor& colour, int width, int lines) {
    const QString full = QString::fromStdString(text);
    QTextLayout layout(full, f);
    layout.beginLayout();
    QStringList kept;
    for (int i = 0; i < lines; ++i) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(width);
        // Each line but the last keeps only its own range of the text. The last takes everything
        // that remains (-1) and elides it, so text needing more lines ends in an ellipsis. For
        // example, with lines = 2 and text needing three lines, the second label line holds lines
        // two and three, shortened to width. Text needing fewer lines stops the loop at the first
        // invalid line.
        const QString part = full.mid(line.textStart(), i == lines - 1 ? -1 : line.textLength());
        kept << (i == lines - 1 ? QFontMetrics(f).elidedText(part.trimmed(), Qt::ElideRight, width)
                                : part.trimmed());
    }
    // Closes the layout opened by beginLayout(); only the kept strings are used afterwards.
    layout.endLayout();
    QLabel* l = label(kept.join('\n'), f, colour);
    l->setAccessibleName(full);
    return l;
}

// A filled circle: the chip's dot.
class Dot : public QWidget {
  public:
    // The fixed square size makes the ellipse drawn over rect() a circle of exactly this diameter.
    Dot(const QColor& colour, int diameter) : colour_(colour) { setFixedSize(diameter, diameter); }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(colour_);
        p.drawEllipse(QRectF(rect()));
    }

  private:
    QColor colour_;
};

// A thin rule across the panel.
class Divider : public QWidget {
  public:
    Divider() { setFixedHeight(1); }

  protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), white(0.08)); }
};

// A check mark cut out of a filled circle.
class CheckSymbol : public QWidget {
  public:
    explicit CheckSymbol(int size) { setFixedSize(size, size); }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The check's points are fractions of the rect, so the symbol scales with the size passed
        // in.
        const QRectF r(rect());
        QPainterPath circle;
        circle.addEllipse(r);
        QPainterPath check;
        check.moveTo(r.left() + r.width() * 0.28, r.top() + r.height() * 0.52);
        check.lineTo(r.left() + r.width() * 0.44, r.top() + r.height() * 0.68);
        check.lineTo(r.left() + r.width() * 0.72, r.top() + r.height() * 0.34);
        QPainterPathStroker stroker;
        stroker.setWidth(r.width() * 0.14);
        stroker.setCapStyle(Qt::RoundCap);
        stroker.setJoinStyle(Qt::RoundJoin);
        // The stroke, 14% of the width with round caps and joins, is subtracted from the circle,
        // so the check shows the panel's background through the cyan disc.
        p.fillPath(circle.subtracted(stroker.createStroke(check)), CompanionPopover::cyan);
    }
};

// A button the keyboard reaches with Tab and presses with Enter or Space.
class PanelButton : public QAbstractButton {
  public:
    PanelButton() {
        setCursor(Qt::PointingHandCursor);
        // Tab focus only, so clicking a button with the mouse does not move keyboard focus onto
        // it.
        setFocusPolicy(Qt::TabFocus);
    }

  protected:
    void keyPressEvent(QKeyEvent* event) override {
        // Return and Enter click here; Space and the other keys go on to QAbstractButton's own
        // handling.
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            click();
            return;
        }
        QAbstractButton::keyPressEvent(event);
    }
    void paintFocusRing(QPainter& p) {
        if (!hasFocus()) return;
        p.setPen(QPen(CompanionPopover::cyan, 1));
        p.setBrush(Qt::NoBrush);
        // Inset by half a pixel so the one-pixel pen falls fully inside the widget's rect.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
    }
};

// The footer's settings button: three dots in a circle.
class EllipsisButton : public PanelButton {
  public:
    explicit EllipsisButton(int size) {
        // Room for the focus ring around the circle.
        setFixedSize(size + 4, size + 4);
        setToolTip("Settings & diagnostics");
        setAccessibleName("Settings & diagnostics");
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        paintFocusRing(p);
        const QColor colour = white(0.45);
        // The 2.6 inset leaves the extra four pixels of the fixed size for the focus ring; the
        // three dots sit at -25%, 0 and +25% of the circle's width from its centre.
        const QRectF r = QRectF(rect()).adjusted(2.6, 2.6, -2.6, -2.6);
        p.setPen(QPen(colour, 1.2));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(r);
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        const double dot = r.width() * 0.14;
        for (double dx : {-0.25, 0.0, 0.25})
            p.drawEllipse(QPointF(r.center().x() + dx * r.width(), r.center().y()), dot / 2 + 0.3,
                          dot / 2 + 0.3);
    }
};

// A plain, borderless text button.
class TextButton : public PanelButton {
  public:
    TextButton(const QString& text, const QFont& f, const QColor& colour) : colour_(colour) {
        setText(text);
        setFont(f);
        // Room below the text for the focus underline.
        setFixedSize(QFontMetrics(f).size(Qt::TextSingleLine, text) + QSize(0, 3));
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setFont(font());
        // While pressed, the colour is darkened (darker(130) divides its brightness by 1.3).
        p.setPen(isDown() ? colour_.darker(130) : colour_);
        p.drawText(rect().adjusted(0, 0, 0, -3), Qt::AlignLeft | Qt::AlignVCenter, text());
        // The focus underline uses the bottom row of the three spare pixels below the text.
        if (hasFocus()) p.fillRect(QRect(0, height() - 1, width(), 1), colour_);
    }

  private:
    QColor colour_;
};

QColor chipColour(CompanionPresentation::ChipColour colour) {
    switch (colour) {
    case CompanionPresentation::ChipColour::cyan:
        return CompanionPopover::cyan;
    case CompanionPresentation::ChipColour::magenta:
        return CompanionPopover::magenta;
    case CompanionPresentation::ChipColour::dimWhite:
        return white(0.45);
    }
    // Reached only for a value outside the three listed cases.
    return CompanionPopover::magenta;
}

// A row's widgets as one thing a screen reader names.
QWidget* group(QLayout* layout, const std::string& name) {
    auto* box = new QWidget;
    box->setLayout(layout);
    box->setAccessibleName(QString::fromStdString(name));
    return box;
}

QHBoxLayout* row(int spacing) {
    auto* r = new QHBoxLayout;
    r->setContentsMargins(0, 0, 0, 0);
    r->setSpacing(spacing);
    return r;
}

QVBoxLayout* stack(int spacing) {
    auto* s = new QVBoxLayout;
    s->setContentsMargins(0, 0, 0, 0);
    s->setSpacing(spacing);
    return s;
}

} // namespace

// The outer layout's SetFixedSize makes the window take exactly its content's size; rebuild()
// fills it from the default presentation.
CompanionPopover::CompanionPopover() {
    setWindowFlags(Qt::Popup | Qt::FramelessWindowHint);
    setWindowTitle(words.product);
    setAccessibleName(words.product);
    setAttribute(Qt::WA_TranslucentBackground, false);
    setFixedWidth(width);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSizeConstraint(QLayout::SetFixedSize);
    rebuild();
}

void CompanionPopover::present(const CompanionPresentation& presentation) {
    // An unchanged presentation keeps the existing widgets, so rebuilding (and losing keyboard
    // focus) happens only on a real change or when no content exists.
    if (presentation == presentation_ && content_) return;
    presentation_ = presentation;
    rebuild();
}

void CompanionPopover::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        hide();
        return;
    }
    QWidget::keyPressEvent(event);
}

void CompanionPopover::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), background);
}

void CompanionPopover::rebuild() {
    // Deleting the old content widget also deletes its child widgets and their connections to this
    // popover.
    delete content_;
    content_ = new QWidget;
    content_->setFixedWidth(width);
    auto* column = stack(rowSpacing);
    column->setContentsMargins(inset, inset, inset, inset);
    content_->setLayout(column);
    const CompanionPresentation& p = presentation_;

    auto* header = row(0);
    header->addWidget(label("QUILLABRENTA", pointFont(11, QFont::DemiBold, 1.6), white(0.5)));
    header->addStretch(1);
    auto* chip = row(5);
    chip->addWidget(new Dot(chipColour(p.chipColour), 6), 0, Qt::AlignVCenter);
    chip->addWidget(
        label(QString::fromStdString(p.chipLabel), pointFont(10, QFont::Medium), white(0.55)));
    // The dot and chip label form one group, so a screen reader announces a single name for the
    // chip.
    header->addWidget(group(chip, CompanionPresenter::chipAccessibleName(p)));
    column->addLayout(header);
    column->addWidget(new Divider);

    // Only the signed-out case adds an interactive control; the other two cases are plain labels.
    switch (p.hero) {
    case CompanionPresentation::Hero::playing: {
        auto* hero = stack(4);
        hero->addWidget(lines(p.title, pointFont(18, QFont::DemiBold), white(1), contentWidth, 2));
        hero->addWidget(oneLine(p.subtitle, pointFont(13), white(0.6), contentWidth));
        if (p.paused) hero->addWidget(label("Paused", pointFont(11, QFont::Medium), white(0.4)));
        column->addLayout(hero);
        break;
    }
    case CompanionPresentation::Hero::idle: {
        auto* hero = stack(4);
        hero->addWidget(label("Waiting for music", pointFont(16, QFont::Medium), white(0.75)));
        hero->addWidget(label("Listening Capture is active", pointFont(12), white(0.4)));
        column->addLayout(hero);
        break;
    }
    case CompanionPresentation::Hero::signedOut: {
        auto* hero = stack(10);
        hero->addWidget(label("Sign in required", pointFont(16, QFont::Medium), white(0.75)));
        auto* connect = new TextButton("Connect account", pointFont(12, QFont::DemiBold), cyan);
        QObject::connect(connect, &QAbstractButton::clicked, this, [this] {
            if (onConnect_) onConnect_();
        });
        hero->addWidget(connect, 0, Qt::AlignLeft);
        column->addLayout(hero);
        break;
    }
    }

    if (!p.ranks.empty()) {
        auto* ranks = row(18);
        // Each rank is a small label above its cyan value, grouped under one accessible name.
        for (const auto& rank : p.ranks) {
            auto* r = stack(2);
            r->addWidget(label(QString::fromStdString(rank.label), pointFont(9, QFont::DemiBold, 1),
                               white(0.4)));
            r->addWidget(
                label(QString::fromStdString(rank.value), pointFont(15, QFont::DemiBold), cyan));
            ranks->addWidget(group(r, CompanionPresenter::rankAccessibleName(rank)));
        }
        ranks->addStretch(1);
        column->addLayout(ranks);
    }

    if (p.receipt) {
        auto* receipt = row(6);
        receipt->addWidget(new CheckSymbol(11), 0, Qt::AlignVCenter);
        // The width available to the receipt text is the content width less the check symbol's 11
        // and the row spacing of 6.
        receipt->addWidget(
            oneLine(*p.receipt, pointFont(11, QFont::Medium), white(0.65), contentWidth - 11 - 6));
        receipt->addStretch(1);
        column->addWidget(group(receipt, *p.receipt));
    }

    column->addSpacing(2);
    auto* footer = row(8);
    // The e-mail is elided in the middle, keeping its start and end, within the content width less
    // 14 and the row spacing of 8.
    if (!p.accountEmail.empty())
        footer->addWidget(oneLine(p.accountEmail, pointFont(10), white(0.35), contentWidth - 14 - 8,
                                  Qt::ElideMiddle));
    footer->addStretch(1);
    auto* settings = new EllipsisButton(14);
    QObject::connect(settings, &QAbstractButton::clicked, this, [this] {
        if (onShowMenu_) onShowMenu_();
    });
    footer->addWidget(settings, 0, Qt::AlignVCenter);
    column->addLayout(footer);

    // layout() is the outer layout created in the constructor; adjustSize() then resizes the
    // window to the new content.
    layout()->addWidget(content_);
    adjustSize();
}

void CompanionPopover::popUp(const QRect& anchor) {
    // Restores popup flags in case showAsWindow() switched them; changing the flags hides the
    // widget, so show() must follow.
    setWindowFlags(Qt::Popup | Qt::FramelessWindowHint);
    adjustSize();
    QScreen* screen = anchor.isValid() ? QGuiApplication::screenAt(anchor.center()) : nullptr;
    if (!screen) screen = QGuiApplication::primaryScreen();
    // Falls back from the anchor's screen to the primary screen, and to a 1280 by 800 rectangle
    // when there is no screen at all.
    const QRect whole = screen ? screen->geometry() : QRect(0, 0, 1280, 800);
    const QRect area = screen ? screen->availableGeometry() : whole;
    move(placement(anchor, size(), area, whole));
    show();
    raise();
    activateWindow();
}

QPoint CompanionPopover::placement(const QRect& anchor, const QSize& size, const QRect& area,
                                   const QRect& screen) {
    // Without an anchor the popover sits 8 points from the top-right corner of the available area.
    if (!anchor.isValid()) return {area.x() + area.width() - size.width() - 8, area.y() + 8};
    // The status item: right under it, or above it on a panel at the bottom. Only the pointer
    // (a one-point anchor): the click was on a panel at the nearer edge of the screen, whose
    // height nobody says; the pointer is about in its middle, so twice its distance from the
    // edge clears it, and never less than 24 points.
    const bool pointer = anchor.width() <= 1 && anchor.height() <= 1;
    const bool top = anchor.center().y() < screen.center().y();
    int y = 0;
    if (pointer) {
        const int fromEdge =
            top ? anchor.y() - screen.y() : screen.y() + screen.height() - anchor.y();
        // For a pointer 12 points below the top edge: max(24, 36) + 4 = 40, so the popover's top
        // is 40 points below the screen's top. At 30 points: max(60, 54) + 4 = 64.
        const int clearance = std::max(2 * fromEdge, fromEdge + 24) + 4;
        y = top ? screen.y() + clearance : screen.y() + screen.height() - clearance - size.height();
    } else {
        // A real anchor rectangle: 4 points below it, or 4 points above it when the popover would
        // pass the bottom of the available area.
        y = anchor.y() + anchor.height() + 4;
        if (y + size.height() > area.y() + area.height()) y = anchor.y() - size.height() - 4;
    }
    const int x = anchor.center().x() - size.width() / 2;
    // Centred horizontally on the anchor, then clamped into the available area; the max() keeps
    // the upper bound at least the lower one when the popover is larger than the area.
    return {std::clamp(x, area.x(), std::max(area.x(), area.x() + area.width() - size.width())),
            std::clamp(y, area.y(), std::max(area.y(), area.y() + area.height() - size.height()))};
}

void CompanionPopover::showAsWindow() {
    // As a normal window with a close button, placed by the window manager rather than by
    // placement().
    setWindowFlags(Qt::Window | Qt::WindowCloseButtonHint);
    adjustSize();
    show();
    raise();
    activateWindow();
}

} // namespace qb::app
