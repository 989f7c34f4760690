/*
 * Paints the header's sections itself and keeps the image strip whose pieces are drawn before
 * titles. paintEvent draws into a pixmap sized in device pixels through paintSections, then copies
 * that pixmap to the viewport. paintSections reads each section's title and its image index (under
 * ImageRole) from the model's header data, and draws them in the colours of m_colours.
 * SetImageList records the strip and its image size, and sizeHint uses that size for the header
 * height. changeEvent rebuilds the colour table when the palette or style changes.
 */
#include "controls/CCellHeaderCtrl.h"

#include <QEvent>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>

CCellHeaderCtrl::CCellHeaderCtrl(QWidget* parent)
    : QHeaderView(Qt::Horizontal, parent)
    , m_colours(CellColourTable::fromPalette(palette()))
{
    setSectionsClickable(true);
    setSectionsMovable(false);
    setHighlightSections(false);
    setStretchLastSection(false);
    // Painting goes through our own pixmap; there is nothing for the widget to erase first.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
}

void CCellHeaderCtrl::SetImageList(const QPixmap& strip, int imageWidth)
{
    // A null strip or a non-positive width clears all three fields, so HasImageList turns false
    // and sizeHint stops reserving room for images.
    if (strip.isNull() || imageWidth <= 0) {
        m_images = QPixmap();
        m_imageWidth = 0;
        m_imageHeight = 0;
    } else {
        m_images = strip;
        m_imageWidth = imageWidth;
        m_imageHeight = strip.height();
    }
    // The height hint depends on the image height, so the layout is asked to recompute it before
    // the repaint.
    updateGeometry();
    viewport()->update();
}

int CCellHeaderCtrl::GetItemImage(int section) const
{
    // With no model, or for a section outside 0..count()-1, the index is 0; a section with no
    // ImageRole value also gives 0, since an invalid QVariant converts to 0.
    if (!model() || section < 0 || section >= count())
        return 0;
    return model()->headerData(section, orientation(), ImageRole).toInt();
}

bool CCellHeaderCtrl::SetItemImage(int section, int image)
{
    if (!model() || section < 0 || section >= count())
        return false;
    if (!model()->setHeaderData(section, orientation(), image, ImageRole))
        return false;
    // repaint rather than update, so the new image is on screen before the caller goes on.
    viewport()->repaint();
    return true;
}

QPixmap CCellHeaderCtrl::FromMaskedBitmap(const QImage& bitmap, const QColor& transparent)
{
    // Only the 24 RGB bits are compared, so alpha plays no part in the match; a matching pixel
    // becomes 0, which is fully transparent.
    QImage image = bitmap.convertToFormat(QImage::Format_ARGB32);
    const QRgb key = transparent.rgb() & 0xFFFFFF;
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if ((line[x] & 0xFFFFFF) == key)
                line[x] = 0;
        }
    }
    return QPixmap::fromImage(image);
}

QPixmap CCellHeaderCtrl::CheckImageStrip()
{
    // Three 16-pixel slots at x = 0, 16 and 32; slot 0 stays magenta, so after masking image 0 is
    // fully transparent.
    QImage strip(48, 16, QImage::Format_RGB32);
    strip.fill(QColor(255, 0, 255));
    QPainter p(&strip);
    for (int image = 1; image <= 2; ++image) {
        // Each box is a 12 x 12 grey square with a 10 x 10 white inside, 2 pixels in from its
        // slot's edges: for image 2, x = 32, so the box covers 34..45.
        const int x = image * 16;
        p.fillRect(QRect(x + 2, 2, 12, 12), QColor(128, 128, 128));
        p.fillRect(QRect(x + 3, 3, 10, 10), Qt::white);
        if (image == 2)
            PaintCheckMark(p, x + 11, 5);
    }
    p.end();
    return FromMaskedBitmap(strip);
}

QSize CCellHeaderCtrl::sizeHint() const
{
    QSize size = QHeaderView::sizeHint();
    // Leaves 3 pixels above and below an image: with 16-pixel images the header is at least 22
    // high.
    size.setHeight(std::max(size.height(), m_imageHeight + 6));
    return size;
}

void CCellHeaderCtrl::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        m_colours = CellColourTable::fromPalette(palette());
    QHeaderView::changeEvent(event);
}

void CCellHeaderCtrl::paintEvent(QPaintEvent*)
{
    QWidget* vp = viewport();
    const qreal dpr = vp->devicePixelRatioF();
    // The pixmap is sized in device pixels and tagged with the ratio, so painting stays in logical
    // coordinates: a 300 x 20 viewport at ratio 1.5 gives a 450 x 30 pixmap.
    QPixmap buffer(vp->size() * dpr);
    buffer.setDevicePixelRatio(dpr);
    {
        QPainter painter(&buffer);
        paintSections(painter);
    }
    QPainter(vp).drawPixmap(0, 0, buffer);
}

void CCellHeaderCtrl::paintSections(QPainter& painter)
{
    const QRect client(QPoint(0, 0), viewport()->size());
    // The whole viewport is filled first, because WA_OpaquePaintEvent leaves nothing else to clear
    // it, including the empty area right of the last section.
    painter.fillRect(client, m_colours.buttonFace);
    painter.setFont(font());
    painter.setBackground(m_colours.buttonFace);
    painter.setPen(m_colours.buttonText);

    auto vline = [&](int x, const QColor& colour) {
        if (client.height() > 4)
            painter.fillRect(QRect(x, 2, 1, client.height() - 4), colour);
    };

    // Finds the last visible section in visual order, which gets no separator; it stays -1 when
    // every section is hidden, and then no section is drawn.
    int lastVisual = -1;
    for (int visual = count() - 1; visual >= 0; --visual) {
        if (!isSectionHidden(logicalIndex(visual))) {
            lastVisual = visual;
            break;
        }
    }

    int totalWidth = 0;
    const QFontMetrics metrics(font());
    for (int visual = 0; visual <= lastVisual; ++visual) {
        const int section = logicalIndex(visual);
        if (isSectionHidden(section))
            continue;
        const int width = sectionSize(section);
        const int x = sectionViewportPosition(section);
        totalWidth += width;
        // Content area is the section less Margin on each side: a 100-wide section at x 40 gives
        // 46..133.
        QRect rect(x + Margin, 0, width - 2 * Margin, client.height());

        const int image = GetItemImage(section);
        // The source is slot `image` of the strip, cut to the content width; the title then starts
        // one image width plus Margin further right.
        if (image != 0 && !m_images.isNull() && rect.width() > 0) {
            const int drawWidth = std::min(m_imageWidth, rect.width());
            const int y = rect.top() + (rect.height() - m_imageHeight) / 2;
            painter.drawPixmap(QPoint(rect.left(), y), m_images, QRect(image * m_imageWidth, 0, drawWidth, m_imageHeight));
            rect.setLeft(rect.left() + m_imageWidth + Margin);
        }

        // The title is cut to 80 characters, then elided at the right to fit what is left of the
        // content area.
        const QString text = model() ? model()->headerData(section, orientation(), Qt::DisplayRole).toString().left(80)
                                     : QString();
        if (!text.isEmpty() && rect.width() > 0) {
            painter.setPen(QColor(0, 0, 255));
            painter.drawText(rect, Qt::AlignCenter | Qt::TextSingleLine,
                             metrics.elidedText(text, Qt::ElideRight, rect.width()));
        }

        // A separator is a shadow line on the section's last pixel and a highlight line just right
        // of it; vline draws nothing when the header is 4 pixels high or less.
        if (visual != lastVisual) {
            const int right = x + width;
            vline(right - 1, m_colours.buttonShadow);
            vline(right, m_colours.buttonHighlight);
        }
    }

    if (totalWidth > 0) {
        // 3-D frame around the sections only, not the empty rest of the header.
        const int left = lastVisual >= 0 ? -offset() : 0;
        const QRect frame(left, 0, totalWidth, client.height());
        painter.fillRect(QRect(frame.left(), frame.top(), frame.width() - 1, 1), m_colours.buttonHighlight);
        painter.fillRect(QRect(frame.left(), frame.top(), 1, frame.height() - 1), m_colours.buttonHighlight);
        painter.fillRect(QRect(frame.left(), frame.bottom(), frame.width(), 1), m_colours.buttonShadow);
        painter.fillRect(QRect(frame.right(), frame.top(), 1, frame.height()), m_colours.buttonShadow);
    }
}
