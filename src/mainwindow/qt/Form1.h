// The main window: toolbar of download commands with the connection count,
// the download list, the URL bar and the status bar. Its logic lives in
// Form1Logic; this class owns the widgets and provides what the logic asks of
// the window. Places and sizes are given in twips and turned into pixels at
// the screen's density.
//
// Its list is a QtListView with the progress painter on it, Timer1 runs on
// our loop. parvelio (main.cpp) loads Qt's Spanish texts for a Spanish
// locale, gives the window the user's state folder and starts the URLs of its
// command line; SIGTERM, SIGINT and SIGHUP close the window as its close
// button does (QuitSignals: the handler writes one byte to a pipe), so the
// list is saved and the work paused. One window a session: a second start
// hands its URLs to the open one over the session bus (SingleInstance),
// else the list's flock keeps it from writing over the first one's list.
#pragma once

#include <QWidget>
#include <functional>
#include <memory>

#include "listview/ListRowStore.h"
#include "mainwindow/AddRequest.h"
#include "mainwindow/Form1Logic.h"
#include "mainwindow/Form1Services.h"
#include "mainwindow/FormLayout.h"
#include "mainwindow/RowStoreList.h"
#include "mainwindow/SavedListFile.h"
#include "mainwindow/WindowSettings.h"
#include "mainwindow/qt/UrlBox.h"
#include "platform/Timer.h"
#include "platform/qt/ImageList.h"

#include "ParvelioVersion.h"

namespace listview::qt {
class QtListView;
class cListViewProgress;
}
namespace popup::qt {
class Form2;
}

class QAction;
class QDragEnterEvent;
class QDragMoveEvent;
class QDropEvent;
class QKeyEvent;
class QMimeData;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollBar;
class QSpinBox;
class QStatusBar;
class QToolBar;

namespace mainwindow::qt {

class QtListMouse;

inline const char* const Form1Caption = "Parvelio [Versión " PARVELIO_VERSION "]";

class Form1 : public QWidget, private Form1Services {
    Q_OBJECT
public:
    // programFolder: where "Descargas" is tried first; the program's own folder when empty.
    // stateFolder: where the list of downloads is kept between runs; empty
    // for a window that remembers nothing.
    explicit Form1(QWidget* parent = nullptr, const std::string& programFolder = {},
                   const std::string& stateFolder = {});
    ~Form1() override;

    // The start-up sequence; shows the window on the way.
    void Form_Load();

    // Starts a download of url as "Descargar" would, with the count shown.
    void StartUrl(const std::string& url);
    // Pauses what runs, closes every file and saves the list: what closing
    // the window does.
    void PauseAndSave();
    // Whether the user lets the window close now: asked only when a running
    // download would start again from zero.
    bool MayClose();
    // Writes the list of downloads when it differs from what was last written.
    void SaveListIfChanged();

    // Starts every URL of a dropped or pasted text, one a line.
    void StartUrlsIn(const QString& text);
    // The one way in for downloads from outside the URL box (the command
    // line, a second start, a browser): each joins the list in the order
    // given, with the connection count shown, and the list is saved.
    // Returns how many started.
    int AddUrls(const std::vector<AddRequest>& requests);

    // Appends one picture at the image list's size: the placeholder first,
    // replaced by the picture when it can be loaded. fromRes: address is the
    // name of a compiled-in picture ("ICON_3"), else a file path.
    static void ImgLstAddIcon32(platform::qt::ImageList& imgLst, const QString& address, bool fromRes);
    // Each button shows its picture left of its caption and is as wide as
    // the caption, trailing blanks included.
    void IconAlingLeftAndAutoSizeCaptions(QToolBar* toolBarCtl);

    // Twips to pixels at this screen's density, and back.
    int Px(int twips) const;
    int Twips(int pixels) const;

    // Answers the window's yes-or-no questions instead of a box (tests).
    void SetConfirm(std::function<bool(const std::string&)> answer) { confirm_ = std::move(answer); }

    Form1Logic& Logic() { return *logic_; }
    listview::ListRowStore& Rows() { return store_; }
    // The list's mouse handlers (they keep LastItemIndex) and the popup they open.
    QtListMouse& ListMouse() { return *mouse_; }
    popup::qt::Form2& Popup() { return *form2_; }

    // The controls, named as the window knows them.
    QToolBar* Toolbar1 = nullptr;
    QAction* Buttons[5] = {};
    QWidget* PicConteiner2 = nullptr;
    QLabel* Label2 = nullptr;
    QLineEdit* Text1 = nullptr;
    QScrollBar* VScroll1 = nullptr;
    QLabel* Label3 = nullptr;      // "Descargas simultáneas:"
    QSpinBox* Spin1 = nullptr;     // how many downloads run at once
    listview::qt::QtListView* ListView1 = nullptr;
    QWidget* PicConteiner = nullptr;
    QLabel* Label1 = nullptr;
    UrlBox* Combo1 = nullptr;
    QPushButton* Command1 = nullptr;
    QStatusBar* StatusBar1 = nullptr;
    QLabel* StatusPanel1 = nullptr;
    platform::Timer Timer1;
    platform::qt::ImageList ImageList1{16, 16};
    platform::qt::ImageList ImageList2{32, 32};
    platform::qt::ImageList ImageList3{24, 24};
    platform::qt::ImageList ilStateIcons{16, 16};

    // The connection count as the scroll bar holds it (1 to 10; up raises).
    int ConnectionCount() const;
    void SetConnectionCount(int value);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void BuildControls();
    void LayOut();
    // The window never gets smaller than what keeps every control whole.
    void UpdateMinimumSize();
    // The buttons' widths with their captions and with their pictures alone.
    ToolbarWidths ButtonWidths() const;
    // The last column (URL) takes the width the others leave, never less
    // than its starting width.
    void FitLastColumn();
    // The column widths, the connection count and the downloads at once, as
    // kept beside the list.
    WindowSettings CurrentSettings() const;
    void ApplySettings(const WindowSettings& settings);
    void SaveSettingsIfChanged();
    void Command1_Click();
    void Toolbar1_ButtonClick(int position);
    void ShowListMenu(const QPoint& globalPos);
    bool ListKeyPressed(QKeyEvent* event);
    // +, -, Right and Left on a download row; whether the key was taken.
    bool ExpandKey(int key);
    // The 1-based row at a point of the list's viewport; 0 for none.
    int RowAt(const QPoint& point) const;

    // Form1Services
    int AddRowPicture(const std::string& key) override;
    void ReplaceRowPicture(const std::string& key, const std::string& path) override;
    void ShowStatePicture(const std::string& key, int state) override;
    std::string FileTypeName(const std::string& path) override;
    void Beep() override;
    void SetStatusText(const std::string& text) override;
    void SetTimerInterval(int milliseconds) override;
    void ShowToolbar(const ToolbarModel& toolbar) override;
    void DoEvents() override;
    void OpenWithShell(const std::string& path) override;
    void ShowMessage(const std::string& text) override;
    void ReleasingDownload(const std::string& key) override;
    void CopyText(const std::string& text) override;
    bool Confirm(const std::string& question) override;
    void DownloadEnded(const std::string& name, const std::string& url, const std::string& failure) override;

    listview::ListRowStore store_;
    RowStoreList rows_{store_};
    std::unique_ptr<listview::qt::cListViewProgress> progress_;
    std::unique_ptr<Form1Logic> logic_;
    // Both go before the downloads: the popup holds the one it shows.
    std::unique_ptr<popup::qt::Form2> form2_;
    std::unique_ptr<QtListMouse> mouse_;
    std::unique_ptr<SavedListFile> savedList_;
    std::vector<SavedDownload> lastSaved_;
    std::function<bool(const std::string&)> confirm_;
    std::string lastSettings_;
    bool fittingColumns_ = false;
    int captionedButtons_ = 5;  // the first buttons that show their captions (FormLayout.h)
    QWidget* listViewport_ = nullptr;  // the list's, while it has the tool-tip filter
    int picConteiner2Left_ = 12000;  // twips; kept while the window is 13000 or narrower
};

}  // namespace mainwindow::qt
