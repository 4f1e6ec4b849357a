/*
 * Runs a small top-level window that reports on one download. ShowInfo stores the download and the
 * list, draws the icon and asks the lifecycle object for a step; timer ticks and pointer events
 * ask it too, and Run carries out whatever step comes back, so no handler decides by itself to
 * show or close. Each redraw paints a strip one cell high and folds it into the rows of Picture2's
 * bitmap. The download is reached through a raw pointer that is held only from Hold until
 * CloseWindow.
 */
#include "popup/qt/Form2.h"

#include <QApplication>
#include <QCursor>
#include <QEnterEvent>
#include <QFont>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <array>

#include "platform/qt/ImageList.h"
#include "platform/qt/QtDeviceContext.h"
#include "popup/MapCells.h"
#include "popup/PopupLayout.h"
#include "popup/PopupPosition.h"
#include "popup/qt/PictureBox.h"
#include "popup/qt/Shape.h"

namespace popup::qt {

namespace {

constexpr double PopupOpacity = 220.0 / 255.0;

QColor SystemColor(int index) {
    const platform::ColorRef c = platform::GetSysColor(index);
    return QColor(platform::RedOf(c), platform::GreenOf(c), platform::BlueOf(c));
}

// screenAt returns null for a point in a gap between screens, so the primary one stands in; with
// no screen at all the result is still null, and callers must check.
QScreen* ScreenOf(QPoint point) {
    QScreen* screen = QGuiApplication::screenAt(point);
    return screen ? screen : QGuiApplication::primaryScreen();
}

PopupLayout CurrentLayout(QPoint near) {
    QScreen* screen = ScreenOf(near);
    return screen ? LayOutPopup(screen->logicalDotsPerInchX(), screen->logicalDotsPerInchY()) : LayOutPopup(96, 96);
}

// The three cell pictures the map is made of, as pattern brushes for one
// drawing step (the pattern repeats from the strip's origin, one cell a tile).
class TileBrushes {
public:
    // Cuts the three cells out of the picture into bitmaps of their own, since a pattern brush
    // repeats a whole bitmap. The inner block ends before the brush is made, so the bitmap is no
    // longer selected into a context by then.
    explicit TileBrushes(platform::GdiObject tiles) {
        BitmapContext source(tiles);
        for (MapTile tile : {MapTile::Done, MapTile::Head, MapTile::Empty}) {
            platform::ScopedGdiObject cell(platform::CreateCompatibleBitmap(nullptr, TileWidth, TileHeight));
            {
                BitmapContext dc(cell.get());
                platform::BitBlt(dc.get(), 0, 0, TileWidth, TileHeight, source.get(), TileSourceX(tile), 0,
                                 platform::SRCCOPY);
            }
            brushes_[static_cast<std::size_t>(tile)] = platform::CreatePatternBrush(cell.get());
        }
    }
    ~TileBrushes() {
        for (platform::GdiObject brush : brushes_)
            if (brush != 0) platform::DeleteObject(brush);
    }
    TileBrushes(const TileBrushes&) = delete;
    TileBrushes& operator=(const TileBrushes&) = delete;

    // Cells [first, first + count) of the strip; nothing for a count of 0 or less.
    void FillWithTile(platform::DeviceContext* strip, const TileRun& run) const {
        // A run with first 3 and count 5 fills from 3 to 8 tile widths, the right edge being
        // exclusive.
        const int left = TileWidth * run.first;
        platform::FillRect(strip, {left, 0, left + TileWidth * run.count, TileHeight},
                           brushes_[static_cast<std::size_t>(run.tile)]);
    }

private:
    std::array<platform::GdiObject, TileCount> brushes_{};
};

}  // namespace

Form2::Form2(std::function<void()> onPointerLeftList)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus),
      onPointerLeftList_(std::move(onPointerLeftList)) {
    setWindowTitle(QStringLiteral("Form2"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    // Without tracking, move events come only while a button is down, and pointer movement over
    // the form itself would go unnoticed.
    setMouseTracking(true);
    setAutoFillBackground(true);

    Shape1 = new Shape(this);
    Shape1->SetBorderColor(platform::OleSystemColor(platform::COLOR_BTNSHADOW));

    PicIcon = new PictureBox(this);
    PicIcon->SetBackColor(platform::OleSystemColor(platform::COLOR_WINDOW));
    Shape2 = new Shape(PicIcon);
    Shape2->SetBorderColor(platform::OleSystemColor(platform::COLOR_BTNSHADOW));

    Label1 = new QLabel(this);
    QFont font(QStringLiteral("Times New Roman"), 12, QFont::Bold);
    font.setStyleHint(QFont::Serif);
    Label1->setFont(font);
    Label1->setAutoFillBackground(true);
    Label1->setTextFormat(Qt::PlainText);

    Picture2 = new PictureBox(this);
    Picture2->SetBackColor(platform::OleSystemColor(platform::COLOR_INFOBK));

    const PopupLayout layout = CurrentLayout(QCursor::pos());
    PicIcon->move(layout.iconBox.x, layout.iconBox.y);
    PicIcon->SetPixelSize(layout.iconBox.width, layout.iconBox.height);
    Shape2->setGeometry(0, 0, layout.iconBox.width, layout.iconBox.height);
    Label1->setGeometry(layout.label.x, layout.label.y, layout.label.width, layout.label.height);
    Picture2->move(layout.map.x, layout.map.y);
    resize(layout.formWidth, layout.formHeight);
    Shape1->setGeometry(rect());
    // Lowered beneath the other controls so that the outline, as large as the form, does not draw
    // over them.
    Shape1->lower();
    ApplyColors();

    Timer1.SetCallback([this] { Timer1_Timer(); });
    Timer2.SetCallback([this] { Timer2_Timer(); });
}

Form2::~Form2() {
    if (tiles_ != 0) platform::DeleteObject(tiles_);
}

void Form2::ShowInfo(platform::WindowHandle hwnd, QWidget* listWidget, const PopupDownload& cMultiConnection,
                     const platform::qt::ImageList& ImgL, const std::string& sKey) {
    Hold(cMultiConnection, nullptr, hwnd, listWidget, ImgL, sKey);
}

// Both ShowInfo overloads end here. With owned set, download refers to the object inside it;
// moving the unique_ptr leaves that object in place, so the pointer stays good. download_ is
// switched before the old view is destroyed, and the icon is drawn before Run because ShowPopup
// does not draw it.
void Form2::Hold(const PopupDownload& download, std::unique_ptr<PopupDownload> owned, platform::WindowHandle hwnd,
                 QWidget* listWidget, const platform::qt::ImageList& imgL, const std::string& key) {
    download_ = &download;
    ownedView_ = std::move(owned);
    key_ = key;
    DrawIcon(imgL, key);
    hwnd_ = hwnd;
    list_ = listWidget;
    Run(lifecycle_.ShowInfo());
}

void Form2::ClosePopup() {
    Run(lifecycle_.Close());
}

void Form2::Timer1_Timer() {
    Run(lifecycle_.Timer1Tick(PointerOverList()));
}

void Form2::Timer2_Timer() {
    Run(lifecycle_.Timer2Tick(PointerOverList()));
}

void Form2::enterEvent(QEnterEvent* /*event*/) {
    PointerOnPopup();
}

void Form2::mouseMoveEvent(QMouseEvent* /*event*/) {
    PointerOnPopup();
}

void Form2::PointerOnPopup() {
    Run(lifecycle_.PointerOnPopup());
}

void Form2::Run(PopupStep step) {
    switch (step) {
        case PopupStep::None: break;
        case PopupStep::Wait:
            // Off and on again, so that moving to another row starts the full second anew.
            Timer2.SetEnabled(false);
            Timer2.SetInterval(WaitInterval);
            Timer2.SetEnabled(true);
            break;
        case PopupStep::Show:
            Timer2.SetEnabled(false);
            ShowPopup();
            break;
        case PopupStep::Redraw: DrawDownloadMap(); break;
        case PopupStep::Close: CloseWindow(); break;
        case PopupStep::CloseLeftList: {
            // Closed before the callback, so that a ShowInfo made from inside it is not undone by
            // this close.
            CloseWindow();
            // Last: the main window may do anything here, even release the popup.
            if (auto leftList = onPointerLeftList_) leftList();
            break;
        }
    }
}

void Form2::CloseWindow() {
    Timer1.SetEnabled(false);
    Timer2.SetEnabled(false);
    hide();
    download_ = nullptr;
    ownedView_.reset();
    key_.clear();
}

// Sizes Picture2 before drawing, since that creates the bitmap the map goes into, and resizes the
// form before PlacePopup, which reads its width and height. The layout is worked out again because
// the pointer may now be on a screen of another density.
void Form2::ShowPopup() {
    if (tiles_ == 0) tiles_ = platform::LoadResourceBitmap(MapTilesResource);
    const PopupLayout layout = CurrentLayout(QCursor::pos());
    Picture2->SetPixelSize(layout.map.width, layout.map.height);
    resize(layout.formWidth, layout.formHeight);
    Shape1->setGeometry(0, 0, layout.formWidth, layout.formHeight);
    Label1->setGeometry(layout.label.x, layout.label.y, layout.label.width, layout.label.height);
    ApplyColors();
    DrawDownloadMap();
    PlacePopup();
    setWindowOpacity(PopupOpacity);
    show();
    Timer1.SetInterval(RedrawInterval);
    Timer1.SetEnabled(true);
}

void Form2::DrawDownloadMap() {
    if (!download_) return;
    {
        // Declared before its context and so destroyed after it: the context first puts the former
        // bitmap back.
        platform::ScopedGdiObject strip(platform::CreateCompatibleBitmap(nullptr, StripWidth, TileHeight));
        BitmapContext stripDc(strip.get());
        {
            const TileBrushes tiles(tiles_);
            // The whole strip starts empty; each connection then paints over it, later ones on top
            // where they overlap.
            tiles.FillWithTile(stripDc.get(), {0, CellCount, MapTile::Empty});
            const std::int64_t size = ParseFileSize(download_->FileSize());
            for (int n = 1; n <= download_->ConnectionCount(); ++n) {
                const ConnectionSpan span = download_->Connection(n);
                const SegmentRuns segment =
                    ConnectionSegmentRuns(span.BitesRangeStart, span.BitesRangeEnd, span.Percentage, size);
                for (int i = 0; i < segment.count; ++i)
                    tiles.FillWithTile(stripDc.get(), segment.runs[static_cast<std::size_t>(i)]);
            }
        }
        BitmapContext mapDc(Picture2->Image());
        // Cuts the long strip into rows laid one below the other, each MapWidth pixels wide and
        // starting where FoldSourceX says.
        for (int row = 0; row < MapRows; ++row)
            platform::BitBlt(mapDc.get(), 0, FoldDestY(row), MapWidth, TileHeight, stripDc.get(), FoldSourceX(row), 0,
                             platform::SRCCOPY);
    }
    Picture2->update();
    Label1->setText(QString::fromStdString(download_->FileName()));
}

// Clears first, so that a key the image list does not know leaves an empty box and not the
// previous icon.
void Form2::DrawIcon(const platform::qt::ImageList& imgL, const std::string& key) {
    PicIcon->Cls();
    const int index = imgL.IndexOf(key);
    if (index < 0) return;
    const int inset = CurrentLayout(QCursor::pos()).iconInset;
    BitmapContext dc(PicIcon->Image());
    if (QPainter* painter = platform::qt::PainterOf(dc.get())) imgL.Draw(*painter, index, QPoint(inset, inset));
    PicIcon->update();
}

void Form2::PlacePopup() {
    const QPoint pointer = QCursor::pos();
    QScreen* screen = ScreenOf(pointer);
    const QRect area = screen ? screen->geometry() : QRect(0, 0, 0, 0);
    const ScreenPoint place = GetPopupPosition({pointer.x(), pointer.y()}, width(), height(),
                                               {area.x(), area.y(), area.width(), area.height()});
    move(place.x, place.y);
}

// Runs again at each show, so that a changed colour scheme is picked up.
void Form2::ApplyColors() {
    QPalette back = palette();
    back.setColor(QPalette::Window, SystemColor(platform::COLOR_INFOBK));
    back.setColor(QPalette::WindowText, SystemColor(platform::COLOR_INFOTEXT));
    setPalette(back);
    Label1->setPalette(back);
}

// widgetAt gives the innermost widget, often a child such as a viewport, so descendants of the
// list count too. list_ turns null when the widget is destroyed, which counts as having left it.
bool Form2::PointerOverList() const {
    if (!list_) return false;
    QWidget* under = QApplication::widgetAt(QCursor::pos());
    return under && (under == list_ || list_->isAncestorOf(under));
}

}  // namespace popup::qt
