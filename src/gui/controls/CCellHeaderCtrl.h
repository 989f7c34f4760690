#pragma once
// Horizontal header of CCellListCtrl. Paints every section itself through an off-screen pixmap: button
// face, blue centred titles, a 3-D separator between sections and a frame around them, and in front of
// a title the section's image from the header image list. The image index of a section is its column's
// check-all state: 0 = no check-all box, 1 = unchecked box, 2 = checked box.
// GUI thread only.

#include "controls/CellPainter.h"

#include <QHeaderView>
#include <QPixmap>

class CCellHeaderCtrl : public QHeaderView
{
    Q_OBJECT
public:
    // Header data role (on the model) holding a section's image index.
    static constexpr int ImageRole = Qt::UserRole + 0x140;
    static constexpr int Margin = 6;

    explicit CCellHeaderCtrl(QWidget* parent = nullptr);

    // The image list: a strip of images `imageWidth` wide, side by side, index 0 at the left. Records
    // the image width and height; a null pixmap removes the list.
    void SetImageList(const QPixmap& strip, int imageWidth);
    bool HasImageList() const { return !m_images.isNull(); }
    int ImageWidth() const { return m_imageWidth; }
    int ImageHeight() const { return m_imageHeight; }

    // Image index of a section (0 when unset or out of range); setting it repaints the header at once.
    int GetItemImage(int section) const;
    bool SetItemImage(int section, int image);

    // The three 16 x 16 check-all images (blank, unchecked box, checked box) as a 48 x 16 strip.
    static QPixmap CheckImageStrip();
    // A bitmap whose magenta pixels (255, 0, 255) become transparent, as image-list bitmaps are drawn.
    static QPixmap FromMaskedBitmap(const QImage& bitmap, const QColor& transparent = QColor(255, 0, 255));

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void paintSections(QPainter& painter);

    QPixmap m_images;
    int m_imageWidth = 0;
    int m_imageHeight = 0;
    CellColourTable m_colours;
};
