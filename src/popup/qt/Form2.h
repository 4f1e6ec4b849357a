// The download information popup: a small borderless window that stays on
// top without ever taking the focus, slightly transparent, showing the icon
// and name of the download under the pointer and a map of its 720 cells (what
// each connection has fetched, and where it writes now).
//
// ShowInfo waits a second for the pointer to be over the list before showing;
// shown, the map is redrawn twice a second. The popup closes when the pointer
// leaves the list (onPointerLeftList then lets the main window forget the
// row) or touches the popup. It holds the download it shows, without owning
// it: close it before releasing that download.
#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>

#include "platform/Gdi.h"
#include "platform/Timer.h"
#include "platform/Window.h"
#include "popup/PopupDownload.h"
#include "popup/PopupLifecycle.h"

class QLabel;

namespace engine {
class ClsMultiConnection;
}
namespace platform::qt {
class ImageList;
}

namespace popup::qt {

class PictureBox;
class Shape;

inline const char* const MapTilesResource = ":/map_tiles.svg";

class Form2 : public QWidget {
    Q_OBJECT
public:
    explicit Form2(std::function<void()> onPointerLeftList = {});
    ~Form2() override;

    // hwnd and listWidget: the list, over which the pointer must stay (the
    // list's window handle, and the widget that stands for it on screen).
    void ShowInfo(platform::WindowHandle hwnd, QWidget* listWidget, const PopupDownload& cMultiConnection,
                  const platform::qt::ImageList& ImgL, const std::string& sKey);
    void ShowInfo(platform::WindowHandle hwnd, QWidget* listWidget, const engine::ClsMultiConnection& cMultiConnection,
                  const platform::qt::ImageList& ImgL, const std::string& sKey);
    // Hides it, stops both timers and lets go of the download.
    void ClosePopup();

    PopupState State() const { return lifecycle_.State(); }
    bool Loaded() const { return lifecycle_.Loaded(); }
    // The key of the download held while loaded, else empty.
    const std::string& ShownKey() const { return key_; }
    platform::WindowHandle ListWindow() const { return hwnd_; }

    // The timers' handlers (public so that a test can tick them).
    void Timer1_Timer();
    void Timer2_Timer();

    // The controls, named as the popup knows them.
    PictureBox* PicIcon = nullptr;
    Shape* Shape2 = nullptr;
    QLabel* Label1 = nullptr;
    PictureBox* Picture2 = nullptr;
    Shape* Shape1 = nullptr;
    platform::Timer Timer1;
    platform::Timer Timer2;

protected:
    void enterEvent(QEnterEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void Hold(const PopupDownload& download, std::unique_ptr<PopupDownload> owned, platform::WindowHandle hwnd,
              QWidget* listWidget, const platform::qt::ImageList& imgL, const std::string& key);
    void Run(PopupStep step);
    void CloseWindow();
    void ShowPopup();
    void DrawDownloadMap();
    void DrawIcon(const platform::qt::ImageList& imgL, const std::string& key);
    void PlacePopup();
    void ApplyColors();
    bool PointerOverList() const;
    void PointerOnPopup();

    PopupLifecycle lifecycle_;
    std::function<void()> onPointerLeftList_;
    const PopupDownload* download_ = nullptr;
    std::unique_ptr<PopupDownload> ownedView_;  // when shown a program's download
    std::string key_;
    platform::WindowHandle hwnd_ = 0;
    QPointer<QWidget> list_;
    platform::GdiObject tiles_ = 0;  // Picture1: the four cell pictures side by side
};

}  // namespace popup::qt
